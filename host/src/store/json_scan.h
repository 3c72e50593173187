#pragma once
// Walking JSON text without building values: where a value ends, the
// members of an object, the elements of an array. The answers are right for
// valid JSON; on any other text they stay within it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvale::store {

// Eight bytes at a time where a scan looks for a few byte values: the
// thumbnails and the indentation are most of a museum's cache.
inline std::uint64_t eightBytesAt(std::string_view text, std::size_t at) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}
inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
// Non-zero when one of the bytes is below `limit` (at most 128).
inline std::uint64_t hasByteBelow(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighBits;
}
// Non-zero when one of the bytes is `byte`.
inline std::uint64_t hasByte(std::uint64_t word, unsigned char byte) { return hasByteBelow(word ^ (kOnes * byte), 1); }

// Whether the text nests arrays and objects deeper than `limit`: a scan of
// the brackets outside strings, much cheaper than a depth check in a parser.
bool nestsDeeperThan(std::string_view text, int limit);

inline bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

inline std::size_t skipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && isJsonSpace(text[at])) ++at;
  return at;
}

// `at` is the opening quotation mark; answers one past the closing one.
std::size_t stringEnd(std::string_view text, std::size_t at);

// `at` is the first byte of a value; answers one past its last.
std::size_t valueEnd(std::string_view text, std::size_t at);

// A string token (quotes included) decoded; the escapes read as a JSON parser
// reads them, a lone surrogate escape as lib/lone_surrogates.h keeps it.
std::string decodedString(std::string_view token);

// Whether a string token decodes to `name` (decoding only a token with escapes).
bool stringTokenIs(std::string_view token, std::string_view name);

// Walks the members of the object at text[at] ('{'): visit(nameToken,
// valueStart) reads or skips the member's value and answers where it ends.
// Answers the object's end. Each byte is crossed once, however deep the walk.
template <typename Visit>
std::size_t walkMembers(std::string_view text, std::size_t at, Visit&& visit) {
  at = skipSpace(text, at + 1);
  if (at >= text.size() || text[at] == '}') return at + 1;
  for (;;) {
    const std::size_t nameEnd = stringEnd(text, at);
    const std::size_t valueStart = skipSpace(text, skipSpace(text, nameEnd) + 1);
    at = skipSpace(text, visit(text.substr(at, nameEnd - at), valueStart));
    if (at >= text.size() || text[at] != ',') return at + 1;
    at = skipSpace(text, at + 1);
  }
}

// The same for the elements of the array at text[at] ('['): visit(valueStart).
template <typename Visit>
std::size_t walkElements(std::string_view text, std::size_t at, Visit&& visit) {
  at = skipSpace(text, at + 1);
  if (at >= text.size() || text[at] == ']') return at + 1;
  for (;;) {
    at = skipSpace(text, visit(at));
    if (at >= text.size() || text[at] != ',') return at + 1;
    at = skipSpace(text, at + 1);
  }
}

}  // namespace quorvale::store
