// Runs a piece of a test on a thread with a bounded stack, so that tests of
// deep input check the compilers against the stack they get on the target
// platform (a 1 MiB main-thread stack) instead of the 8 MiB a Linux shell
// usually grants. Instrumented (address or thread sanitizer) and unoptimised
// builds use far larger frames and get a proportionally larger budget.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace qztest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QZTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZTEST_SANITIZED 1
#endif
#endif

// The stack a compilation may use: 1 MiB for an optimised build.
inline size_t StackBudget() {
  size_t bytes = size_t(1) << 20;
#if !defined(__OPTIMIZE__)
  bytes *= 4;
#endif
#if defined(QZTEST_SANITIZED)
  bytes *= 8;
#endif
  return bytes;
}

// Calls `body` on a new thread whose stack holds `bytes` (StackBudget() by
// default) and waits for it. Exceptions are not carried across: `body` must
// catch what it expects. A stack overflow ends the test program.
inline void RunWithStack(const std::function<void()>& body, size_t bytes = StackBudget()) {
  struct Call {
    static void* Run(void* arg) {
      (*static_cast<const std::function<void()>*>(arg))();
      return nullptr;
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  const int rc =
      pthread_create(&thread, &attr, &Call::Run, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start a thread with a bounded stack");
  pthread_join(thread, nullptr);
}

}  // namespace qztest
