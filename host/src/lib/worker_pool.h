#pragma once
// Worker threads for the services' operations. Network waits do not hold a
// worker (the HTTP service answers from its own I/O thread), but a store save
// of a large cache may take a while, so the pool grows whenever no worker is
// idle (up to a cap) rather than queue a quick call behind a slow one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvale {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxWorkers = 64);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task; false (the task dropped) once the pool is stopping or
  // when it has no worker and cannot start one.
  bool submit(std::function<void()> task);

  // Stops taking tasks and waits until the queue is done or the deadline
  // passes; true when every worker has finished (the pool is then joined).
  bool stop(std::chrono::steady_clock::duration grace);

  std::size_t workerCount() const;

 private:
  void workerLoop();

  const std::size_t maxWorkers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;  // workers that have not left their loop
  bool stopping_ = false;
};

}  // namespace quorvale
