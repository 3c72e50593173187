#pragma once
#include <cstddef>

namespace quorvale::testing {

// The size of the calling thread's stack, as the system gives it.
std::size_t currentThreadStackBytes();

}  // namespace quorvale::testing
