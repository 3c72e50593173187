#include <pthread.h>

#include "thread_stack.h"

namespace quorvale::testing {

std::size_t currentThreadStackBytes() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  std::size_t stack = 0;
  pthread_attr_getstacksize(&attributes, &stack);
  pthread_attr_destroy(&attributes);
  return stack;
}

}  // namespace quorvale::testing
