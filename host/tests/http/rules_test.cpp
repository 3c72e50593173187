/*
 * Checks the small text rules of the HTTP code, without a server: data: addresses, Base64, and the
 * headers a page may send. The data: cases run as a parameterised suite that parses an address and
 * then decodes it, while the other tests call one function each and compare its result. Header
 * tests cover three separate steps: filtering and completing the list, finding an invalid line,
 * and converting values between UTF-8 and Latin-1 bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "http/base64.h"
#include "http/data_url.h"
#include "http/request_headers.h"

namespace quorvale::http {
namespace {

struct DataCase {
  const char* address;
  const char* mimeType;  // nullptr: refused
  // A std::string and not a char pointer, because the decoded bytes may include NUL.
  std::string bytes;
};

class DataUrls : public testing::TestWithParam<DataCase> {};

TEST_P(DataUrls, DecodeTheirBytes) {
  const auto& c = GetParam();
  auto url = parseUrl(c.address);
  // Refused cases must pass this too: their addresses parse as URLs, and it is readDataUrl that
  // turns them down.
  ASSERT_TRUE(url);
  auto content = readDataUrl(*url);
  if (!c.mimeType) {
    EXPECT_FALSE(content.has_value());
    return;
  }
  ASSERT_TRUE(content.has_value()) << c.address;
  EXPECT_EQ(content->mimeType, c.mimeType);
  EXPECT_EQ(content->bytes, c.bytes);
}

// In "SGVs bG8=" the blank is dropped before decoding. "AP8A" gives the bytes 00 FF 00, so its
// expected string needs an explicit length. Of the refused ones, "SGVsbG8=%3D" unescapes to one
// "=" too many, and a lone "S" carries 6 bits, less than a byte.
INSTANTIATE_TEST_SUITE_P(
    Forms, DataUrls,
    testing::Values(DataCase{"data:,Hello%2C%20World!", "text/plain;charset=US-ASCII", "Hello, World!"},
                    DataCase{"data:text/html,<b>a b</b>#frag", "text/html", "<b>a b</b>"},
                    DataCase{"data:image/png;base64,iVBORw0K", "image/png", "\x89PNG\r\n"},
                    DataCase{"data:;BASE64,SGVs bG8=", "text/plain;charset=US-ASCII", "Hello"},
                    DataCase{"data:text/plain ; base64,SGVsbG8", "text/plain", "Hello"},
                    DataCase{"data:Text/Plain;charset=utf-8,%C3%A9", "text/plain;charset=utf-8", "\xC3\xA9"},
                    DataCase{"data:application/octet-stream;base64,AP8A", "application/octet-stream",
                             std::string("\0\xFF\0", 3)},
                    DataCase{"data:text/plain;base64,SGVsbG8=%3D", nullptr, ""},
                    DataCase{"data:text/plain;base64,S", nullptr, ""}, DataCase{"data:no-comma", nullptr, ""}));

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 6 meet each remainder modulo 3 at least twice, so no padding, one "=" and two are
  // covered.
  for (int n = 0; n < 7; ++n) {
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    bytes.push_back(static_cast<char>(0xF0 + n));
  }
  // E9 74 E9 splits into the 6-bit values 58, 23, 19 and 41, which are "6", "X", "T" and "p".
  EXPECT_EQ(base64Encode("\xE9t\xE9"), "6XTp");
  EXPECT_FALSE(base64Decode("a$==").has_value());
}

TEST(RequestHeaders, DropForbiddenAddDefaults) {
  // The list up to "sec-fetch-mode" is dropped. "cookie2" shows that "cookie" is matched as a
  // whole name and not as a prefix.
  HeaderList page = {{"accept-charset", "x"},
                     {"accept-encoding", "gzip"},
                     {"access-control-request-headers", "x"},
                     {"access-control-request-method", "x"},
                     {"connection", "close"},
                     {"content-length", "99"},
                     {"cookie", "a=b"},
                     {"dnt", "1"},
                     {"date", "x"},
                     {"expect", "100-continue"},
                     {"host", "evil"},
                     {"origin", "https://evil"},
                     {"referer", "https://evil/"},
                     {"set-cookie", "a=b"},
                     {"te", "trailers"},
                     {"trailer", "x"},
                     {"transfer-encoding", "chunked"},
                     {"upgrade", "h2c"},
                     {"via", "x"},
                     {"proxy-authorization", "x"},
                     {"proxy-anything", "x"},
                     {"sec-fetch-mode", "cors"},
                     {"authorization", "Basic dTpw"},
                     {"x-custom", "  kept  "},
                     {"cookie2", "kept"},
                     {"keep-alive", "kept"}};
  // Kept headers come first in the page's order, with values trimmed, then the defaults. The
  // page's own origin is replaced by the one given here.
  HeaderList sent = requestHeaders(page, {"agent/1", "quorvale://app"});
  HeaderList expected = {{"authorization", "Basic dTpw"}, {"x-custom", "kept"},      {"cookie2", "kept"},
                         {"keep-alive", "kept"},          {"user-agent", "agent/1"}, {"accept", "*/*"},
                         {"origin", "quorvale://app"}};
  EXPECT_EQ(sent, expected);

  // A page's user-agent and accept take the place of the defaults, so neither is sent twice.
  HeaderList own = requestHeaders({{"user-agent", "page/2"}, {"accept", "application/json"}}, {"agent/1", "o"});
  EXPECT_EQ(own, (HeaderList{{"user-agent", "page/2"}, {"accept", "application/json"}, {"origin", "o"}}));
}

TEST(RequestHeaders, LinesThatWouldInjectAreRefused) {
  EXPECT_EQ(invalidHeaderName({{"x-ok", "v"}, {"x-bad", "v\r\nhost: evil"}}), "x-bad");
  EXPECT_EQ(invalidHeaderName({{"bad name", "v"}}), "bad name");
  // The result is an optional holding an empty name, which differs from no result: callers must
  // test has_value(), not emptiness.
  EXPECT_EQ(invalidHeaderName({{"", "v"}}), "");
  EXPECT_FALSE(invalidHeaderName({{"x-ok", ""}, {"authorization", "Bearer a.b"}}).has_value());
}

TEST(RequestHeaders, ValuesAreLatin1Bytes) {
  // C3 A9 is U+00E9 and becomes the byte E9; U+00FF is the last character that fits in one byte.
  EXPECT_EQ(isomorphicEncode("caf\xC3\xA9 \xC3\xBF"), "caf\xE9 \xFF");
  EXPECT_FALSE(isomorphicEncode("\xE2\x82\xAC").has_value());  // U+20AC
  // A UTF-8 sequence cut short is refused, not passed through.
  EXPECT_FALSE(isomorphicEncode("\xC3").has_value());
  EXPECT_EQ(isomorphicDecode("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace quorvale::http
