/*
 * Drives the transfers of one libcurl multi handle from a single thread. Each round runs the
 * posted tasks, lets libcurl work, settles finished and stalled transfers, then runs the deferred
 * waiters before it sleeps in the poll. Other threads come in through post() and the destructor,
 * which change the shared state under the mutex and then wake the poll. running_ and later_ have
 * no lock, so they must be touched on the loop's thread alone.
 */
#include "http/io_loop.h"

#include <algorithm>

namespace quorvale::http {
namespace {

// How often the loop looks for stalled transfers while nothing happens.
std::chrono::milliseconds stallCheckEvery(const TransferLimits& limits) {
  // A stall limit of 30 s gives 3 s, cut to 1 s; one of 50 ms gives 5 ms, raised to 10 ms.
  return std::clamp(limits.stall / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

}  // namespace

IoLoop::IoLoop(TransferLimits limits) : limits_(limits), multi_(makeMulti()) {
  thread_ = std::thread([this] { run(); });
}

IoLoop::~IoLoop() {
  {
    std::lock_guard guard(mutex_);
    quit_ = true;
  }
  curl_multi_wakeup(multi_.get());
  thread_.join();
}

void IoLoop::post(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    posted_.push_back(std::move(task));
  }
  curl_multi_wakeup(multi_.get());
}

void IoLoop::later(std::function<void()> task) { later_.push_back(std::move(task)); }

void IoLoop::add(const std::shared_ptr<Transfer>& transfer) {
  if (curl_multi_add_handle(multi_.get(), transfer->easy()) != CURLM_OK)
    throw TransferError(TransferFailure::send, "curl_multi_add_handle");
  running_.emplace(transfer->easy(), transfer);
  transfer->attach(*this);
}

void IoLoop::detach(Transfer& transfer) {
  curl_multi_remove_handle(multi_.get(), transfer.easy());
  running_.erase(transfer.easy());
}

void IoLoop::stop(Transfer& transfer, TransferFailure why) {
  // detach() may drop the last other reference, and the transfer must outlive the call to fail()
  // below.
  auto keep = transfer.shared_from_this();
  if (running_.contains(transfer.easy())) detach(transfer);
  transfer.fail(why);
}

void IoLoop::finishDone() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = running_.find(message->easy_handle);
    if (it == running_.end()) continue;
    auto transfer = it->second;
    // Read before detach(), since removing the handle invalidates the message.
    CURLcode result = message->data.result;
    detach(*transfer);  // a complete exchange leaves its connection in the cache
    transfer->finish(result);
  }
}

void IoLoop::stopStalled() {
  const auto now = std::chrono::steady_clock::now();
  // Gathered first, because stop() erases from running_ and would upset the iteration.
  std::vector<std::shared_ptr<Transfer>> stalled;
  for (const auto& [easy, transfer] : running_)
    if (transfer->stalled(now, limits_.stall)) stalled.push_back(transfer);
  for (const auto& transfer : stalled) stop(*transfer, TransferFailure::send);
}

void IoLoop::run() {
  const int idleWait = static_cast<int>(stallCheckEvery(limits_).count());
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard guard(mutex_);
      if (quit_) break;
      // Taking the whole queue lets the tasks run without the mutex, so a task may itself call
      // post().
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();

    int active = 0;
    curl_multi_perform(multi_.get(), &active);
    finishDone();
    stopStalled();
    // Waiters may start new transfers or read more: run them until none is left.
    while (!later_.empty()) {
      auto batch = std::move(later_);
      later_.clear();
      for (auto& task : batch) task();
    }

    {
      std::lock_guard guard(mutex_);
      if (!posted_.empty() || quit_) continue;
    }
    curl_multi_poll(multi_.get(), nullptr, 0, idleWait, nullptr);
  }
  // The run is ending: whoever waits on a transfer hears that it was cancelled.
  std::vector<std::shared_ptr<Transfer>> left;
  for (const auto& [easy, transfer] : running_) left.push_back(transfer);
  for (const auto& transfer : left) stop(*transfer, TransferFailure::cancelled);
  // fail() queues its waiters through later(), so they are run here, after the last stop.
  while (!later_.empty()) {
    auto batch = std::move(later_);
    later_.clear();
    for (auto& task : batch) task();
  }
}

}  // namespace quorvale::http
