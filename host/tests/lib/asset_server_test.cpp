#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "fixture_page.h"
#include "lib/app_context.h"
#include "lib/asset_server.h"

namespace quorvale {
namespace {

std::string readFixture(const std::string& key) {
  std::ifstream in(std::filesystem::path(QUORVALE_FIXTURE_PAGE) / key.substr(1), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LookupCase {
  const char* request;
  const char* key;
  const char* contentType;
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheExpectedFileWithItsType) {
  const auto& c = GetParam();
  const auto response = serveAsset(fixturePage(), c.request, "quorvale://app");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.contentType, c.contentType);
  EXPECT_EQ(response.body, readFixture(c.key)) << "request " << c.request;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, AssetLookup,
    testing::Values(LookupCase{"/", "/index.html", "text/html"}, LookupCase{"", "/index.html", "text/html"},
                    LookupCase{"/index.html", "/index.html", "text/html"},
                    LookupCase{"/nowhere/at/all", "/index.html", "text/html"},
                    LookupCase{"/assets/missing.js", "/index.html", "text/html"},
                    LookupCase{"/assets/style-abcd.css/", "/assets/style-abcd.css", "text/css"},
                    LookupCase{"/assets/style-abcd.css?v=2", "/assets/style-abcd.css", "text/css"},
                    LookupCase{"/assets/style-abcd.css#top", "/assets/style-abcd.css", "text/css"},
                    LookupCase{"/assets/app-1234.js", "/assets/app-1234.js", "text/javascript"},
                    LookupCase{"/logo.svg", "/logo.svg", "image/svg+xml"},
                    LookupCase{"/assets/data.json", "/assets/data.json", "application/json"},
                    LookupCase{"/assets/font%20file.woff2", "/assets/font file.woff2", "font/woff2"},
                    LookupCase{"/assets/font%20file.woff2?x=%zz", "/assets/font file.woff2", "font/woff2"},
                    // Broken escapes are a path like any other.
                    LookupCase{"/%zz", "/index.html", "text/html"}, LookupCase{"/%", "/index.html", "text/html"},
                    LookupCase{"/about", "/about.html", "text/html"},
                    LookupCase{"/guide", "/guide/index.html", "text/html"},
                    LookupCase{"/guide/", "/guide/index.html", "text/html"},
                    // Only one trailing slash is removed.
                    LookupCase{"/assets/style-abcd.css//", "/index.html", "text/html"}));

TEST(AssetServer, NamesThePageOriginAndSendsNoSecurityPolicy) {
  const auto response = serveAsset(fixturePage(), "/", "quorvale://app");
  bool originSeen = false;
  for (const auto& [name, value] : response.headers) {
    EXPECT_NE(name, "Content-Security-Policy");
    if (name == "Access-Control-Allow-Origin") {
      originSeen = true;
      EXPECT_EQ(value, "quorvale://app");
    }
  }
  EXPECT_TRUE(originSeen);
}

TEST(AssetServer, ContentTypeOfEachKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.html", "text/html"},        {"/a.js", "text/javascript"}, {"/a.mjs", "text/javascript"},
      {"/a.css", "text/css"},          {"/a.svg", "image/svg+xml"},  {"/a.png", "image/png"},
      {"/a.json", "application/json"}, {"/a.woff2", "font/woff2"},   {"/a.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

TEST(AssetServer, PercentDecodingReplacesBrokenUtf8) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b", "a b"},
      {"%C3%A9t%C3%A9", "été"},
      {"%FFx", "\xEF\xBF\xBDx"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate is not UTF-8
      {"100%", "100%"},
      {"%g1", "%g1"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(decodePercentEscapes(input), expected) << input;
}

TEST(AssetServer, DamagedEntryAnswersAnErrorInsteadOfGarbage) {
  static constexpr unsigned char garbage[] = {1, 2, 3, 4};
  static constexpr EmbeddedAsset table[] = {{"/index.html", garbage, 50}};
  const auto response = serveAsset(AssetTable(table), "/", "quorvale://app");
  EXPECT_EQ(response.status, 500);
  EXPECT_THROW(buildAppContext(AssetTable(table), {}), std::runtime_error);
}

TEST(AppContext, NeedsTheDocument) {
  EXPECT_NO_THROW(buildAppContext(fixturePage(), {}));
  EXPECT_THROW(buildAppContext({}, {}), std::runtime_error);
}

}  // namespace
}  // namespace quorvale
