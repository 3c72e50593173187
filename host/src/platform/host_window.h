#pragma once
// The platform layer: runs the window "main" with its web view until the
// user closes it. This is the only part of the host that knows GTK and
// WebKitGTK; another backend would implement the same function.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/app_config.h"
#include "lib/asset_table.h"
#include "lib/dispatcher.h"

namespace quorvale {

class WindowDesk;

struct HostSetup {
  const AppConfig* config = nullptr;
  const Dispatcher* dispatcher = nullptr;
  AssetTable page;
  AssetTable icons;
  std::filesystem::path webViewProfile;
  std::vector<std::string> documentStartScripts;
  bool automation = false;
  WindowDesk* desk = nullptr;  // given the window and view while they exist
};

// The window or its web view could not be created.
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns when the window has closed and the event loop has ended.
void runHostWindow(const HostSetup& setup);

}  // namespace quorvale
