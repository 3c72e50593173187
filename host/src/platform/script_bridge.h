#pragma once
// The page's call bridge: script-message handler "quorvale" whose postMessage
// returns a Promise that the host settles once the call has run on a worker.
#include <string>

#include <webkit2/webkit2.h>

#include "lib/dispatcher.h"

namespace quorvale {

inline constexpr const char* bridgeHandlerName = "quorvale";

// Calls arriving through `manager` are made on behalf of `windowLabel`.
// `dispatcher` must outlive the manager.
void installScriptBridge(WebKitUserContentManager* manager, const Dispatcher& dispatcher, std::string windowLabel);

}  // namespace quorvale
