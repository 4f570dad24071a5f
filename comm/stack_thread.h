// Runs a piece of work with a stack of a known size (on a thread of its own,
// or on a main thread whose stack may grow that far), so that the depth limits
// of the compilers hold whatever stack the platform gives the main thread; and
// runs work on several such threads at once.
#pragma once
#include <cstddef>
#include <functional>

namespace QzaAppComm {

// Calls `body` on a new thread whose stack holds `bytes` and returns its
// result; calls it on the calling thread when no such thread can be started.
// `body` must not throw.
int RunOnStack(std::size_t bytes, const std::function<int()>& body);

// Calls `body` with at least `bytes` of stack; to be called from the main
// thread. Where the main thread's stack can grow that far (on Linux, raising
// the stack limit if need be), `body` runs right there; otherwise as
// RunOnStack.
int RunOnMainStack(std::size_t bytes, const std::function<int()>& body);

// Sets the C library's allocator up for a short run on several threads (see
// the definition); to be called first thing in main. Does nothing where the
// allocator is another or instrumented.
void PrepareAllocator();

// The number of processors this process may run on; at least 1.
unsigned UsableProcessors();

// Calls `body` on `count` threads at once, the calling thread being one of
// them and each other having a stack of `bytes`, and returns once every call
// returned. A thread that cannot be started is left out, so `body` must take
// its work from a shared supply rather than count on `count` calls; each call
// gets its own number, 0 on the calling thread. `body` must not throw.
void RunOnThreads(unsigned count, std::size_t bytes, const std::function<void(unsigned)>& body);

// Calls `body(index, thread)` once for every index below `count`, on up to
// `threads` threads as RunOnThreads starts them, each taking the next index
// not yet taken; `thread` is the number of the calling thread, for state kept
// per thread. Returns once every call returned.
void RunEachOnThreads(std::size_t count, unsigned threads, std::size_t bytes,
                      const std::function<void(std::size_t, unsigned)>& body);

}  // namespace QzaAppComm
