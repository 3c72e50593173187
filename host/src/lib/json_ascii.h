#pragma once
// A JSON text with every character beyond ASCII written as a \u escape (a
// surrogate pair beyond the basic plane). The script engine keeps an
// ASCII-only string at one byte a character, and any other at two: for a
// museum's cache sent to the page that halves the copies the answer makes.

#include <string>

namespace quorvale {

// `json` is valid JSON in UTF-8 (non-ASCII bytes occur only inside strings);
// a lone surrogate (lone_surrogates.h) becomes its own escape, and any other
// byte that starts no well-formed sequence U+FFFD.
std::string asciiJsonText(std::string json);

}  // namespace quorvale
