/*
 * Turns the header pairs of a page into the list a request carries, and holds the text helpers
 * this needs. invalidHeaderName() judges the raw pairs, and requestHeaders() does not repeat its
 * checks, so a caller has to run it first. requestHeaders() lower-cases the names; the lookups and
 * removals compare byte for byte and so depend on that.
 */
#include "http/request_headers.h"

#include <algorithm>
#include <array>

namespace quorvale::http {
namespace {

// Entries must be in lower case, since the search compares exactly; their order does not matter.
constexpr std::array<std::string_view, 19> forbiddenNames = {"accept-charset",
                                                             "accept-encoding",
                                                             "access-control-request-headers",
                                                             "access-control-request-method",
                                                             "connection",
                                                             "content-length",
                                                             "cookie",
                                                             "dnt",
                                                             "date",
                                                             "expect",
                                                             "host",
                                                             "origin",
                                                             "referer",
                                                             "set-cookie",
                                                             "te",
                                                             "trailer",
                                                             "transfer-encoding",
                                                             "upgrade",
                                                             "via"};

bool isHttpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Two indexes close in from both ends: " a b\r\n" gives "a b", and a value of white space alone
// gives an empty text.
std::string trimmedValue(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && isHttpWhitespace(v[b])) ++b;
  while (e > b && isHttpWhitespace(v[e - 1])) --e;
  return std::string(v.substr(b, e - b));
}

namespace {

void removeAll(HeaderList& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const auto& h) { return std::find(names.begin(), names.end(), h.first) != names.end(); });
}

}  // namespace

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 characters pass through intact.
std::string lowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
  return out;
}

std::optional<std::string> isomorphicEncode(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // U+0080 to U+00FF have the lead bytes C2 and C3 only. For C3 A9, 03 shifted by six gives
      // C0, and with 29 from the second byte that makes E9. Other lead bytes and a sequence cut
      // short end in nullopt.
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::string isomorphicDecode(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The way back: E9 splits into C3 and A9, so each byte from 80 up becomes two.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

bool isForbiddenRequestHeader(std::string_view lowerName) {
  // The prefixes refuse whole families, so "proxy-authorization" needs no entry in the list.
  if (lowerName.starts_with("proxy-") || lowerName.starts_with("sec-")) return true;
  return std::find(forbiddenNames.begin(), forbiddenNames.end(), lowerName) != forbiddenNames.end();
}

std::optional<std::string> invalidHeaderName(const HeaderList& pageHeaders) {
  for (const auto& [name, value] : pageHeaders) {
    // A line break or NUL inside a value would let the page write its own header lines.
    bool badValue = std::any_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    // The name comes back as the page wrote it, and the first bad pair ends the search. Values are
    // judged untrimmed, so one that merely ends in a line break is refused too.
    if (!isToken(name) || badValue) return name;
  }
  return std::nullopt;
}

// Repeated names stay separate entries in the page's order. The user agent and accept defaults
// step in only where the page gave none, while the origin needs no such test because the page's
// own is dropped as forbidden.
HeaderList requestHeaders(const HeaderList& pageHeaders, const HeaderDefaults& defaults) {
  HeaderList out;
  for (const auto& [name, value] : pageHeaders) {
    std::string lower = lowerCase(name);
    if (isForbiddenRequestHeader(lower)) continue;
    out.emplace_back(lower, trimmedValue(value));
  }
  if (!hasHeader(out, "user-agent")) out.emplace_back("user-agent", defaults.userAgent);
  if (!hasHeader(out, "accept")) out.emplace_back("accept", "*/*");
  if (!defaults.origin.empty()) out.emplace_back("origin", defaults.origin);
  return out;
}

void dropCredentialHeaders(HeaderList& headers) {
  removeAll(headers, {"authorization", "cookie", "cookie2", "proxy-authorization", "www-authenticate"});
}

void dropBodyHeaders(HeaderList& headers) {
  removeAll(headers, {"content-type", "content-encoding", "content-language", "content-location"});
}

bool hasHeader(const HeaderList& headers, std::string_view lowerName) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; });
}

void removeHeader(HeaderList& headers, std::string_view lowerName) {
  // Removes every entry of that name, as a list may hold several.
  std::erase_if(headers, [&](const auto& h) { return h.first == lowerName; });
}

}  // namespace quorvale::http
