#pragma once
// The one thread that drives every transfer of the HTTP service through one
// libcurl multi handle: connections to a server are kept and reused across
// requests, and a request waiting on the network holds no other thread.
// Everything that touches a transfer runs on this thread; other threads hand
// it work with post().

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/curl_handles.h"
#include "http/transfer.h"

namespace quorvale::http {

class IoLoop {
 public:
  explicit IoLoop(TransferLimits limits);
  ~IoLoop();  // ends every transfer still running (cancelled) and joins the thread
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  // Runs `task` on the loop's thread, in posting order.
  void post(std::function<void()> task);

  // Loop thread only.
  void add(const std::shared_ptr<Transfer>& transfer);  // throws TransferError when libcurl refuses it
  void stop(Transfer& transfer, TransferFailure why);   // ends a running transfer now
  void later(std::function<void()> task);               // after the current libcurl call has returned
  const TransferLimits& limits() const { return limits_; }

 private:
  void run();
  void finishDone();
  void stopStalled();
  void detach(Transfer& transfer);

  const TransferLimits limits_;
  MultiHandle multi_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
  std::vector<std::function<void()>> later_;

  std::mutex mutex_;  // guards posted_ and quit_
  std::deque<std::function<void()>> posted_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quorvale::http
