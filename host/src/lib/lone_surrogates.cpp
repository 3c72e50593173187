/*
 * Carries lone surrogates through a JSON parser that refuses them. shieldLoneSurrogates() rewrites
 * their escapes as a mark plus digits, the parser reads that as ordinary text, and unshieldValue()
 * turns the marks into three-byte surrogate forms. The two steps must be paired: shielded text
 * left as it is would keep the marks, and unshielding other text could misread a U+FDD0 of its
 * own. surrogateAt() and appendSurrogateEscape() serve the way back to JSON.
 */
#include "lib/lone_surrogates.h"

#include <cstring>
#include <utility>
#include <vector>

namespace quorvale {
namespace {

// U+FDD0, a noncharacter: followed by '0' it stands for itself, followed by
// four hexadecimal digits for that lone surrogate.
constexpr std::string_view kMark = "\xEF\xB7\x90";
// Written as an escape in the JSON text; the parser turns it into the three bytes of kMark that
// unshieldString() looks for.
constexpr std::string_view kMarkEscape = "\\ufdd0";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of the escape "\uXXXX" at text[at], or -1.
long escapeAt(std::string_view text, std::size_t at) {
  // `at` must not exceed the text's size, because the subtraction is unsigned; equal to it is fine
  // and gives -1.
  if (text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexValue(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Both tests are false for escapeAt()'s -1, so a missing escape needs no check of its own.
bool isHigh(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::uint32_t surrogateAt(std::string_view text, std::size_t at) {
  if (text.size() - at < 3) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  // The second byte decides: ED 80..9F begins ordinary characters up to U+D7FF, ED A0..BF a
  // surrogate.
  if (byte(0) != 0xED || byte(1) < 0xA0 || byte(1) > 0xBF || (byte(2) & 0xC0) != 0x80) return 0;
  // ED A0 BD gives 0xD000 | 0x800 | 0x3D = 0xD83D.
  return 0xD000u | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
}

void appendSurrogateEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The first digit is fixed, so `unit` must be a surrogate.
  const char escape[] = {'\\', 'u', 'd', kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
  out.append(escape, sizeof escape);
}

std::optional<std::string> shieldLoneSurrogates(std::string_view json) {
  std::string out;
  bool lone = false;
  std::size_t plainFrom = 0;
  const auto flush = [&](std::size_t upTo) { out.append(json.substr(plainFrom, upTo - plainFrom)); };
  for (std::size_t at = 0; at < json.size();) {
    // A U+FDD0 already in the text gets a '0' after it, so that it is not later taken for the
    // start of a shielded surrogate.
    if (json.compare(at, kMark.size(), kMark) == 0) {
      flush(at);
      out.append(kMarkEscape).push_back('0');
      plainFrom = at += kMark.size();
      continue;
    }
    if (json[at] != '\\') {
      ++at;
      continue;
    }
    const long unit = escapeAt(json, at);
    if (unit < 0) {
      at += 2;  // another escape, or an escaped backslash
      continue;
    }
    // A proper pair is left for the parser. After a high half followed by another high half, only
    // the first is handled and the second is examined in its turn.
    if (isHigh(unit) && isLow(escapeAt(json, at + 6))) {
      at += 12;
      continue;
    }
    if (isHigh(unit) || isLow(unit) || unit == 0xFDD0) {
      flush(at);
      out.append(kMarkEscape);
      if (unit == 0xFDD0) {
        out.push_back('0');
      } else {
        lone = true;
        out.append(json.substr(at + 2, 4));
      }
      plainFrom = at += 6;
      continue;
    }
    at += 6;
  }
  // Marks alone do not count: without a lone surrogate there is nothing to gain from a second
  // parse.
  if (!lone) return std::nullopt;
  flush(json.size());
  return out;
}

void unshieldString(std::string& text) {
  std::size_t at = text.find(kMark);
  if (at == std::string::npos) return;
  std::string out;
  std::size_t plainFrom = 0;
  for (; at != std::string::npos; at = text.find(kMark, at)) {
    out.append(text, plainFrom, at - plainFrom);
    const std::size_t after = at + kMark.size();
    // '0' cannot be confused with a surrogate, whose digits start with "d" or "D".
    if (after < text.size() && text[after] == '0') {
      out.append(kMark);
      plainFrom = at = after + 1;
      continue;
    }
    // Four hexadecimal digits: shieldLoneSurrogates wrote them.
    unsigned unit = 0;
    for (std::size_t i = after; i < after + 4 && i < text.size(); ++i)
      unit = unit * 16 + static_cast<unsigned>(hexValue(text[i]));
    // For d83d the three bytes are ED, 0x80 | 0x20 = A0 and 0x80 | 0x3D = BD, the form
    // surrogateAt() recognises.
    out.push_back(static_cast<char>(0xED));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    plainFrom = at = after + 4;
  }
  out.append(text, plainFrom);
  text = std::move(out);
}

// Without recursion: a page's value may nest deeply.
void unshieldValue(nlohmann::json& value) {
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json& current = *pending.back();
    pending.pop_back();
    if (current.is_string()) {
      unshieldString(current.get_ref<std::string&>());
    } else if (current.is_array()) {
      for (auto& element : current) pending.push_back(&element);
    } else if (current.is_object()) {
      auto& members = current.get_ref<nlohmann::json::object_t&>();
      nlohmann::json::object_t renamed;
      for (auto& [name, member] : members) {
        std::string key = name;
        unshieldString(key);
        // Map keys cannot be changed in place, hence the second map. When two names unshield to
        // the same key, as with digits in different case, one entry remains.
        renamed.insert_or_assign(std::move(key), std::move(member));
      }
      members = std::move(renamed);
      // Queued only now, because the values were moved out of the old map's entries.
      for (auto& [name, member] : members) pending.push_back(&member);
    }
  }
}

nlohmann::json parseAcceptingLoneSurrogates(std::string_view json) {
  // The plain parse comes first, so valid text is never scanned for surrogates.
  auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) return parsed;
  const auto shielded = shieldLoneSurrogates(json);
  if (!shielded) return parsed;
  parsed = nlohmann::json::parse(*shielded, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) unshieldValue(parsed);
  return parsed;
}

}  // namespace quorvale
