#pragma once
// Hands addresses and files to the user's desktop. Every hand-off returns as
// soon as the handler has been started: nothing waits for the browser or the
// file manager, and no child process is left for this process to reap.
// Failures throw OperationError of the kind `system` with the system’s own text.

#include <filesystem>
#include <string>

namespace quorvale {

// The desktop's default action on an address (or a folder path): `xdg-open`
// found on PATH, or GIO's default handler when there is no xdg-open.
void openWithDefaultHandler(const std::string& address);

// Starts `program` (looked up on PATH) with the one argument `argument`.
void startProgram(const std::string& program, const std::string& argument);

// Shows `file` selected in its folder: the file manager's
// org.freedesktop.FileManager1 interface when one is on the session bus,
// otherwise the default handler on the containing folder.
void showInFolder(const std::filesystem::path& file);

}  // namespace quorvale
