#pragma once
// The time source of the delayed saves. Production uses the steady clock; a
// test can substitute a clock that it advances by hand, so that debounce
// behaviour is checked without depending on how busy the machine is.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvale::store {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Blocks on `cv` (with `lock` held by the caller) until notified or until
  // `deadline` may have been reached by this clock.
  virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) const override {
    cv.wait_until(lock, deadline);
  }
};

}  // namespace quorvale::store
