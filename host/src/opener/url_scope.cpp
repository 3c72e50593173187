#include "opener/url_scope.h"

namespace quorvale {

bool globMatch(std::string_view pattern, std::string_view text) {
  // Greedy matching with one backtrack point: the last "*" seen. Linear in
  // practice and never recursive, whatever the address holds.
  std::size_t p = 0, t = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

OpenScope defaultOpenScope() {
  return OpenScope{
      .allowed = {{"mailto:*", std::nullopt}, {"tel:*", std::nullopt}, {"http://*", std::nullopt}, {"https://*", std::nullopt}},
      .denied = {},
  };
}

namespace {

bool entryMatches(const OpenScopeEntry& entry, std::string_view address, const std::optional<std::string>& program) {
  return globMatch(entry.pattern, address) && entry.program == program;
}

}  // namespace

bool isOpenAllowed(const OpenScope& scope, std::string_view address, const std::optional<std::string>& program) {
  for (const auto& entry : scope.denied) {
    if (globMatch(entry.pattern, address)) return false;
  }
  for (const auto& entry : scope.allowed) {
    if (entryMatches(entry, address, program)) return true;
  }
  return false;
}

}  // namespace quorvale
