#include "lib/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace quorvale {

WorkerPool::WorkerPool(std::size_t maxWorkers) : maxWorkers_(std::max<std::size_t>(1, maxWorkers)) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

bool WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(task));
    // Every idle worker may already be claimed by earlier queued tasks.
    if (idle_ < queue_.size() && workers_.size() < maxWorkers_) {
      try {
        workers_.emplace_back([this] { workerLoop(); });
        ++running_;  // the new worker needs the lock before it can leave
      } catch (const std::system_error&) {
        // No thread to be had: the existing workers take the task, if there are any.
        if (workers_.empty()) {
          queue_.pop_back();
          return false;
        }
      }
    }
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) break;  // stopping and nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own failures; one that escapes must not end the pool.
    }
    lock.lock();
  }
  --running_;
  done_.notify_all();
}

bool WorkerPool::stop(std::chrono::steady_clock::duration grace) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  const bool finished = done_.wait_for(lock, grace, [this] { return running_ == 0; });
  if (!finished) return false;
  auto workers = std::move(workers_);
  workers_.clear();
  lock.unlock();
  for (auto& worker : workers) worker.join();
  return true;
}

std::size_t WorkerPool::workerCount() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace quorvale
