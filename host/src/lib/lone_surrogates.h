#pragma once
// Texts of the page may hold a lone surrogate (half of a character beyond
// the basic plane, as when a server cuts a text in the middle of an emoji):
// JSON.stringify writes it as an escape such as "\ud83d", which nlohmann's
// parser refuses. Such a text is read here into a std::string holding the
// surrogate's generalised UTF-8 form (three bytes ED A0..BF 80..BF, never
// valid UTF-8), and every writer of JSON text writes it back as its escape,
// so the page reads back exactly the string it gave.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvale {

// The surrogate (0xD800..0xDFFF) whose generalised UTF-8 form starts at
// text[at], or 0.
std::uint32_t surrogateAt(std::string_view text, std::size_t at);

// Appends "\udxxx" (lower-case hexadecimal, as JSON.stringify writes it).
void appendSurrogateEscape(std::string& out, std::uint32_t unit);

// The JSON text with each lone surrogate escape turned into a text that
// nlohmann's parser accepts (and each U+FDD0, the mark those texts use, made
// unambiguous); nothing when the text has no lone surrogate escape.
std::optional<std::string> shieldLoneSurrogates(std::string_view json);

// A string read from shielded text: its marks turned back into the lone
// surrogates (generalised UTF-8) and U+FDD0 they stand for.
void unshieldString(std::string& text);

// Every string and member name of a value parsed from shielded text.
void unshieldValue(nlohmann::json& value);

// JSON text parsed as nlohmann's parser does, lone surrogate escapes
// accepted; a discarded value when it is not JSON.
nlohmann::json parseAcceptingLoneSurrogates(std::string_view json);

}  // namespace quorvale
