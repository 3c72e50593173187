#pragma once
// Runs one piece of work on a thread of its own with a chosen stack size and
// waits for it (the application context is built this way at start).

#include <cstddef>
#include <functional>

namespace quorvale {

// 0 when the work ran (an exception it threw is rethrown here), otherwise
// the error number of the failed thread creation (the work did not run).
int runOnThreadWithStack(std::size_t stackBytes, const std::function<void()>& work);

}  // namespace quorvale
