#pragma once
// Page addresses as both backends see them: which requests the embedded page
// answers and which addresses the window may show.

#include <optional>
#include <string>
#include <string_view>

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

// Whether `uri` is on the page's own origin (the only addresses the window shows).
bool isPageAddress(std::string_view origin, std::string_view uri);

}  // namespace quorvale
