/*
 * Splits page request addresses into host and path by text search alone, and tests whether an
 * address lies on the page's origin.
 */
#include "lib/page_request.h"

namespace quorvale {

std::optional<PageRequestTarget> pageRequestTarget(std::string_view uri) {
  const std::size_t schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  std::string_view rest = uri.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t pathStart = rest.find('/');
  if (pathStart == std::string_view::npos) return PageRequestTarget{std::string(rest), ""};
  return PageRequestTarget{std::string(rest.substr(0, pathStart)), std::string(rest.substr(pathStart))};
}

bool isPageAddress(std::string_view origin, std::string_view uri) {
  if (!uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

}  // namespace quorvale
