#include <gtest/gtest.h>

#include "http/url.h"

namespace quorvale::http {
namespace {

struct SerialiseCase {
  const char* input;
  const char* expected;  // nullptr: not a valid address
};

class Serialisation : public testing::TestWithParam<SerialiseCase> {};

TEST_P(Serialisation, FollowsTheUrlStandard) {
  auto [input, expected] = GetParam();
  auto url = parseUrl(input);
  if (!expected) {
    EXPECT_FALSE(url.has_value()) << serialise(*url);
    return;
  }
  ASSERT_TRUE(url.has_value()) << input;
  EXPECT_EQ(serialise(*url), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, Serialisation,
    testing::Values(
        SerialiseCase{"HTTP://Example.COM/Path", "http://example.com/Path"},
        SerialiseCase{"http://example.com:80/", "http://example.com/"},
        SerialiseCase{"https://example.com:443/a", "https://example.com/a"},
        SerialiseCase{"http://example.com:443/a", "http://example.com:443/a"},
        SerialiseCase{"https://example.com:80", "https://example.com:80/"},
        SerialiseCase{"http://example.com", "http://example.com/"},
        SerialiseCase{"http://example.com:/x", "http://example.com/x"},
        SerialiseCase{"  http://example.com/a b\t\n  ", "http://example.com/a%20b"},
        SerialiseCase{"http://h/p a\"<>`{}^?q a\"'<>#f a\"<>`",
                      "http://h/p%20a%22%3C%3E%60%7B%7D%5E?q%20a%22%27%3C%3E#f%20a%22%3C%3E%60"},
        SerialiseCase{"http://h/d\xC3\xA9j\xC3\xA0?\xC3\xA9", "http://h/d%C3%A9j%C3%A0?%C3%A9"},
        SerialiseCase{"http://h/a%2Fb%zz", "http://h/a%2Fb%zz"},
        SerialiseCase{"http://h/a/./b/../c/%2e%2E/d", "http://h/a/d"}, SerialiseCase{"http://h/a/..", "http://h/"},
        SerialiseCase{"http://h/a/.", "http://h/a/"}, SerialiseCase{"http://h\\a\\b", "http://h/a/b"},
        SerialiseCase{"http:example.com/x", "http://example.com/x"},
        SerialiseCase{"https:///example.com", "https://example.com/"},
        SerialiseCase{"http://u:p@Host/", "http://u:p@host/"}, SerialiseCase{"http://a b@h/", "http://a%20b@h/"},
        SerialiseCase{"http://EXAMPLE.com./", "http://example.com./"},
        SerialiseCase{"http://%45xample.com/", "http://example.com/"},
        SerialiseCase{"http://0x7f.1/", "http://127.0.0.1/"}, SerialiseCase{"http://2130706433/", "http://127.0.0.1/"},
        SerialiseCase{"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        SerialiseCase{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        SerialiseCase{"http://caf\xC3\xA9.fr/", "http://xn--caf-dma.fr/"},
        // Hosts after UTS #46 as the URL Standard applies it: ASCII punctuation
        // stays, hyphens are not checked, Punycode labels must decode.
        SerialiseCase{"http://\xC3\xA9=/", "http://xn--=-9fa/"},
        SerialiseCase{"http://\xC3\xA9!$&'()*+,;_~/", "http://xn--!$&'()*+,;_~-9db/"},
        SerialiseCase{"http://-\xC3\xA9-/", "http://xn-----bja/"}, SerialiseCase{"http://ab--c/", "http://ab--c/"},
        SerialiseCase{"http://XN--CAF-DMA/", "http://xn--caf-dma/"},
        SerialiseCase{"http://\xC3\xA9%2eb/", "http://xn--9ca.b/"}, SerialiseCase{"http://a.0xg/", "http://a.0xg/"},
        SerialiseCase{"http://1.2.3.0x/", "http://1.2.3.0/"}, SerialiseCase{"http://xn--/", nullptr},
        SerialiseCase{"http://xn--zz.com/", nullptr}, SerialiseCase{"http://\xC3\xA9.xn--a/", nullptr},
        SerialiseCase{"http://xn--caf-yvc/", nullptr},
        // A NUL byte in a host is refused, a non-ASCII one included.
        SerialiseCase{"http://\xC3\xA9%00x/", nullptr}, SerialiseCase{"http://%C3%A9%00x/", nullptr},
        SerialiseCase{"http://a%00/", nullptr},
        // A hexadecimal part too large is still a number: no address, not a domain.
        SerialiseCase{"http://0xffffffffff/", nullptr}, SerialiseCase{"http://1.0x100000000/", nullptr},
        SerialiseCase{"http://0x1.0xffffffffffffffffffff/", nullptr},
        SerialiseCase{"http://077777777777777777777777/", nullptr}, SerialiseCase{"https://h/?", "https://h/?"},
        SerialiseCase{"https://h/#", "https://h/#"}, SerialiseCase{"data:text/plain,a b", "data:text/plain,a b"},
        SerialiseCase{"FTP://h/", "ftp://h/"},  // other schemes: named and kept opaque
        SerialiseCase{"http://", nullptr}, SerialiseCase{"http://h:65536/", nullptr},
        SerialiseCase{"http://h:8x/", nullptr}, SerialiseCase{"http://a<b/", nullptr},
        SerialiseCase{"http://256.0.0.1/", nullptr}, SerialiseCase{"http://[::1/", nullptr},
        SerialiseCase{"http://u@/", nullptr}, SerialiseCase{"/relative/only", nullptr}, SerialiseCase{"", nullptr}));

struct RelativeCase {
  const char* reference;
  const char* expected;
};

class Resolution : public testing::TestWithParam<RelativeCase> {};

TEST_P(Resolution, AgainstTheCurrentAddress) {
  auto base = parseUrl("http://a.test:8080/b/c/d?q=1#f");
  ASSERT_TRUE(base);
  auto url = parseUrl(GetParam().reference, &*base);
  ASSERT_TRUE(url) << GetParam().reference;
  EXPECT_EQ(serialise(*url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, Resolution,
    testing::Values(RelativeCase{"g", "http://a.test:8080/b/c/g"}, RelativeCase{"../g?x", "http://a.test:8080/b/g?x"},
                    RelativeCase{"/g", "http://a.test:8080/g"}, RelativeCase{"//other/g", "http://other/g"},
                    RelativeCase{"\\\\other\\g", "http://other/g"}, RelativeCase{"?y", "http://a.test:8080/b/c/d?y"},
                    RelativeCase{"#s", "http://a.test:8080/b/c/d?q=1#s"},
                    RelativeCase{"", "http://a.test:8080/b/c/d?q=1"},
                    RelativeCase{"http:g", "http://a.test:8080/b/c/g"}, RelativeCase{"https://x/", "https://x/"},
                    RelativeCase{"https:g", "https://g/"}));

TEST(DisplayAddress, LeavesOutCredentialsQueryAndFragment) {
  auto url = parseUrl("https://user:secret@h.test:8443/p/q?token=abc#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(displayAddress(*url), "https://h.test:8443/p/q");
  EXPECT_EQ(displayAddress("not a url?token=abc#x"), "not a url");
  EXPECT_EQ(displayAddress("http://u:pw@[bad/x?y"), "http://[bad/x");
}

// Texts that do not parse: whatever their shape, no user name or password.
TEST(DisplayAddress, NeverShowsUserInformationOfATextThatDoesNotParse) {
  struct Case {
    const char* input;
    const char* shown;
  };
  const Case cases[] = {
      {"https:/user:secret@[::zz]/", "https:/[::zz]/"},
      {"http:user:secret@[x", "http:[x"},
      {"HTTPS:\\\\user:secret@[x/p", "HTTPS:\\\\[x/p"},
      {"http://user:se#cret@[x", "http://[x"},
      {"http://user:se?cret@[x", "http://[x"},
      {"http://user:se/cret@[x", "http://[x"},
      {"http://user:p@ss@secret@[x", "http://[x"},
      {"user:secret@[x", "[x"},
      {" http://user:secret@[x", "[x"},
      {"ftp://user:secret@[x", "[x"},
      {"//user:secret@[x", "[x"},
  };
  for (const Case& c : cases) {
    const std::string shown = displayAddress(std::string_view(c.input));
    EXPECT_EQ(shown, c.shown) << c.input;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << c.input;
    EXPECT_EQ(shown.find("user"), std::string::npos) << c.input;
  }
}

TEST(GlobMatch, StarMatchesAnyRun) {
  EXPECT_TRUE(globMatch("https://*", "https://h/a?b"));
  EXPECT_TRUE(globMatch("http://*/api/*", "http://h/api/x"));
  EXPECT_FALSE(globMatch("http://*", "https://h/"));
  EXPECT_FALSE(globMatch("http://*/api/*", "http://h/other"));
  EXPECT_FALSE(globMatch("https://*", "HTTPS://h/"));
}

}  // namespace
}  // namespace quorvale::http
