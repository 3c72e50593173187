/*
 * Turns stored contents, JSON trees, strings and doubles into the store file's text.
 * formatStoreText joins values that are already formatted, while appendJsonText walks a tree
 * recursively and hands the nesting level down for the indentation. Both write member names
 * through appendJsonString, so names are escaped alike in the two paths.
 */
#include "store/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "lib/large_buffer.h"
#include "lib/lone_surrogates.h"
#include "lib/utf8.h"

namespace quorvale::store {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the run not yet copied. Plain bytes and valid multi-byte sequences only extend the
  // run, which is appended in one piece when a byte needs other treatment. Each such branch must
  // flush first and then move plainFrom past what it consumed, or bytes would be lost or written
  // twice.
  std::size_t plainFrom = 0;
  auto flushPlain = [&](std::size_t upTo) { out.append(text.substr(plainFrom, upTo - plainFrom)); };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t length = utf8SequenceLength(text, i)) {
        i += length;
        continue;
      }
      flushPlain(i);
      // Tried before the replacement below, which would turn the three bytes of a surrogate into
      // replacement characters and lose its value.
      if (const std::uint32_t unit = surrogateAt(text, i)) {
        appendSurrogateEscape(out, unit);
        plainFrom = i += 3;
        continue;
      }
      // Bytes that are not UTF-8 would make the whole file unreadable.
      out.append(kReplacementCharacter);
      // Advances by one byte only, so a valid character right after a bad byte is kept.
      plainFrom = ++i;
      continue;
    }
    flushPlain(i);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    plainFrom = ++i;
  }
  flushPlain(text.size());
  out.push_back('"');
}

namespace {

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  // The longest 64-bit integer text has 20 characters, so the conversion always fits.
  std::array<char, 24> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

void appendMemberHead(std::string& out, std::string_view key, int level) {
  appendIndent(out, level);
  appendJsonString(out, key);
  out.append(": ");
}

}  // namespace

std::string formatDouble(double value) {
  if (!std::isfinite(value)) return "null";  // no JSON form; the page's own rule
  // Negative zero compares equal to zero, so it loses its sign here.
  if (value == 0) return "0";
  // Shortest round-trip digits, then laid out like the page's number text.
  std::array<char, 40> buffer{};
  // The scientific form gives the digits and the power of ten separately: 1234.5 becomes
  // 1.2345e+03, hence digits 12345 and exponent 3.
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::string result;
  if (scientific.front() == '-') {
    result.push_back('-');
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponentText = scientific.substr(e + 1);
  // from_chars does not accept a leading plus sign and would leave the exponent at 0.
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  // k counts the digits and n places the decimal point after the n-th of them. For 1234.5, k is 5
  // and n is 4, so the second branch splits the digits into 1234 and 5.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // value = 0.digits × 10^n
  // Whole numbers up to 21 digits are written out: 1e20 has n = 21 and gets 20 zeros, while 1e21
  // has n = 22 and takes the exponent form.
  if (k <= n && n <= 21) {
    result += digits;
    result.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    result.append(digits, 0, static_cast<std::size_t>(n));
    result.push_back('.');
    result.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and gets five zeros before its digit; 1e-7 has n = -6 and falls through
    // to the exponent form.
    result += "0.";
    result.append(static_cast<std::size_t>(-n), '0');
    result += digits;
  } else {
    result.push_back(digits.front());
    if (k > 1) {
      result.push_back('.');
      result.append(digits, 1);
    }
    result.push_back('e');
    result.push_back(n - 1 < 0 ? '-' : '+');
    result += std::to_string(std::abs(n - 1));
  }
  return result;
}

// The first line is not indented, because the caller has already placed it after a key or an
// indent. Inner lines go one level deeper, and the closing bracket returns to the given level.
// Each level of nesting costs one recursive call.
void appendJsonText(std::string& out, const Json& value, int level) {
  switch (value.type()) {
    case Json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return;
    case Json::value_t::number_integer: appendInteger(out, value.get<std::int64_t>()); return;
    // Kept apart from the signed case so that values above the signed 64-bit maximum are written
    // correctly.
    case Json::value_t::number_unsigned: appendInteger(out, value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: out.append(formatDouble(value.get<double>())); return;
    case Json::value_t::string: appendJsonString(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      if (value.empty()) {
        out.append("[]");
        return;
      }
      out.append("[\n");
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.append(",\n");
        first = false;
        appendIndent(out, level + 1);
        appendJsonText(out, element, level + 1);
      }
      out.push_back('\n');
      appendIndent(out, level);
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out.append("{}");
        return;
      }
      // The object map is ordered by std::string comparison, which compares
      // bytes as unsigned: bytewise UTF-8 order.
      out.append("{\n");
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out.append(",\n");
        first = false;
        appendMemberHead(out, key, level + 1);
        appendJsonText(out, member, level + 1);
      }
      out.push_back('\n');
      appendIndent(out, level);
      out.push_back('}');
      return;
    }
    default:  // null, and kinds that JSON text cannot carry
      out.append("null");
  }
}

// The values are already their file texts: the file is their concatenation.
std::string formatStoreText(const StoreContents& contents) {
  if (contents.empty()) return "{}";
  std::size_t size = 4;
  // An estimate, not a limit: indent, quotes, colon and separator take 8 of the 16 bytes, and the
  // rest is room for escapes in the key. A null pointer counts as the four letters of null.
  for (const auto& [key, value] : contents) size += key.size() + 16 + (value ? value->fileText.size() : 4);
  std::string out;
  reserveLarge(out, size);
  out.append("{\n");
  bool first = true;
  for (const auto& [key, value] : contents) {
    if (!first) out.append(",\n");
    first = false;
    // The value follows unchanged, so its text must already be indented for this level.
    appendMemberHead(out, key, kMemberLevel);
    out.append(value ? std::string_view(value->fileText) : std::string_view("null"));
  }
  out.append("\n}");
  return out;
}

}  // namespace quorvale::store
