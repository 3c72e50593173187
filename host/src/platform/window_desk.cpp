#include "platform/window_desk.h"

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include "platform/print_operation.h"
#include "platform/save_dialog.h"

namespace quorvale {

namespace {

constexpr const char* noWindow = "la fenêtre est fermée";

// Runs `start` on the main thread and waits for the value it hands to its
// callback (or the exception it throws).
template <typename T>
T onMainThread(std::function<void(std::function<void(T)>)> start) {
  struct Call {
    std::function<void(std::function<void(T)>)> start;
    std::promise<T> answer;
  };
  auto call = std::make_unique<Call>(Call{std::move(start), {}});
  std::future<T> future = call->answer.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* call = static_cast<Call*>(data);
        // Shared with the callback, which may run after this function returns.
        auto answer = std::make_shared<std::promise<T>>(std::move(call->answer));
        try {
          call->start([answer](T value) { answer->set_value(std::move(value)); });
        } catch (...) {
          answer->set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      call.release(), [](gpointer data) { std::unique_ptr<Call>(static_cast<Call*>(data)); });
  return future.get();
}

}  // namespace

void WindowDesk::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

void WindowDesk::detach() {
  window_ = nullptr;
  view_ = nullptr;
}

PrintEnd WindowDesk::printPage(const std::optional<std::filesystem::path>& pdfFile) {
  const PrintResult result = onMainThread<PrintResult>([this, pdfFile](std::function<void(PrintResult)> done) {
    if (!view_) throw std::runtime_error(noWindow);
    startPrintOperation(view_, window_, pdfFile, std::move(done));
  });
  if (result.failure) throw std::runtime_error(*result.failure);
  return result.printed ? PrintEnd::printed : PrintEnd::cancelled;
}

std::optional<std::filesystem::path> WindowDesk::askSavePath(const std::string& suggestedName) {
  using Chosen = std::optional<std::filesystem::path>;
  return onMainThread<Chosen>([this, suggestedName](std::function<void(Chosen)> done) {
    if (!window_) throw std::runtime_error(noWindow);
    startSaveDialog(window_, suggestedName, std::move(done));
  });
}

}  // namespace quorvale
