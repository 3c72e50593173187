#pragma once
// Windows: the WebView2 runtime the window needs. Whether it is installed, and
// the message shown when it is not.

#include <windows.h>

#include <string>

namespace quorvale {

// Whether the Evergreen WebView2 runtime is available to this user: its
// EdgeUpdate client key names a version (pv neither empty nor "0.0.0.0"),
// machine-wide (32-bit or native registry view) or in the user's own hive.
bool webViewRuntimeInstalled();

// The missing-runtime message as the task dialog shows it.
struct MissingRuntimeMessage {
  std::wstring title;
  std::wstring content;  // three paragraphs; the download link as <a href="…">…</a>
  std::wstring downloadAddress;
};
MissingRuntimeMessage missingRuntimeMessage();

// The message as plain text: the link's markup left out, its address kept.
std::wstring missingRuntimeText(const MissingRuntimeMessage& message);

// Who closes the dialog: the user, or (under automation, where nobody is there
// to answer) the dialog itself once shown, its text printed on standard output.
enum class DialogClosing { byUser, byItself };

// Shows the message in a modal task dialog over `owner` (may be null) and
// returns once it is closed. Its link opens in the default browser and leaves
// the dialog open. Call it on a window thread with COM started; the program's
// manifest must ask for version 6 of the common controls.
void showMissingRuntimeDialog(HWND owner, DialogClosing closing = DialogClosing::byUser);

}  // namespace quorvale
