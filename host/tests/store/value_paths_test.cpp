// Parts of a value read from its file text answer as they did when read from
// a tree of the value (tree_value_paths.h), for a table of values and patterns.

#include "store/value_paths.h"

#include <gtest/gtest.h>

#include "store/value_text.h"
#include "tree_value_paths.h"

namespace quorvale::store {
namespace {

bool holdsFloat(const Json& value) {
  if (value.is_number_float()) return true;
  if (!value.is_structured()) return false;
  for (const Json& child : value) {
    if (holdsFloat(child)) return true;
  }
  return false;
}

TEST(ValuePaths, TextAnswersAsTheTreeDid) {
  const char* values[] = {
      R"([{"id": 1, "fiches": [{"id": 10, "object": {"thumb": "é"}}, {"id": 11}, {"id": 12, "object": null}]},
          {"id": 2, "fiches": []}, {"id": 3, "fiches": "pas une liste"},
          {"id": 4, "fiches": [{"id": 40, "object": {"media": [1, [2, {}]]}}]}])",
      R"({"a": {"x": 1, "y": 2}, "b": 3, "a\"b": {"x": [true]}, "é": {"x": "]}[{\\\""}, "x\\y": [[], {}]})",
      R"([[{"x": 1}, {"x": "\"x\""}], [], [[{"x": {"x": 2}}]], "x", 1.5, null])",
      R"({"": {"": ""}, "*": {"x": 1e-7}, "object": {"object": {"object": 0.1}}})",
      R"("scalar")",
      R"(42)",
      R"([])",
      R"({})",
  };
  const PathPattern patterns[] = {
      {"*"},
      {"x"},
      {"*", "x"},
      {"*", "*"},
      {"*", "*", "x"},
      {"*", "fiches", "*", "object"},
      {"a\"b"},
      {"a\"b", "x"},
      {"é", "x"},
      {"x\\y", "*"},
      {""},
      {"", ""},
      {"*", "object"},
      {"object", "object"},
      {"missing"},
      {"*", "*", "*", "*", "*", "*"},
      // Steps naming several members: recorded in the steps, nothing on an array.
      {namesStep({"x"})},
      {namesStep({"a", "b"})},
      {namesStep({"b", "a", "b"})},
      {namesStep({"*"})},
      {namesStep({"*", "object"}), namesStep({"x", "object"})},
      {namesStep({"a", "a\"b", "missing"}), "x"},
      {namesStep({"x\\y", "é"}), "*"},
      {"*", namesStep({"x"})},
      {"*", namesStep({"x", "y"})},
      {"*", namesStep({"fiches"}), "*", "object"},
      {"*", "fiches", "*", namesStep({"object", "id"})},
      {"*", "fiches", namesStep({"object"})},
      {namesStep({"missing"})},
      {namesStep({""}), namesStep({""})},
  };
  for (const char* text : values) {
    const std::string fileText = storedValueOfText(text).value.fileText;
    // The tree the value had once read back from the file.
    const Json tree = Json::parse(fileText);
    // Floats are written by the tree's writer in another form ("1e-07"); the
    // page reads the same number from both.
    const bool sameBytes = !holdsFloat(tree);
    for (const PathPattern& pattern : patterns) {
      SCOPED_TRACE(std::string(text) + " × " + testing::patternText(pattern));
      const std::string without = jsonTextWithout(fileText, pattern);
      const std::string treeWithout = testing::treeTextWithout(tree, pattern);
      const std::string matches = matchesJsonText(fileText, pattern);
      const std::string treeMatches = testing::treeMatchesText(tree, pattern);
      EXPECT_EQ(Json::parse(without), Json::parse(treeWithout)) << without;
      EXPECT_EQ(Json::parse(matches), Json::parse(treeMatches)) << matches;
      if (sameBytes) {
        EXPECT_EQ(without, treeWithout);
        EXPECT_EQ(matches, treeMatches);
      }
    }
    const std::string whole = jsonTextWithout(fileText, {});
    EXPECT_EQ(Json::parse(whole), tree) << "no pattern: the whole value";
    if (sameBytes) {
      EXPECT_EQ(whole, tree.dump());
    }
  }
}

}  // namespace
}  // namespace quorvale::store
