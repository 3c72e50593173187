#pragma once
// The document service's desk for the window "main": each call from a worker
// is carried to the main thread, where the dialogs run over the window, and
// the worker waits for the user's answer. The dialogs themselves are the
// backend's (DocumentWindow).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "document/document_desk.h"
#include "platform/main_thread.h"

namespace quorvale {

struct PrintResult {
  bool printed = false;                // false: the user cancelled
  std::optional<std::string> failure;  // the system's message when printing failed
};

// What a backend's window offers the desk. Main thread only; each `done` runs
// once, on the main thread, whatever the outcome.
class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;
  // The print dialog over the window (A4 portrait offered), or straight into `pdfFile`.
  virtual void print(const std::optional<std::filesystem::path>& pdfFile, std::function<void(PrintResult)> done) = 0;
  // The save dialog offering `suggestedName`, asking before replacing a file; nothing when cancelled.
  virtual void askSavePath(const std::string& suggestedName,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

class WindowDesk final : public DocumentDesk {
 public:
  explicit WindowDesk(const MainThread& mainThread) : mainThread_(mainThread) {}

  // Main thread: the window the dialogs belong to, or none once closed.
  void attach(DocumentWindow& window) { window_ = &window; }
  void detach() { window_ = nullptr; }

  PrintEnd printPage(const std::optional<std::filesystem::path>& pdfFile) override;
  std::optional<std::filesystem::path> askSavePath(const std::string& suggestedName) override;

 private:
  const MainThread& mainThread_;
  DocumentWindow* window_ = nullptr;  // touched on the main thread only
};

}  // namespace quorvale
