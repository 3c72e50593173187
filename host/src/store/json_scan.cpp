/*
 * Finds where JSON strings and values end, and how deep brackets nest, by moving an index over the
 * text without building a tree. Strings are crossed as a unit, so the bracket walk behind both the
 * container and the depth questions does not count a bracket inside one. A string or container
 * that is not closed ends at the text's size. Only tokens containing a backslash go to the parser.
 */
#include "store/json_scan.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "lib/lone_surrogates.h"

namespace quorvale::store {

std::size_t stringEnd(std::string_view text, std::size_t at) {
  std::size_t from = at + 1;
  // Long texts (thumbnails) are crossed by memchr, not byte by byte.
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) break;
    const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    // A quote closes the string only after an even run of backslashes: two of them are one escaped
    // backslash, while a single one escapes the quote and the search goes on behind it.
    std::size_t backslashes = 0;
    while (quote - backslashes > at + 1 && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
  return text.size();
}

namespace {

// Calls `onBracket` with each bracket of the text from `at` that is not inside
// a string, until it answers true; answers where it stopped, or the text's
// size. Runs of eight bytes without a quote or bracket are crossed at once.
template <typename OnBracket>
std::size_t untilBracket(std::string_view text, std::size_t at, OnBracket onBracket) {
  while (at < text.size()) {
    if (text.size() - at >= 8) {
      // Only zero or non-zero matters here, so the machine's byte order does not.
      const std::uint64_t word = eightBytesAt(text, at);
      if (!(hasByte(word, '"') | hasByte(word, '[') | hasByte(word, ']') | hasByte(word, '{') | hasByte(word, '}'))) {
        at += 8;
        continue;
      }
    }
    const char c = text[at];
    if (c == '"') {
      at = stringEnd(text, at);
      continue;
    }
    if ((c == '[' || c == '{' || c == ']' || c == '}') && onBracket(c)) return at;
    ++at;
  }
  return text.size();
}

bool opens(char bracket) { return bracket == '[' || bracket == '{'; }

}  // namespace

std::size_t valueEnd(std::string_view text, std::size_t at) {
  if (at >= text.size()) return text.size();
  const char first = text[at];
  if (first == '"') return stringEnd(text, at);
  // A number or literal has no closing mark of its own. Starting on a comma or a closing bracket
  // gives an empty range.
  if (first != '[' && first != '{') {
    while (at < text.size() && !isJsonSpace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
    return at;
  }
  // For [1,{}] the depth goes 1, 2, 1, 0 and the walk stops on the last bracket. The kinds of
  // brackets are not matched against each other.
  int depth = 0;
  const std::size_t close =
      untilBracket(text, at, [&depth](char c) { return opens(c) ? (++depth, false) : --depth == 0; });
  return close == text.size() ? close : close + 1;
}

bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  return untilBracket(text, 0, [&depth, limit](char c) {
           // A depth equal to the limit passes: with limit 2, the third open bracket stops the
           // walk.
           if (opens(c)) return ++depth > limit;
           --depth;
           return false;
         }) != text.size();
}

std::string decodedString(std::string_view token) {
  if (token.size() < 2) return {};
  if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
  const auto decoded = parseAcceptingLoneSurrogates(token);
  return decoded.is_string() ? decoded.get<std::string>() : std::string();
}

bool stringTokenIs(std::string_view token, std::string_view name) {
  if (token.size() < 2) return false;
  if (token.find('\\') == std::string_view::npos) return token.substr(1, token.size() - 2) == name;
  return decodedString(token) == name;
}

}  // namespace quorvale::store
