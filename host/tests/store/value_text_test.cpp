// Values kept as their file text: what the page sends and what a file holds
// become the text the tree-based writer gives, and the file is the same.

#include "store/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/lone_surrogates.h"
#include "store/json_text.h"
#include "store/store_file.h"
#include "test_support.h"

namespace quorvale::store {
namespace {

using testing::readWhole;
using testing::ScratchFolder;
using testing::writeWhole;

// The file as it is written from a tree of the whole contents.
std::string treeFileText(const Json& object) {
  if (object.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    appendJsonString(out, key);
    out += ": ";
    appendJsonText(out, value, kMemberLevel);
  }
  return out + "\n}";
}

std::string treeValueText(const Json& value) {
  std::string out;
  appendJsonText(out, value, kMemberLevel);
  return out;
}

// Values as the page's JSON text: number forms and repeated members that a
// tree made from a Json value cannot show.
const std::vector<std::pair<const char*, std::string>> kValueTexts = {
    {"null", "null"},
    {"scalars", "[true, false, null, \"\"]"},
    {"nested arrays and objects", R"([[1, [2, [[], {}]]], {"x": {"y": [{}], "b": []}, "a": [[[]]]}])"},
    {"strings with escapes and non-ASCII",
     "[\"quote \\\" backslash \\\\ slash \\/ \\b\\f\\n\\r\\t \\u0001\\u001F\\u007f \x7f\", "
     "\"é \\u00e9 — ✓ «» \\ud83d\\ude00 \xF0\x9F\x98\x80\", \"]}[{\\\\\"]"},
    {"numbers",
     "[0, -0, -7, 1.0, 1E2, 0.1e1, 2.50, 1e-7, 1.5e300, 1e21, 123456789012345678, "
     "9007199254740993, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
     "-9223372036854775809, 100000000000000000000, 0.30000000000000004]"},
    {"empty array", "[]"},
    {"empty object", "{}"},
    {"unicode and escaped keys", R"({"zoé": 1, "Émile": 2, "Zoe": 3, "a\"b": 4, "\u0001": 5, "😀": 6, "A": 7, "": 8})"},
    {"repeated members, the later wins", R"({"x": 1, "y": {"k": [1], "k": [2]}, "x": 3})"},
    {"records", R"([{"id": 10, "label": "Fiche", "object": {"thumb": "data:image/png;base64,iVBO=", "media": []}},
                    {"id": 11, "done": false, "attributes": {"b": ["x"], "a": null}}])"},
};

TEST(StoredText, EveryWayInGivesTheTreeWritersText) {
  for (const auto& [what, text] : kValueTexts) {
    SCOPED_TRACE(what);
    const Json tree = Json::parse(text);
    const std::string expected = treeValueText(tree);

    const StoredText fromPage = storedValueOfText(text);
    ASSERT_EQ(fromPage.fault, TextFault::none);
    EXPECT_EQ(fromPage.value.fileText, expected) << "set_text";
    EXPECT_EQ(storedValueOf(tree).fileText, expected) << "set";
    EXPECT_TRUE(isFileText(expected, kMemberLevel));
    EXPECT_EQ(storedValueOfFileText(expected).value().fileText, expected) << "kept as it is";
    for (const std::string& other : {text, tree.dump(), tree.dump(4), tree.dump(1, '\t')}) {
      EXPECT_EQ(storedValueOfFileText(other).value().fileText, expected) << "written again: " << other;
    }
  }
}

TEST(StoredText, FilesReadWithoutATreeWriteBackByteForByte) {
  Json together = Json::object();
  for (const auto& [what, text] : kValueTexts) together[what] = Json::parse(text);
  std::vector<std::pair<const char*, Json>> stores = {
      {"empty store", Json::object()},
      {"one key", Json{{"k", 1}}},
      {"every shape", together},
      {"unicode keys",
       Json{{"\xC3\x89mile", 1}, {"Z", Json::array()}, {"a\"b\n", {{"\\", 1}}}, {"\xF0\x9F\x98\x80", "x"}}},
  };
  for (auto& [what, contents] : stores) {
    SCOPED_TRACE(what);
    const std::string expected = treeFileText(contents);
    ScratchFolder folder;
    // The file as this program writes it, and the same contents laid out otherwise.
    for (const std::string& file :
         {expected, contents.dump(), contents.dump(3), "\xEF\xBB\xBF " + contents.dump(1) + "\n"}) {
      writeWhole(folder / "data.json", file);
      const FileRead read = readStoreFile(folder / "data.json");
      ASSERT_EQ(read.state, FileState::loaded);
      EXPECT_EQ(formatStoreText(read.contents), expected) << file;
    }
    StoreContents fromTexts;
    for (const auto& [key, value] : contents.items()) {
      fromTexts.emplace(key, std::make_shared<const StoredValue>(storedValueOfText(value.dump()).value));
    }
    EXPECT_EQ(formatStoreText(fromTexts), expected);
  }
}

