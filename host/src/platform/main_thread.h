#pragma once
// The main thread's event loop as other threads reach it: work handed over from a
// worker (a call's answer, a dialog to open) runs there, also while a modal dialog
// runs its own loop. GLib's default main context (main_thread_glib.cpp); a
// message-only window on Windows (main_thread_windows.cpp).

#include <functional>
#include <memory>

namespace quorvale {

class MainThread {
 public:
  // Made on the main thread, before its loop runs.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  // From any thread: runs `work` once on the main thread, in the order posted.
  // Work posted once the loop has ended is dropped with the queue.
  void post(std::function<void()> work) const;

 private:
  struct Queue;
  std::unique_ptr<Queue> queue_;
};

}  // namespace quorvale
