#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "lib/worker_pool.h"

namespace quorvale {
namespace {

using namespace std::chrono_literals;

// Tasks that each block until all of them run at once: a pool that queued
// them behind busy workers would never get there (as with many HTTP
// transfers in flight at the same time).
TEST(WorkerPool, GrowsSoBlockingTasksCannotStarveEachOther) {
  constexpr int tasks = 40;
  WorkerPool pool(64);
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  std::atomic<int> released{0};
  for (int i = 0; i < tasks; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      std::unique_lock lock(mutex);
      ++arrived;
      changed.notify_all();
      if (changed.wait_for(lock, 10s, [&] { return arrived == tasks; })) ++released;
    }));
  }
  ASSERT_TRUE(pool.stop(20s));
  EXPECT_EQ(released.load(), tasks);
}

TEST(WorkerPool, ReusesIdleWorkersAndRespectsItsCap) {
  WorkerPool pool(3);
  std::atomic<int> done{0};
  for (int i = 0; i < 200; ++i) pool.submit([&] { ++done; });
  EXPECT_LE(pool.workerCount(), 3u);
  ASSERT_TRUE(pool.stop(10s));
  EXPECT_EQ(done.load(), 200);  // stop runs what was queued before it
}

TEST(WorkerPool, StopRefusesNewWorkAndSurvivesThrowingTasks) {
  WorkerPool pool(2);
  std::atomic<int> done{0};
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { ++done; });
  ASSERT_TRUE(pool.stop(10s));
  EXPECT_EQ(done.load(), 1);
  EXPECT_FALSE(pool.submit([&] { ++done; }));
}

TEST(WorkerPool, StopGivesUpOnAStuckTask) {
  std::mutex mutex;
  std::condition_variable changed;
  bool finish = false;
  {
    WorkerPool pool(2);
    pool.submit([&] {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return finish; });
    });
    EXPECT_FALSE(pool.stop(50ms));
    {
      std::lock_guard lock(mutex);
      finish = true;
    }
    changed.notify_all();
  }  // the destructor joins the freed worker
}

}  // namespace
}  // namespace quorvale
