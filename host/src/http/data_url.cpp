/*
 * Turns a parsed data: address into a media type and its bytes. The address is serialised again
 * without its fragment and cut at the first comma; the right-hand part is percent-decoded first,
 * and base64-decoded after that when the left-hand part asks for it. Another scheme, a missing
 * comma or undecodable base64 gives nothing, whereas a malformed media type only falls back to the
 * default.
 */
#include "http/data_url.h"

#include <algorithm>

#include "http/base64.h"

namespace quorvale::http {
namespace {

bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isAsciiWhitespace(s[b])) ++b;
  while (e > b && isAsciiWhitespace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return s;
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A media type whose "type/subtype" is not made of tokens is replaced by the default.
std::string mediaTypeOrDefault(const std::string& text) {
  std::string essence = trimmed(text.substr(0, text.find(';')));
  size_t slash = essence.find('/');
  // The npos test comes first because the iterator sums below need a real position; "/html" and
  // "text/" fail on their empty half.
  bool valid = slash != std::string::npos && slash > 0 && slash + 1 < essence.size() &&
               std::all_of(essence.begin(), essence.begin() + slash, isTokenChar) &&
               std::all_of(essence.begin() + slash + 1, essence.end(), isTokenChar);
  if (!valid) return "text/plain;charset=US-ASCII";
  size_t semicolon = text.find(';');
  // Only the essence is lowered: "Text/HTML;Charset=X" gives "text/html;Charset=X".
  return lowered(essence) + (semicolon == std::string::npos ? "" : text.substr(semicolon));
}

}  // namespace

std::optional<DataUrlContent> readDataUrl(const Url& url) {
  if (url.scheme != "data") return std::nullopt;
  std::string serialised = serialise(url, Fragment::dropped);
  std::string_view input = std::string_view(serialised).substr(5);  // after "data:"
  size_t comma = input.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string mimeType = trimmed(input.substr(0, comma));
  std::string body = percentDecode(input.substr(comma + 1));

  // ";base64" at the end (spaces allowed before the name, any case) switches the decoding.
  std::string lower = lowered(mimeType);
  bool isBase64 = false;
  if (lower.size() >= 6 && lower.ends_with("base64")) {
    // For "image/png; base64" k starts at 11, steps over the space to 10 and finds ';' at 9, so
    // the first 9 characters are kept. Lowering keeps the length, so k fits mimeType too.
    size_t k = lower.size() - 6;
    while (k > 0 && lower[k - 1] == ' ') --k;
    if (k > 0 && lower[k - 1] == ';') {
      isBase64 = true;
      mimeType = trimmed(mimeType.substr(0, k - 1));
    }
  }
  if (isBase64) {
    auto decoded = base64Decode(body);
    if (!decoded) return std::nullopt;
    body = std::move(*decoded);
  }
  // A type left out before its parameters is filled in: ";charset=utf-8" becomes
  // "text/plain;charset=utf-8".
  if (mimeType.starts_with(";")) mimeType = "text/plain" + mimeType;
  return DataUrlContent{mediaTypeOrDefault(mimeType), std::move(body)};
}

}  // namespace quorvale::http
