#pragma once
#include <string>

namespace quorvale {

// The page side of the WebView2 call bridge (text of bridge_shim.js, embedded at
// build time): the same entry as WebKit's script-message handler "quorvale".
const std::string& bridgeShimScript();

}  // namespace quorvale
