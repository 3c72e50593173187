#pragma once
// WebKitGTK's print operation for the page the view shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/window_desk.h"

namespace quorvale {

// Main thread only. Opens the print dialog over `parent` (A4 portrait
// offered), or prints straight into `pdfFile` when one is given; `done` runs
// once on the main thread when the job has ended, whatever the outcome.
void startPrintOperation(WebKitWebView* view, GtkWindow* parent, const std::optional<std::filesystem::path>& pdfFile,
                         std::function<void(PrintResult)> done);

}  // namespace quorvale
