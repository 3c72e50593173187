#pragma once
// Addresses as a web page sees them: parsing and serialising after the URL
// Standard, for the two schemes that go on the wire (http, https). Other schemes
// are only recognised by name; "data:" keeps its text for the data-URL reader.

#include <optional>
#include <string>
#include <string_view>

#include "lib/glob.h"

namespace quorvale::http {

struct Url {
  std::string scheme;                   // lower case
  std::string username;                 // percent-encoded
  std::string password;                 // percent-encoded
  std::string host;                     // serialised host: domain (ASCII, lower case), dotted IPv4 or "[v6]"
  std::optional<int> port;              // absent when default
  std::string path;                     // serialised path, starts with "/" for http(s)
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool special = false;                 // http or https: authority and path rules apply
};

// Parses `input` (optionally against `base`). Returns nothing when the text is
// not a valid address. Schemes other than http/https yield a Url with only the
// scheme and an opaque `path` (plus query and fragment).
std::optional<Url> parseUrl(std::string_view input, const Url* base = nullptr);

// Whether a serialised address keeps its fragment (a request target never does).
enum class Fragment { kept, dropped };

std::string serialise(const Url& url, Fragment fragment = Fragment::kept);

// Port actually used: the explicit one, else the scheme's default.
int effectivePort(const Url& url);

// Address as shown in failure texts: no user name, password, query or fragment.
std::string displayAddress(const Url& url);

// "%XX" escapes to bytes; a "%" not followed by two hexadecimal digits stays.
std::string percentDecode(std::string_view text);

// Best effort for a text that did not parse: cut at the first "?" or "#".
std::string displayAddress(std::string_view unparsed);

// The Referer value derived from an address: no user name, password or fragment and no query.
std::string refererFor(const Url& url);

}  // namespace quorvale::http
