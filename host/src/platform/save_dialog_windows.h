#pragma once
// Windows: the system's save dialog (IFileSaveDialog) over the window.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvale {

// Modal over `owner`; asks where to save, offering `suggestedName` and asking
// before replacing a file. Nothing when the user cancelled. Throws
// std::runtime_error when the dialog cannot be shown.
std::optional<std::filesystem::path> runSaveDialog(HWND owner, const std::string& suggestedName);

}  // namespace quorvale
