#pragma once
// Shared helpers of the store tests: a scratch folder, whole-file reads, and
// a clock that only moves when the test says so.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "../support/scratch_folder.h"
#include "store/clock.h"

namespace quorvale::store::testing {

// Named "quorvale-store-…" so a left-over folder tells which suite made it.
class ScratchFolder : public quorvale::testing::ScratchFolder {
 public:
  ScratchFolder() : quorvale::testing::ScratchFolder("quorvale-store") {}
};

using quorvale::testing::readWhole;

inline void writeWhole(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
  void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint) const override {
    cv.wait_for(lock, std::chrono::milliseconds(1));  // the time moves without notice
  }
  void advance(std::chrono::milliseconds step) { ticks_ += Duration(step).count(); }

 private:
  std::atomic<Duration::rep> ticks_{0};
};

}  // namespace quorvale::store::testing
