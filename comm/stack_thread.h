// Runs a piece of work on a thread with a stack of a known size, so that the
// depth limits of the compilers hold whatever stack the platform gives the
// main thread.
#pragma once
#include <cstddef>
#include <functional>

namespace QzaAppComm {

// Calls `body` on a new thread whose stack holds `bytes` and returns its
// result; calls it on the calling thread when no such thread can be started.
// `body` must not throw.
int RunOnStack(std::size_t bytes, const std::function<int()>& body);

}  // namespace QzaAppComm
