#pragma once
// The custom URI scheme that serves the embedded page to the web view.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.h"
#include "lib/asset_table.h"
#include "lib/page_request.h"

namespace quorvale {

// `config` and `page` must outlive the context.
void registerPageScheme(WebKitWebContext* context, const AppConfig& config, AssetTable page);

}  // namespace quorvale
