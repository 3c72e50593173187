#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "lib/stack_thread.h"
#include "thread_stack.h"

namespace quorvale {
namespace {

constexpr std::size_t eightMiB = 8u << 20;

TEST(StackThread, RunsTheWorkOnAThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  bool otherThread = false;
  const auto caller = std::this_thread::get_id();
  ASSERT_EQ(runOnThreadWithStack(eightMiB,
                                 [&] {
                                   otherThread = std::this_thread::get_id() != caller;
                                   stack = testing::currentThreadStackBytes();
                                 }),
            0);
  EXPECT_TRUE(otherThread);
  EXPECT_GE(stack, eightMiB);
}

TEST(StackThread, FailuresReachTheCaller) {
  EXPECT_THROW(runOnThreadWithStack(eightMiB, [] { throw std::runtime_error("context"); }), std::runtime_error);
}

}  // namespace
}  // namespace quorvale
