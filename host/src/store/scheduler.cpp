/*
 * Runs keyed tasks one at a time on a single thread once they are due. Callers change the pending
 * map under the mutex and wake the thread, which takes the earliest entry out and runs it
 * unlocked. The running flag is set under the same lock that removes the entry, so waitIdle cannot
 * see a gap between the two.
 */
#include "store/scheduler.h"

#include <algorithm>
#include <utility>

namespace quorvale::store {

Scheduler::Scheduler(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)), thread_([this] { run(); }) {}

Scheduler::~Scheduler() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing the flag and starting
    // to wait.
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Scheduler::schedule(Key key, Duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(key, Entry{clock_->now() + delay, std::move(task)});
  }
  wake_.notify_all();
}

bool Scheduler::cancel(Key key) {
  Task dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  auto found = pending_.find(key);
  if (found == pending_.end()) return false;
  dropped = std::move(found->second.task);
  pending_.erase(found);
  return true;
}

bool Scheduler::isPending(Key key) const {
  std::lock_guard lock(mutex_);
  return pending_.contains(key);
}

void Scheduler::waitIdle() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && !anyDue(clock_->now()); });
}

bool Scheduler::anyDue(TimePoint now) const {
  return std::any_of(pending_.begin(), pending_.end(), [now](const auto& item) { return item.second.due <= now; });
}

void Scheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (pending_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = std::min_element(pending_.begin(), pending_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (clock_->now() < next->second.due) {
      // The map may change during the wait, so the loop picks the earliest entry afresh instead of
      // using `next` again.
      clock_->waitUntil(wake_, lock, next->second.due);
      continue;
    }
    // The task is no longer pending from here on: a change made while it runs
    // schedules a fresh one.
    Task task = std::move(next->second.task);
    pending_.erase(next);
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A delayed task reports nothing; the thread must outlive its failure.
    }
    // Destroys what the task captured while unlocked, and before waitIdle can return.
    task = nullptr;
    lock.lock();
    running_ = false;
    idle_.notify_all();
  }
}

}  // namespace quorvale::store
