#include "comm/stack_thread.h"

#include <pthread.h>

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

}  // namespace QzaAppComm
