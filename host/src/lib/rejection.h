#pragma once
// How a refused call travels to the page. A web view's reply channel carries
// one text for a rejection (WebKitGTK's error message, a WebView2 message), so
// the kind goes inside that text as a small JSON object:
//   {"kind":"transport","message":"error sending request for url (…)"}
// The page's bridge (`ui/host/bridge.ts`, `hostErrorFrom`) reads it back into an
// Error whose message is the text alone. Every platform backend sends this.

#include <string>
#include <string_view>

#include "lib/service.h"

namespace quorvale {

// The rejection as the page receives it. A text that is not valid UTF-8 is
// sent with replacement characters rather than failing the rejection itself.
std::string rejectionText(ErrorKind kind, std::string_view message);

}  // namespace quorvale
