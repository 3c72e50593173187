#pragma once
// The "document" service: prints the page through the desktop's print dialog
// and saves a text the page made (the campaign export) where the user
// chooses. The page names no path: only the save dialog does, so the page
// gets no general power to write files.

#include <filesystem>
#include <optional>

#include "document/document_desk.h"
#include "lib/automation.h"
#include "lib/service.h"

namespace quorvale {

// Where the dialogs are bypassed (end-to-end tests only).
struct DocumentOptions {
  std::optional<std::filesystem::path> printToFile;  // print into this PDF without a dialog
  std::optional<std::filesystem::path> saveToFile;   // save here without a dialog
};

// QUORVALE_PRINT_TO_FILE and QUORVALE_SAVE_TO_FILE, honoured only when automation is on.
DocumentOptions documentOptionsFromEnvironment(Automation automation);

// `desk` must outlive the service.
Service makeDocumentService(DocumentDesk& desk, DocumentOptions options);

// The file name offered by the save dialog: no folder part, no control characters.
std::string safeFileName(std::string_view name);

}  // namespace quorvale
