#pragma once
// One timer thread that runs keyed, restartable countdowns: the delayed saves
// of the stores. Each key has at most one pending task; scheduling a key again
// restarts its countdown, cancelling removes it. The scheduler's own lock is
// the only lock held while the pending state changes, and it is released
// before a task runs, so tasks may take any other lock.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "store/clock.h"

namespace quorvale::store {

class Scheduler {
 public:
  using Key = std::uint64_t;
  using Task = std::function<void()>;

  explicit Scheduler(std::shared_ptr<const Clock> clock);
  // Stops the thread; tasks still pending are dropped, a running one finishes.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` once `delay` has passed, unless the key is scheduled again or
  // cancelled before then.
  void schedule(Key key, Duration delay, Task task);
  // Answers whether a task was pending for the key.
  bool cancel(Key key);
  bool isPending(Key key) const;
  // Waits until no task is due by the clock's present time and none is
  // running. Lets a test observe the effects of a clock advance.
  void waitIdle() const;

 private:
  struct Entry {
    TimePoint due;
    Task task;
  };

  void run();
  bool anyDue(TimePoint now) const;  // with mutex_ held

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  mutable std::condition_variable idle_;
  std::map<Key, Entry> pending_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything above exists
};

}  // namespace quorvale::store
