/*
 * Pairs a locked queue with a hidden window: post stores the work and sends one message, and the
 * main thread's message loop answers each message by running one entry. The window belongs to the
 * constructing thread, which is what brings the work there.
 */
#include "platform/main_thread.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <stdexcept>

namespace quorvale {

namespace {

constexpr UINT runPosted = WM_APP + 1;
constexpr const wchar_t* queueClass = L"QuorvaleMainThreadQueue";

}  // namespace

// A message-only window: unlike a thread message, a window message is also
// dispatched by the loops of modal dialogs (print, save, task dialogs).
struct MainThread::Queue {
  HWND window = nullptr;
  std::mutex lock;
  std::deque<std::function<void()>> work;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != runPosted) return ::DefWindowProcW(window, message, wParam, lParam);
    auto* queue = reinterpret_cast<Queue*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (queue) queue->runOne();
    return 0;
  }

  void runOne() {
    std::function<void()> next;
    {
      // The lock covers only the removal. The work runs after its release, so it may itself call
      // post without deadlocking on this non-recursive mutex.
      const std::lock_guard guard(lock);
      if (work.empty()) return;
      next = std::move(work.front());
      work.pop_front();
    }
    next();
  }
};

MainThread::MainThread() : queue_(std::make_unique<Queue>()) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Queue::procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = queueClass;
  ::RegisterClassExW(&windowClass);  // already registered by an earlier one: fine
  queue_->window = ::CreateWindowExW(0, queueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!queue_->window) throw std::runtime_error("file de messages du fil principal impossible à créer");
  ::SetWindowLongPtrW(queue_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue_.get()));
}

// Clearing the pointer first means that messages sent during destruction find no queue.
MainThread::~MainThread() {
  ::SetWindowLongPtrW(queue_->window, GWLP_USERDATA, 0);
  ::DestroyWindow(queue_->window);
}

void MainThread::post(std::function<void()> work) const {
  {
    // The entry goes in before the message is posted; otherwise the main thread could find the
    // queue empty and leave the work stranded.
    const std::lock_guard guard(queue_->lock);
    queue_->work.push_back(std::move(work));
  }
  ::PostMessageW(queue_->window, runPosted, 0, 0);
}

}  // namespace quorvale
