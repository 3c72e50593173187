/*
 * Turns address text into Url values and back, bringing hosts, ports, paths and escapes to one
 * normal form on the way. parseUrl trims the text, settles the scheme and passes http and https to
 * parseSpecial, which reads a new authority or borrows the base's; other schemes skip the host and
 * path rules. Host text is percent-decoded, converted to an ASCII domain and checked before it is
 * read as IPv4 or kept as a name, while bracketed text goes to the IPv6 reader. A refusal at one
 * of these steps comes back as an empty optional, so callers never get a half-filled Url.
 */
#include "http/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "http/host_codec.h"

namespace quorvale::http {
namespace {
// Declared ahead because percentDecode uses it before its definition; the unnamed namespace
// reopened below is the same one, so both name one function.
int hexValue(char c);
}  // namespace

// Decodes in a single pass and does not look at its output again: "%2541" becomes "%41", not "A".
// The result may hold any byte, zero included, so parseHost checks characters after this step.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test must come first, as it keeps both digit reads inside the text. A final "%4"
    // fails it and is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// query, path and userinfo each contain the one before; specialQuery is query plus the apostrophe.
// "%" is in none of them, so escapes already in the input are not encoded twice.
enum class EncodeSet { c0, fragment, query, specialQuery, path, userinfo };

bool inSet(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::c0) return false;
  if (set == EncodeSet::fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  bool query = c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  if (set == EncodeSet::query) return query;
  if (set == EncodeSet::specialQuery) return query || c == '\'';
  bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  if (set == EncodeSet::path) return path;
  return path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

std::string percentEncode(std::string_view text, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a negative char shifted right would index outside hex. The bytes C3
  // A9 come out as "%C3%A9".
  for (unsigned char c : text) {
    if (inSet(c, set)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text pass through
// lowered() intact.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// The -1 for other schemes can't equal a parsed port, which is 0 to 65535.
int defaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

// Leading/trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string cleaned(std::string_view input) {
  size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string out;
  for (size_t i = b; i < e; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
  return out;
}

// ---- hosts ----

std::optional<uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Only "0x" gets here empty, and it counts as zero. A lone "0" is too short for either prefix
  // and stays decimal.
  if (part.empty()) return 0;
  // A part too large for an address is still a number (the address parser
  // refuses it): the value saturates instead of overflowing.
  constexpr uint64_t kBeyondAnyPart = 0xFFFFFFFFull * 256;
  uint64_t value = 0;
  for (char c : part) {
    int d = hexValue(c);
    // Also refuses digits too big for the radix: "09" is read as octal, so its 9 makes it no
    // number.
    if (d < 0 || d >= radix) return std::nullopt;
    // The cap is just under 2^40, so multiplying by 16 at most stays far within 64 bits.
    value = std::min(value * radix + d, kBeyondAnyPart);
  }
  return value;
}

// The pieces of `s` between each `separator` (empty ones kept).
std::vector<std::string_view> splitOn(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    // Even an empty text gives one (empty) piece, which is why callers may use back() unchecked.
    // The pieces are views into `s` and must not outlive its text.
    size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

std::vector<std::string_view> splitDots(std::string_view s) { return splitOn(s, '.'); }

// Decides whether a host must be an IPv4 address, judging by the last label alone; one trailing
// dot is ignored.
bool endsInNumber(std::string_view host) {
  auto parts = splitDots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Tested apart from ipv4Number, which refuses "09". Such a host still counts as numeric, so
  // parseIpv4 rejects it instead of it passing as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), isDigit)) return true;
  return ipv4Number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parseIpv4(std::string_view host) {
  auto parts = splitDots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4Number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills all the bytes the earlier ones leave. With two parts the limit is 2^24,
  // with four it is 256.
  uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  // For "127.1" this adds 127 << 24 to 1, which gives 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> parseIpv6(std::string_view text) {
  std::string s(text);
  // A "%" would introduce a zone identifier, which has no place in the serialised host.
  if (s.find('%') != std::string::npos) return std::nullopt;
  const auto parsed = ipv6Bytes(s);
  if (!parsed) return std::nullopt;
  const std::array<unsigned char, 16>& bytes = *parsed;
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  // Compress the first longest run of two or more zero pieces.
  int bestStart = -1, bestLen = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Starting from a length of 1, the strict comparison needs at least two zeros and keeps the
    // earlier of two equal runs.
    if (j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      // After an earlier piece its ":" is already written, so one more makes "::". Pieces
      // 1,0,0,0,0,0,0,1 give "[1::1]".
      out += (i == 0) ? "::" : ":";
      i += bestLen - 1;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    // Runs at least once, so a zero piece outside the compressed run is written as "0".
    do {
      piece.insert(piece.begin(), hex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i < 7) out += ':';
  }
  return out + "]";
}

// An ASCII domain without a Punycode label is only lower-cased.
bool needsIdna(std::string_view domain) {
  if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return true;
  for (std::string_view label : splitDots(domain))
    if (label.size() >= 4 && lowered(label.substr(0, 4)) == "xn--") return true;
  return false;
}

// Non-ASCII domains go to their Punycode form; Punycode labels must decode to
// a valid label.
std::optional<std::string> domainToAscii(const std::string& domain) {
  if (!needsIdna(domain)) return lowered(domain);
  return internationalDomainToAscii(domain);
}

bool forbiddenDomainChar(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

std::optional<std::string> parseHost(std::string_view input) {
  if (input.empty()) return std::nullopt;
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    return parseIpv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the character check, so an escaped "%2F" turns into "/" and is refused
  // below.
  auto ascii = domainToAscii(percentDecode(input));
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii)
    if (forbiddenDomainChar(c)) return std::nullopt;
  // No falling back to a domain: "example.0x1f" ends in a number, fails as IPv4 and makes the
  // whole host invalid.
  if (endsInNumber(*ascii)) return parseIpv4(*ascii);
  return ascii;
}

// ---- paths ----

bool isSingleDot(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
// Escaped dots count as dots, so "%2e%2e" climbs a level just as ".." does.
bool isDoubleDot(std::string_view s) {
  std::string l = lowered(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Appends the segments of `input` (a special path, "/" or "\" separated) to `segments`.
void parsePath(std::string_view input, std::vector<std::string>& segments) {
  size_t start = 0;
  if (!input.empty() && (input[0] == '/' || input[0] == '\\')) start = 1;
  for (;;) {
    size_t end = input.find_first_of("/\\", start);
    bool last = end == std::string_view::npos;
    std::string_view segment = input.substr(start, last ? std::string_view::npos : end - start);
    if (isDoubleDot(segment)) {
      // At the root there is nothing to remove, so extra ".." segments have no effect.
      if (!segments.empty()) segments.pop_back();
      // The empty segment keeps the trailing slash: "/a/b/.." becomes "/a/", not "/a".
      if (last) segments.emplace_back();
    } else if (isSingleDot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(percentEncode(segment, EncodeSet::path));
    }
    if (last) break;
    start = end + 1;
  }
}

// Undoes joinPath for a base path. "/a/" gives "a" and an empty segment, while "/" gives none.
std::vector<std::string> splitPath(const std::string& serialised) {
  std::vector<std::string> segments;
  if (serialised.size() <= 1) return segments;
  for (std::string_view segment : splitOn(std::string_view(serialised).substr(1), '/')) segments.emplace_back(segment);
  return segments;
}

std::string joinPath(const std::vector<std::string>& segments) {
  if (segments.empty()) return "/";
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out;
}

// Splits "rest" into path part, query and fragment.
void splitTail(std::string_view rest, std::string_view& path, std::optional<std::string_view>& query,
               std::optional<std::string_view>& fragment) {
  // The fragment is cut first because a "?" after "#" belongs to it: "a?b#c?d" has query "b" and
  // fragment "c?d".
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  path = rest;
}

bool parseAuthority(std::string_view authority, Url& url) {
  // The last "@" ends the user information; earlier ones belong to it and are encoded as "%40".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    url.username = percentEncode(userinfo.substr(0, colon), EncodeSet::userinfo);
    url.password =
        colon == std::string_view::npos ? "" : percentEncode(userinfo.substr(colon + 1), EncodeSet::userinfo);
    authority = authority.substr(at + 1);
  }
  std::string_view hostText = authority;
  std::string_view portText;
  bool hasPort = false;
  size_t bracket = authority.rfind(']');
  size_t colon = authority.rfind(':');
  // A colon inside brackets is part of an IPv6 address, so only one after "]" starts a port, as in
  // "[::1]:8080".
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    hostText = authority.substr(0, colon);
    portText = authority.substr(colon + 1);
    hasPort = true;
  }
  auto host = parseHost(hostText);
  if (!host) return false;
  url.host = *host;
  url.port.reset();
  if (hasPort && !portText.empty()) {
    if (!std::all_of(portText.begin(), portText.end(), isDigit)) return false;
    long port = 0;
    for (char c : portText) {
      port = port * 10 + (c - '0');
      // Checked at each digit, so a long run of digits can't overflow `port`.
      if (port > 65535) return false;
    }
    if (port != defaultPort(url.scheme)) url.port = static_cast<int>(port);
  }
  return true;
}

std::optional<Url> parseSpecial(Url url, std::string_view rest, const Url* base) {
  auto startsWithSlash = [](std::string_view s) { return !s.empty() && (s[0] == '/' || s[0] == '\\'); };
  // A base of the same scheme applies unless the rest starts with two slashes. Even "http:x" is
  // then relative, while without a base its "x" is the host.
  bool useBase = base && base->special && base->scheme == url.scheme &&
                 !(startsWithSlash(rest) && rest.size() > 1 && (rest[1] == '/' || rest[1] == '\\'));
  if (!useBase) {
    // Authority: any number of slashes, then up to the first of / \ ? #.
    while (startsWithSlash(rest)) rest.remove_prefix(1);
    size_t end = rest.find_first_of("/\\?#");
    if (!parseAuthority(rest.substr(0, end), url)) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    std::string_view path;
    std::optional<std::string_view> query, fragment;
    splitTail(rest, path, query, fragment);
    std::vector<std::string> segments;
    parsePath(path, segments);
    url.path = joinPath(segments);
    if (query) url.query = percentEncode(*query, EncodeSet::specialQuery);
    if (fragment) url.fragment = percentEncode(*fragment, EncodeSet::fragment);
    return url;
  }
  // Relative to the base: keep its authority.
  url.username = base->username;
  url.password = base->password;
  url.host = base->host;
  url.port = base->port;
  std::string_view path;
  std::optional<std::string_view> query, fragment;
  splitTail(rest, path, query, fragment);
  std::vector<std::string> segments;
  if (startsWithSlash(path)) {
    parsePath(path, segments);
  } else {
    segments = splitPath(base->path);
    if (path.empty()) {
      // Only an empty path without a query inherits the base's query. The base's fragment is not
      // carried over.
      if (!query) url.query = base->query;
    } else {
      // Drops what follows the base's last slash: "c" against "/a/b" gives "/a/c".
      if (!segments.empty()) segments.pop_back();
      parsePath(path, segments);
    }
  }
  url.path = joinPath(segments);
  if (query) url.query = percentEncode(*query, EncodeSet::specialQuery);
  if (fragment) url.fragment = percentEncode(*fragment, EncodeSet::fragment);
  return url;
}

}  // namespace

std::optional<Url> parseUrl(std::string_view rawInput, const Url* base) {
  std::string input = cleaned(rawInput);
  std::string_view view = input;
  Url url;
  size_t colon = view.find(':');
  // A colon after a "/", "?" or "#" doesn't make a scheme, since those characters fail the test:
  // "a/b:c" is a relative path.
  bool hasScheme = colon != std::string_view::npos && colon > 0 && isAsciiAlpha(view[0]) &&
                   std::all_of(view.begin(), view.begin() + colon, [](char c) {
                     return isAsciiAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
                   });
  std::string_view rest;
  if (hasScheme) {
    url.scheme = lowered(view.substr(0, colon));
    rest = view.substr(colon + 1);
  } else {
    if (!base || !base->special) return std::nullopt;
    url.scheme = base->scheme;
    rest = view;
  }
  url.special = url.scheme == "http" || url.scheme == "https";
  if (url.special) {
    const Url* relativeTo = (base && base->scheme == url.scheme) ? base : nullptr;
    return parseSpecial(std::move(url), rest, relativeTo);
  }
  // Other schemes are kept opaque: enough to name them and to read "data:".
  std::string_view path;
  std::optional<std::string_view> query, fragment;
  splitTail(rest, path, query, fragment);
  url.path = percentEncode(path, EncodeSet::c0);
  if (query) url.query = percentEncode(*query, EncodeSet::query);
  if (fragment) url.fragment = percentEncode(*fragment, EncodeSet::fragment);
  return url;
}

std::string serialise(const Url& url, Fragment fragment) {
  std::string out = url.scheme + ":";
  if (url.special) {
    out += "//";
    // A password without a user name is still written, as ":password@".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  out += url.path;
  // Tests presence, not content: an empty query keeps its "?".
  if (url.query) out += "?" + *url.query;
  if (fragment == Fragment::kept && url.fragment) out += "#" + *url.fragment;
  return out;
}

int effectivePort(const Url& url) { return url.port ? *url.port : defaultPort(url.scheme); }

std::string displayAddress(const Url& url) {
  Url shown = url;
  shown.username.clear();
  shown.password.clear();
  shown.query.reset();
  shown.fragment.reset();
  return serialise(shown);
}

std::string displayAddress(std::string_view unparsed) {
  // A text that did not parse has no reliable shape: user information may sit
  // behind any number of slashes, none, or a "?" or "#" in a password. So
  // everything up to the last "@" goes, wherever it is; only an http(s)
  // scheme and the slashes after it are kept ahead of what follows it.
  const size_t at = unparsed.rfind('@');
  if (at == std::string_view::npos) return std::string(unparsed.substr(0, unparsed.find_first_of("?#")));
  std::string shown;
  const size_t colon = unparsed.find(':');
  if (colon != std::string_view::npos && colon < at) {
    const std::string scheme = lowered(unparsed.substr(0, colon));
    if (scheme == "http" || scheme == "https") {
      size_t slashes = colon + 1;
      while (slashes < at && (unparsed[slashes] == '/' || unparsed[slashes] == '\\')) ++slashes;
      shown = unparsed.substr(0, slashes);
    }
  }
  const std::string_view rest = unparsed.substr(at + 1);
  return shown + std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::string refererFor(const Url& url) { return displayAddress(url); }

}  // namespace quorvale::http
