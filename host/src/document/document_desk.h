#pragma once
// The desktop's print and save dialogs as the document service sees them.
// Calls come from a worker thread and return once the user and the desktop
// are done; an implementation runs the dialogs on the thread that owns the
// window.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvale {

enum class PrintEnd { printed, cancelled };

class DocumentDesk {
 public:
  virtual ~DocumentDesk() = default;

  // Prints the page the window shows: through the print dialog, or straight
  // into `pdfFile` without a dialog when one is given. Throws
  // std::runtime_error with the desktop's message when printing fails.
  virtual PrintEnd printPage(const std::optional<std::filesystem::path>& pdfFile) = 0;

  // Asks where to save, offering `suggestedName`; nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> askSavePath(const std::string& suggestedName) = 0;
};

}  // namespace quorvale
