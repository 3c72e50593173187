#pragma once
#include <string_view>

namespace quorvale {

// Case-sensitive glob match of the whole text: "*" stands for any run of
// characters, "/" included; every other character stands for itself.
// Used by the address scopes of the HTTP service and of the opener.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace quorvale
