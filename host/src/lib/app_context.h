#pragma once
// The fixed application context of one run: configuration, permission set,
// the embedded page and the icons.

#include "lib/app_config.h"
#include "lib/asset_table.h"
#include "lib/permissions.h"

namespace quorvale {

struct AppContext {
  const AppConfig* config = nullptr;
  PermissionSet permissions;
  AssetTable page;
  AssetTable icons;
};

// Throws std::runtime_error when the embedded page cannot serve its first page.
AppContext buildAppContext(AssetTable page, AssetTable icons);

}  // namespace quorvale
