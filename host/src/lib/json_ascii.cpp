#include "lib/json_ascii.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lib/large_buffer.h"
#include "lib/lone_surrogates.h"
#include "lib/utf8.h"

namespace quorvale {
namespace {

// Writes the low 16 bits only, so a larger code point must be split into two units first.
void appendEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {
      '\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

// Expects a length of 2 to 4 from a well-formed sequence: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
std::uint32_t codePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + i])); };
  switch (length) {
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

}  // namespace

std::string asciiJsonText(std::string json) {
  const auto isWide = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  auto first = std::find_if(json.begin(), json.end(), isWide);
  if (first == json.end()) return json;  // the common case: nothing to copy

  const std::string_view text = json;
  std::string out;
  // The extra eighth is an estimate: a two-byte character grows to six bytes, so dense text can
  // still make the string reallocate.
  reserveLarge(out, json.size() + json.size() / 8);
  // Start of the bytes not yet copied; it moves past each sequence once its escape is written.
  std::size_t plainFrom = 0;
  for (std::size_t i = static_cast<std::size_t>(first - json.begin()); i < text.size();) {
    if (!isWide(text[i])) {
      ++i;
      continue;
    }
    out.append(text.substr(plainFrom, i - plainFrom));
    const std::size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      // Must come before the U+FFFD fallback, which would lose the surrogate's value.
      if (const std::uint32_t unit = surrogateAt(text, i)) {
        appendEscape(out, unit);
        plainFrom = i += 3;
        continue;
      }
      appendEscape(out, 0xFFFD);
      plainFrom = ++i;
      continue;
    }
    const std::uint32_t point = codePoint(text, i, length);
    if (point >= 0x10000) {
      appendEscape(out, 0xD800 + ((point - 0x10000) >> 10));
      appendEscape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      appendEscape(out, point);
    }
    i += length;
    plainFrom = i;
  }
  out.append(text.substr(plainFrom));
  return out;
}

}  // namespace quorvale
