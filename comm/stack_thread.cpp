#include "comm/stack_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QZ_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
#define QZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QZ_SANITIZED 1
#endif
#endif

namespace QzaAppComm {

namespace {

struct Call {
  const std::function<int()>* body;
  int result;
};

void* RunCall(void* arg) {
  Call* call = static_cast<Call*>(arg);
  call->result = (*call->body)();
  return nullptr;
}

struct ThreadCall {
  const std::function<void(unsigned)>* body;
  unsigned number;
};

// Set by PrepareAllocator when it set the allocator up.
std::atomic<bool> allocatorPrepared{false};
// The room a thread's arena is grown by at once.
constexpr std::size_t kArenaRoom = std::size_t(8) << 20;

void* RunThreadCall(void* arg) {
  // The first block takes the thread an arena of its own; freed, the room
  // stays with the arena (see PrepareAllocator).
  if (allocatorPrepared.load(std::memory_order_relaxed)) std::free(std::malloc(kArenaRoom));
  const ThreadCall* call = static_cast<const ThreadCall*>(arg);
  (*call->body)(call->number);
  return nullptr;
}

}  // namespace

int RunOnStack(std::size_t bytes, const std::function<int()>& body) {
  Call call{&body, 0};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return body();
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                       pthread_create(&thread, &attr, &RunCall, &call) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return body();
  pthread_join(thread, nullptr);
  return call.result;
}

int RunOnMainStack(std::size_t bytes, const std::function<int()>& body) {
  // On Linux the main thread's stack grows on demand up to the stack limit,
  // which the process may raise, and the address space kept free below the
  // stack is larger than this. A second thread would cost its start, and
  // every allocation would then take the allocator's locks and come from an
  // arena of that thread's own: a qzmc package took about a tenth more time
  // so. AddressSanitizer takes the main thread's stack bounds from the limit
  // at start-up, so sanitized builds take the thread.
#if defined(__linux__) && !defined(QZ_ADDRESS_SANITIZER)
  constexpr rlim_t kMainSlack = rlim_t(1) << 20;
  const rlim_t need = rlim_t(bytes) + kMainSlack;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0) {
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= need) return body();
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= need) {
      limit.rlim_cur = need;
      if (setrlimit(RLIMIT_STACK, &limit) == 0) return body();
    }
  }
#endif
  return RunOnStack(bytes, body);
}

void PrepareAllocator() {
#if defined(__GLIBC__) && !defined(QZ_SANITIZED)
  // The C library's allocator grows a thread's arena by the pages each
  // request needs, one system call per step, and every such call holds up
  // the page faults of all other threads: a compilation on two threads made
  // about 400 of them. Blocks up to 32 MiB now come from the arenas, whose
  // room is kept to the end; the main one grows 8 MiB at a time, and each
  // thread RunOnThreads starts grows its own once by kArenaRoom.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1 &&
      mallopt(M_TOP_PAD, int(kArenaRoom)) == 1) {
    allocatorPrepared.store(true, std::memory_order_relaxed);
  }
#endif
}

unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return unsigned(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

void RunOnThreads(unsigned count, std::size_t bytes, const std::function<void(unsigned)>& body) {
  std::vector<ThreadCall> calls;
  std::vector<pthread_t> threads;
  if (count > 1) {
    calls.reserve(count - 1);
    threads.reserve(count - 1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      if (pthread_attr_setstacksize(&attr, bytes) == 0) {
        for (unsigned number = 1; number < count; ++number) {
          calls.push_back(ThreadCall{&body, number});
          pthread_t thread;
          if (pthread_create(&thread, &attr, &RunThreadCall, &calls.back()) != 0) break;
          threads.push_back(thread);
        }
      }
      pthread_attr_destroy(&attr);
    }
  }
  body(0);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

void RunEachOnThreads(std::size_t count, unsigned threads, std::size_t bytes,
                      const std::function<void(std::size_t, unsigned)>& body) {
  std::atomic<std::size_t> next{0};
  if (threads > count) threads = unsigned(count);
  RunOnThreads(threads, bytes, [&](unsigned thread) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      body(i, thread);
    }
  });
}

}  // namespace QzaAppComm
