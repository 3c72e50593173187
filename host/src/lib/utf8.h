#pragma once

#include <cstddef>
#include <string_view>

namespace quorvale {

// Length of the well-formed UTF-8 sequence starting at text[at] (1 for ASCII),
// or 0 when the bytes there are not one (overlong forms and surrogates included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace quorvale
