// The delayed save: a burst of changes is written once, 100 ms after its
// last change; an explicit save cancels it. Time is a hand-driven clock, so
// these cases do not depend on the machine's load.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "store/store_registry.h"
#include "test_support.h"

namespace quorvale::store {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::readWhole;
using testing::ScratchFolder;

class Debounce : public ::testing::Test {
 protected:
  int writes() const { return writes_.load(); }
  // Moves the clock and lets every save that fell due run.
  void advance(std::chrono::milliseconds step) {
    clock_->advance(step);
    registry_.waitForDueSaves();
  }

  ScratchFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::atomic<int> writes_{0};
  StoreRegistry registry_{StoreOptions{100ms, clock_, [this](const std::filesystem::path&) { ++writes_; }}};
  Rid rid_ = registry_.load(folder_ / "data.json");
};

TEST_F(Debounce, SetsCloserThanTheDelayAreWrittenOnceAfterTheLast) {
  registry_.set(rid_, "k", 1);
  advance(50ms);
  registry_.set(rid_, "k", 2);
  advance(99ms);  // 149 ms after the first set
  EXPECT_EQ(writes(), 0);
  advance(1ms);  // 100 ms after the second
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(readWhole(folder_ / "data.json"), "{\n  \"k\": 2\n}");
  advance(1000ms);
  EXPECT_EQ(writes(), 1);
}

TEST_F(Debounce, SetsFartherApartThanTheDelayAreWrittenEach) {
  registry_.set(rid_, "k", 1);
  advance(100ms);
  EXPECT_EQ(writes(), 1);
  advance(50ms);
  registry_.set(rid_, "k", 2);
  advance(100ms);
  EXPECT_EQ(writes(), 2);
  EXPECT_EQ(readWhole(folder_ / "data.json"), "{\n  \"k\": 2\n}");
}

TEST_F(Debounce, ExplicitSaveCancelsThePendingWrite) {
  registry_.set(rid_, "k", 1);
  advance(20ms);
  registry_.save(rid_);
  EXPECT_FALSE(registry_.isSavePending(rid_));
  advance(1000ms);
  EXPECT_EQ(writes(), 1);
}

TEST_F(Debounce, OnlyRealChangesScheduleAWrite) {
  EXPECT_FALSE(registry_.remove(rid_, "absent"));
  EXPECT_FALSE(registry_.isSavePending(rid_));
  advance(1000ms);
  EXPECT_EQ(writes(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data.json"));

  registry_.set(rid_, "present", 1);
  registry_.save(rid_);
  EXPECT_TRUE(registry_.remove(rid_, "present"));
  EXPECT_TRUE(registry_.isSavePending(rid_));
  advance(100ms);
  EXPECT_EQ(writes(), 2);
  EXPECT_EQ(readWhole(folder_ / "data.json"), "{}");

  registry_.clear(rid_);
  EXPECT_TRUE(registry_.isSavePending(rid_));
}

TEST_F(Debounce, FailedDelayedWriteIsSilentAndKeepsTheContents) {
  std::filesystem::create_directories(folder_ / "blocked.json" / "inside");
  const Rid blocked = registry_.load(folder_ / "blocked.json");
  registry_.set(blocked, "k", "v");
  advance(100ms);
  EXPECT_FALSE(registry_.isSavePending(blocked));
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(store::parsedValue(*registry_.get(blocked, "k")), "v");
}

}  // namespace
}  // namespace quorvale::store
