#pragma once
// The custom URI scheme that serves the embedded page to the web view.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "lib/app_config.h"
#include "lib/asset_table.h"

namespace quorvale {

// The host and the still-encoded path of a page request address
// ("scheme://host/path?query#fragment"). Escapes are neither decoded nor
// checked: the asset lookup decodes the path and answers any path, a broken
// escape included. Empty when the address has no "://".
struct PageRequestTarget {
  std::string host;
  std::string path;
};
std::optional<PageRequestTarget> pageRequestTarget(std::string_view uri);

// `config` and `page` must outlive the context.
void registerPageScheme(WebKitWebContext* context, const AppConfig& config, AssetTable page);

}  // namespace quorvale
