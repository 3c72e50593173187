#pragma once
// The platform layer's backend interface: runs the window "main" with its web
// view until the user closes it. Two backends implement it, chosen by CMake:
// GTK 3 / WebKitGTK (host_window.cpp) and Win32 / WebView2
// (host_window_windows.cpp, webview2_window.cpp). Each creates the window and
// its view, loads the first page, serves the embedded page (lib/page_request.h),
// runs the call bridge into the dispatcher, offers the print and save dialogs
// (a DocumentWindow attached to the desk) and asks the page before closing.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/app_config.h"
#include "lib/asset_table.h"
#include "lib/dispatcher.h"

namespace quorvale {

class MainThread;
class WindowDesk;

struct HostSetup {
  const AppConfig* config = nullptr;
  const Dispatcher* dispatcher = nullptr;
  AssetTable page;
  AssetTable icons;
  std::filesystem::path webViewProfile;
  std::vector<std::string> documentStartScripts;
  bool automation = false;
  WindowDesk* desk = nullptr;              // given the window's dialogs while they exist
  const MainThread* mainThread = nullptr;  // where the bridge's answers are handed back
};

// What the page has to tell as the window closes (changes still waiting to be
// sent): a text, empty when there is nothing to say.
inline constexpr const char* closingNoteScript =
    "typeof window.quorvaleClosingNote === 'function' ? String(window.quorvaleClosingNote()) : ''";

// The page's question before it goes (unsaved edits), in the program's own words.
inline constexpr const char* leaveQuestion = "Des modifications ne sont pas enregistrées. Quitter quand même ?";
inline constexpr const char* leaveCancel = "Annuler";
inline constexpr const char* leaveConfirm = "Quitter";

// The window or its web view could not be created.
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns when the window has closed and the event loop has ended.
void runHostWindow(const HostSetup& setup);

}  // namespace quorvale
