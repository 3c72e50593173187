#pragma once
// The desktop's save dialog (GtkFileChooserNative: a portal where there is one).
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvale {

// Main thread only. Asks where to save, offering `suggestedName` and asking
// before replacing a file; `done` runs once on the main thread with the
// chosen path, or nothing when the user cancelled.
void startSaveDialog(GtkWindow* parent, const std::string& suggestedName,
                     std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace quorvale
