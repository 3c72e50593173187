// POSIX threads refuse a stack below the system's minimum (Windows rounds it up).

#include <cerrno>

#include <gtest/gtest.h>

#include "lib/stack_thread.h"

namespace quorvale {
namespace {

TEST(StackThread, AStackTheSystemRefusesIsAnErrorNumberAndTheWorkNeverRuns) {
  bool ran = false;
  EXPECT_EQ(runOnThreadWithStack(1, [&] { ran = true; }), EINVAL);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvale
