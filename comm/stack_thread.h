// Runs a piece of work with a stack of a known size (on a thread of its own,
// or on a main thread whose stack may grow that far), so that the depth limits
// of the compilers hold whatever stack the platform gives the main thread.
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

}  // namespace QzaAppComm
