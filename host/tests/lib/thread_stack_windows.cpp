#include <windows.h>

#include "thread_stack.h"

namespace quorvale::testing {

// The reserved range: what the thread can grow into.
std::size_t currentThreadStackBytes() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<std::size_t>(high - low);
}

}  // namespace quorvale::testing
