/*
 * Decides whether an address, with an optional program, may be opened: denied entries are tried
 * first, then allowed ones, and no match means refusal.
 */
#include "opener/url_scope.h"

namespace quorvale {

OpenScope defaultOpenScope() {
  return OpenScope{
      .allowed = {{"mailto:*", std::nullopt},
                  {"tel:*", std::nullopt},
                  {"http://*", std::nullopt},
                  {"https://*", std::nullopt}},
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
    // The entry's program is ignored here, so a denied pattern holds whatever program is named.
    if (globMatch(entry.pattern, address)) return false;
  }
  for (const auto& entry : scope.allowed) {
    if (entryMatches(entry, address, program)) return true;
  }
  return false;
}

}  // namespace quorvale
