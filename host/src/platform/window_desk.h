#pragma once
// The document service's desk for the window "main": each call from a worker
// is carried to the main thread, where the dialogs run over the window, and
// the worker waits for the user's answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "document/document_desk.h"

namespace quorvale {

class WindowDesk final : public DocumentDesk {
 public:
  // Main thread: the window and view the dialogs belong to, or none once closed.
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();

  PrintEnd printPage(const std::optional<std::filesystem::path>& pdfFile) override;
  std::optional<std::filesystem::path> askSavePath(const std::string& suggestedName) override;

 private:
  // Touched on the main thread only.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace quorvale
