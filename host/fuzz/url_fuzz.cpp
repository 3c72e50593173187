// The URL parser (http/url.h): any text as an address. What it accepts must
// serialise to an address it reads back unchanged, and libcurl, which sends
// the request, must read that address (when it takes it at all) as naming the
// same scheme, host, port, path and query: a disagreement would send the
// request elsewhere.
//
// Input: one byte (odd: parse against a fixed base address), then the text.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "http/url.h"

using namespace quorvale;
using namespace quorvale::fuzz;

namespace {

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string curlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return "<none>";
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const auto base = http::parseUrl("https://musee.example:8443/ca/service.php?q=1#f");
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto url = http::parseUrl(input, (data[0] & 1) ? &*base : nullptr);
  if (!url || !url->special) return 0;

  const std::string serialised = http::serialise(*url);
  const auto again = http::parseUrl(serialised);
  check(again && http::serialise(*again) == serialised, "a serialised address reads back differently",
        input + "\n" + serialised);

  // What goes on the wire: the address without its fragment.
  const std::string wire = http::serialise(*url, http::Fragment::dropped);
  CurlUrl curl(curl_url(), curl_url_cleanup);
  const CURLUcode parsed = curl_url_set(curl.get(), CURLUPART_URL, wire.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // An address libcurl refuses fails as any unreachable one does; one it takes must name the same place.
  if (parsed != CURLUE_OK) return 0;
  check(curlPart(curl.get(), CURLUPART_SCHEME) == url->scheme, "libcurl reads another scheme", wire);
  std::string host = curlPart(curl.get(), CURLUPART_HOST);
  check(host == url->host, "libcurl reads another host", wire + "\n" + host);
  check(curlPart(curl.get(), CURLUPART_PORT) == (url->port ? std::to_string(*url->port) : std::string("<none>")),
        "libcurl reads another port", wire);
  check(curlPart(curl.get(), CURLUPART_PATH) == url->path, "libcurl reads another path", wire);
  const std::string query = curlPart(curl.get(), CURLUPART_QUERY);
  // An empty query ("?" alone) is no query to libcurl.
  check(url->query ? query == *url->query || (url->query->empty() && query == "<none>") : query == "<none>",
        "libcurl reads another query", wire);
  return 0;
}
