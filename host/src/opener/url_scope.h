#pragma once
// Which addresses the opener may hand to the desktop: glob patterns matched
// against the whole address text, each with the program it admits.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/glob.h"

namespace quorvale {

struct OpenScopeEntry {
  std::string pattern;                 // "*" stands for any run of characters, "/" included
  std::optional<std::string> program;  // absent: admits the address only when no program is named
};

struct OpenScope {
  std::vector<OpenScopeEntry> allowed;
  std::vector<OpenScopeEntry> denied;
};

// The opener's fixed scope: mailto, tel, http and https, no program.
OpenScope defaultOpenScope();

// True when `address` (with `program`, if named) may be opened.
bool isOpenAllowed(const OpenScope& scope, std::string_view address, const std::optional<std::string>& program);

}  // namespace quorvale
