#include <pthread.h>

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/stack_thread.h"

namespace quorvale {
namespace {

constexpr std::size_t eightMiB = 8u << 20;

TEST(StackThread, RunsTheWorkOnAThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  bool otherThread = false;
  const auto caller = pthread_self();
  ASSERT_EQ(runOnThreadWithStack(eightMiB, [&] {
              otherThread = !pthread_equal(pthread_self(), caller);
              pthread_attr_t attributes;
              ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
              pthread_attr_getstacksize(&attributes, &stack);
              pthread_attr_destroy(&attributes);
            }),
            0);
  EXPECT_TRUE(otherThread);
  EXPECT_GE(stack, eightMiB);
}

TEST(StackThread, FailuresReachTheCaller) {
  EXPECT_THROW(runOnThreadWithStack(eightMiB, [] { throw std::runtime_error("context"); }), std::runtime_error);
  bool ran = false;
  // A stack below the system's minimum cannot be had: an error number, and the work never runs.
  EXPECT_EQ(runOnThreadWithStack(1, [&] { ran = true; }), EINVAL);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvale
