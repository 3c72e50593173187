#include "lib/json_ascii.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvale {
namespace {

TEST(JsonAscii, EscapesEveryCharacterBeyondAsciiAndReadsBackTheSame) {
  struct Case {
    std::string json;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"a":[1,"x\"y"]})", R"({"a":[1,"x\"y"]})"},
      {"\"Dépôt extérieur\"", R"("D\u00e9p\u00f4t ext\u00e9rieur")"},
      {"{\"clé\":\"€\"}", R"({"cl\u00e9":"\u20ac"})"},
      {"\"\xF0\x9F\x8F\x9B\"", R"("\ud83c\udfdb")"},  // beyond the basic plane: a surrogate pair
      {"\"a\xC3\"", R"("a\ufffd")"},                  // a cut sequence
      {"\"\xED\xA0\x80\"", R"("\ud800")"},            // a lone surrogate (lone_surrogates.h): its escape
      {"\"\xED\xA0\"", R"("\ufffd\ufffd")"},          // cut short
      {"", ""},
  };
  for (const auto& [json, expected] : cases) {
    const std::string ascii = asciiJsonText(json);
    EXPECT_EQ(ascii, expected) << json;
    for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << json;
  }
  // Well-formed text reads back as the same value.
  for (const char* json : {"\"Dépôt extérieur\"", "{\"clé\":\"€\"}", "\"\xF0\x9F\x8F\x9B\""}) {
    EXPECT_EQ(nlohmann::json::parse(asciiJsonText(json)), nlohmann::json::parse(json)) << json;
  }
}

}  // namespace
}  // namespace quorvale
