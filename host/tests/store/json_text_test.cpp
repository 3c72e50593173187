/*
 * Pins the exact bytes of a saved store: member order, two-space layout, escapes, invalid UTF-8
 * and number text. The cases build a StoreContents by hand, or call the lower-level appendJsonText
 * and formatDouble directly, and compare with literal strings, so a change in layout shows up as a
 * failure. Where a literal is not enough, the output is read back: escaped texts through
 * parseAcceptingLoneSurrogates, random doubles through strtod.
 */
#include "store/json_text.h"

#include "lib/lone_surrogates.h"
#include "store/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace quorvale::store {
namespace {

SharedValue stored(const Json& value) { return std::make_shared<const StoredValue>(storedValueOf(value)); }

// Each top-level member becomes its own shared StoredValue, so the object itself is never stored
// as one value.
StoreContents contentsOf(const Json& object) {
  StoreContents contents;
  for (const auto& [key, value] : object.items()) contents.emplace(key, stored(value));
  return contents;
}

TEST(StoreText, NestedFixtureIsWrittenByteForByte) {
  Json settings = Json::object();
  settings["zeta"] = 1;  // inserted before the keys that sort ahead of it
  settings["alpha"] = Json::object();
  settings["alpha"]["b"] = Json::array({1, 2.5, Json::object()});
  settings["alpha"]["a"] = Json::array();
  settings["\xC3\x89mile"] = "x";  // "Émile": its first byte sorts after every ASCII key
  settings["Z"] = nullptr;

  // Keys go in unsorted and must come out in byte order: empty, nothing, numbers, settings, texts.
  // Inside settings, "Z" (0x5A) precedes "alpha" (0x61).
  StoreContents contents;
  // Only the quote, the backslash and control characters below 0x20 are escaped; the slash, 0x7F
  // and non-ASCII characters stay as they are.
  contents["texts"] = stored(Json::array({"quote \" backslash \\ slash / é — ✓ «»", "\b\f\n\r\t\x01\x1f\x7f"}));
  contents["settings"] = stored(settings);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and 18446744073709551615 is 2^64 -
  // 1, beyond a signed 64-bit integer, so a detour through either type would change the digits.
  contents["numbers"] =
      stored(Json::array({0, -7, 9007199254740993LL, 18446744073709551615ULL, 0.1, 2.0, -2.5, 1e21, 1e-7, 1.5e300}));
  contents["nothing"] = stored(nullptr);
  contents["empty"] = stored(Json::object());

  const std::string expected =
      "{\n"
      "  \"empty\": {},\n"
      "  \"nothing\": null,\n"
      "  \"numbers\": [\n"
      "    0,\n"
      "    -7,\n"
      "    9007199254740993,\n"
      "    18446744073709551615,\n"
      "    0.1,\n"
      "    2,\n"
      "    -2.5,\n"
      "    1e+21,\n"
      "    1e-7,\n"
      "    1.5e+300\n"
      "  ],\n"
      "  \"settings\": {\n"
      "    \"Z\": null,\n"
      "    \"alpha\": {\n"
      "      \"a\": [],\n"
      "      \"b\": [\n"
      "        1,\n"
      "        2.5,\n"
      "        {}\n"
      "      ]\n"
      "    },\n"
      "    \"zeta\": 1,\n"
      "    \"\xC3\x89mile\": \"x\"\n"
      "  },\n"
      "  \"texts\": [\n"
      "    \"quote \\\" backslash \\\\ slash / é — ✓ «»\",\n"
      "    \"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"\n"
      "  ]\n"
      "}";
  EXPECT_EQ(formatStoreText(contents), expected);
}

TEST(StoreText, EmptyStoreIsTwoBraces) { EXPECT_EQ(formatStoreText({}), "{}"); }

TEST(StoreText, KeysAreEscapedLikeValues) {
  EXPECT_EQ(formatStoreText(contentsOf(Json{{"a\"b\n", Json::object({{"\\", 1}})}})),
            "{\n  \"a\\\"b\\n\": {\n    \"\\\\\": 1\n  }\n}");
}

TEST(StoreText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  struct Case {
    std::string input;
    std::string written;
  };
  const std::string r = "\xEF\xBF\xBD";
  // Each undecodable byte gives one replacement character, so the two bytes C0 AF give two. The
  // literal after \xFF is split because a hex escape would otherwise swallow the "b".
  const Case cases[] = {
      {"ok \xF0\x9F\x98\x80", "\"ok \xF0\x9F\x98\x80\""},  // a four-byte character stays
      {"a\xFF"
       "b",
       "\"a" + r + "b\""},                // a byte that never starts a character
      {"\xC0\xAF", "\"" + r + r + "\""},  // overlong "/"
      {"\xED\xA0\x80", "\"\\ud800\""},    // a lone surrogate: its escape, as the page wrote it
      {"\xED\xBF\xBF", "\"\\udfff\""},
      {"\xED\xA0", "\"" + r + r + "\""},          // a surrogate cut short
      {"cut \xE2\x80", "\"cut " + r + r + "\""},  // a sequence cut short by the end
  };
  for (const Case& c : cases) {
    std::string out;
    appendJsonText(out, Json(c.input), 0);
    EXPECT_EQ(out, c.written) << c.input;
    EXPECT_FALSE(parseAcceptingLoneSurrogates(out).is_discarded()) << c.input;
  }
}

TEST(StoreText, DoublesUseTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of the switch to exponents: 1e20 is spelled out and 1e21 is not,
  // 0.000001 is spelled out and 1e-7 is not. Negative zero loses its sign.
  const Case cases[] = {
      {0.1, "0.1"},         {0.30000000000000004, "0.30000000000000004"},
      {123.456, "123.456"}, {-2.0, "-2"},
      {-0.0, "0"},          {1e20, "100000000000000000000"},
      {1e21, "1e+21"},      {0.000001, "0.000001"},
      {1e-7, "1e-7"},       {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;

  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> exponent(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    // Exponents within ±300 stay inside the range of normal doubles, so strtod neither overflows
    // nor underflows; odd rounds are negative.
    const double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
    const std::string text = formatDouble(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

}  // namespace
}  // namespace quorvale::store
