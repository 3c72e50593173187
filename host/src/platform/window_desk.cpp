#include "platform/window_desk.h"

#include <future>
#include <memory>
#include <stdexcept>

namespace quorvale {

namespace {

constexpr const char* noWindow = "la fenêtre est fermée";

// Runs `start` on the main thread and waits for the value it hands to its
// callback (or the exception it throws).
template <typename T>
T onMainThread(const MainThread& mainThread, std::function<void(std::function<void(T)>)> start) {
  // Shared with the callback, which may run after the posted work returns.
  auto answer = std::make_shared<std::promise<T>>();
  std::future<T> future = answer->get_future();
  mainThread.post([start = std::move(start), answer] {
    try {
      start([answer](T value) { answer->set_value(std::move(value)); });
    } catch (...) {
      answer->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace

PrintEnd WindowDesk::printPage(const std::optional<std::filesystem::path>& pdfFile) {
  const PrintResult result =
      onMainThread<PrintResult>(mainThread_, [this, pdfFile](std::function<void(PrintResult)> done) {
        if (!window_) throw std::runtime_error(noWindow);
        window_->print(pdfFile, std::move(done));
      });
  if (result.failure) throw std::runtime_error(*result.failure);
  return result.printed ? PrintEnd::printed : PrintEnd::cancelled;
}

std::optional<std::filesystem::path> WindowDesk::askSavePath(const std::string& suggestedName) {
  using Chosen = std::optional<std::filesystem::path>;
  return onMainThread<Chosen>(mainThread_, [this, suggestedName](std::function<void(Chosen)> done) {
    if (!window_) throw std::runtime_error(noWindow);
    window_->askSavePath(suggestedName, std::move(done));
  });
}

}  // namespace quorvale
