#pragma once
// The header rules of a web page's request: which names a page may not set,
// which ones the service adds, and which ones stay behind on a redirect.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvale::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // names in lower case

struct HeaderDefaults {
  std::string userAgent;  // product token used when the page gives none
  std::string origin;     // the page's own origin
};

// True for the names a page may not set (dropped silently).
bool isForbiddenRequestHeader(std::string_view lowerName);

// Checks and normalises the page's pairs: names lower-cased, values trimmed.
// Returns the offending name when a pair could not travel as a header line.
std::optional<std::string> invalidHeaderName(const HeaderList& pageHeaders);

// The headers sent with a request: the page's allowed ones, then the added ones.
HeaderList requestHeaders(const HeaderList& pageHeaders, const HeaderDefaults& defaults);

// Headers a redirect to another host or port must not carry.
void dropCredentialHeaders(HeaderList& headers);

// Headers describing a body that a redirect turned into a GET no longer has.
void dropBodyHeaders(HeaderList& headers);

bool hasHeader(const HeaderList& headers, std::string_view lowerName);
void removeHeader(HeaderList& headers, std::string_view lowerName);

std::string lowerCase(std::string_view text);

// The text without leading and trailing HTTP white space (space, tab, CR, LF).
std::string trimmedValue(std::string_view text);

// Header bytes travel one byte per character (ISO-8859-1), as in a browser:
// UTF-8 text to bytes (nothing when a character is above U+00FF) and back.
std::optional<std::string> isomorphicEncode(std::string_view utf8);
std::string isomorphicDecode(std::string_view bytes);
bool isToken(std::string_view text);

}  // namespace quorvale::http