// The largest member takes the file's buffer: it must still lose to a later
// member of the same name, and win over an earlier one.
TEST(StoredText, RepeatedTopLevelKeysKeepTheLaterValue) {
  const std::string large = treeValueText(Json::array({std::string(1000, 'x'), 1, 2}));
  struct Case {
    std::string file;
    Json contents;
  };
  const Case cases[] = {
      {"{\"x\": " + large + ", \"x\": 2}", Json{{"x", 2}}},
      {"{\"x\": 2, \"x\": " + large + "}", Json{{"x", Json::parse(large)}}},
      {"{\"a\": 1, \"x\": " + large + ", \"b\": 3, \"a\": 4}", Json{{"a", 4}, {"b", 3}, {"x", Json::parse(large)}}},
      {"{\n  \"x\": " + large + "\n}", Json{{"x", Json::parse(large)}}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    writeWhole(folder / "data.json", c.file);
    const FileRead read = readStoreFile(folder / "data.json");
    ASSERT_EQ(read.state, FileState::loaded);
    Json seen = Json::object();
    for (const auto& [key, value] : read.contents) seen[key] = parsedValue(*value);
    EXPECT_EQ(seen, c.contents) << c.file;
    EXPECT_EQ(formatStoreText(read.contents), treeFileText(c.contents));
  }
}

// A text is kept as it is exactly when the writer would write it so: any
// difference in layout, order, escapes or number form is written again.
TEST(StoredText, OnlyTheWritersOwnTextIsKeptAsItIs) {
  struct Case {
    std::string text;
    int level;
    bool kept;
  };
  const Case cases[] = {
      {"[\n  1\n]", 0, true},
      {"[\n  1\n]", 1, false},
      {"[\n    1,\n    [\n      2\n    ]\n  ]", 1, true},
      {"[\n    1,\n    [\n      2\n    ]\n   ]", 1, false},
      {"[\n    1 ,\n    2\n  ]", 1, false},
      {"[ ]", 1, false},
      {"[1]", 1, false},
      {"{\"a\": 1}", 1, false},
      {"{\n    \"a\": 1,\n    \"b\": 2\n  }", 1, true},
      {"{\n    \"b\": 1,\n    \"a\": 2\n  }", 1, false},
      {"{\n    \"a\": 1,\n    \"a\": 2\n  }", 1, false},
      {"{\n    \"a\":1\n  }", 1, false},
      {"{\n    \"\\\"\": 1,\n    \"A\": 2\n  }", 1, true},  // in the order of the names, not of their escapes
      {"{\n    \"A\": 1,\n    \"\\\"\": 2\n  }", 1, false},
      {"{\n    \"Z\": 1,\n    \"a\": 2,\n    \"\xC3\x89\": 3\n  }", 1, true},
      {"\"plain é ✓ \x7f\"", 1, true},
      {"\"\\\" \\\\ \\b \\f \\n \\r \\t \\u0001 \\u001f\"", 1, true},
      {"\"\\/\"", 1, false},
      {"\"\\u0041\"", 1, false},
      {"\"\\u001F\"", 1, false},
      {"\"\\u0008\"", 1, false},
      {"\"\\u00e9\"", 1, false},
      {"\"\\ud83d\\ude00\"", 1, false},
      // A lone surrogate is written as its escape, in lower case.
      {"\"\\ud83d\"", 1, true},
      {"\"a\\ude00\\ud83d\\ud83d\"", 1, true},
      {"\"\\uD83D\"", 1, false},
      {"\"\\ud?e0\"", 1, false},  // not an escape at all: '?' lies between '8' and 'b'
      {"true", 1, true},
      {"null", 1, true},
      {"0", 1, true},
      {"-0", 1, false},
      {"-7", 1, true},
      {"1.0", 1, false},
      {"1E2", 1, false},
      {"1.5", 1, true},
      {"2.50", 1, false},
      {"1e-7", 1, true},
      {"1e-07", 1, false},
      {"1e+21", 1, true},
      {"1e21", 1, false},
      {"0.1", 1, true},
      {"123456789012345678", 1, true},
      {"18446744073709551615", 1, true},
      {"18446744073709551616", 1, false},
      {"-9223372036854775808", 1, true},
      {"100000000000000000000", 1, true},
      {"1 ", 1, false},
      {" 1", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isFileText(c.text, c.level), c.kept);
    std::string written;
    appendJsonText(written, parseAcceptingLoneSurrogates(c.text), c.level);
    EXPECT_EQ(written == c.text, c.kept) << "the table itself: " << written;
  }
}

TEST(StoredText, TextsThatAreNotJsonOrTooDeepAreRefused) {
  auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* what;
    std::string text;
    TextFault fault;
  };
  const Case cases[] = {
      {"empty", "", TextFault::notJson},
      {"cut short", "[1,", TextFault::notJson},
      {"two values", "1 2", TextFault::notJson},
      {"not UTF-8", "\"\xFF\"", TextFault::notJson},
      {"a cut escape", "\"\\ud8\"", TextFault::notJson},
      {"a NUL after the value", std::string("[1]\0[", 5), TextFault::notJson},
      {"a lone surrogate", "\"\\ud800\"", TextFault::none},
      {"a lone surrogate one past the depth", std::string(511, '[') + "[\"\\ud800\"]" + std::string(511, ']'),
       TextFault::tooDeep},
      {"deep and cut short: not JSON first", std::string(600, '['), TextFault::notJson},
      {"one past the depth", arrays(512), TextFault::tooDeep},
      {"far past the depth", arrays(100'000), TextFault::tooDeep},
      {"at the depth", arrays(511), TextFault::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storedValueOfText(c.text).fault, c.fault) << c.what;
  }
}

}  // namespace
}  // namespace quorvale::store
