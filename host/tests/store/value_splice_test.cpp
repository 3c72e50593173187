// Values put deep inside a stored value: the text is the one the whole value,
// changed as a tree and written again, would give; paths that lead nowhere
// change nothing.

#include "store/value_splice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/json_text.h"
#include "store/store_file.h"
#include "tree_splice.h"

namespace quorvale::store {
namespace {

using testing::pointerOf;

std::string fileTextOf(const Json& value) {
  std::string out;
  appendJsonText(out, value, kMemberLevel);
  return out;
}

const Json kCampaigns = Json::parse(R"([
  {"id": 1, "label": "Réserve A", "fiches": [{"id": 10, "label": "Vase", "attributes": {"etat": ["bon"]}},
                                             {"id": 11, "label": "Lampe \"à huile\"", "done": false}]},
  {"id": 2, "label": "Réserve B", "fiches": [], "empty": {}},
  {"id": 3, "fiches": [{"id": 12}, {"id": 13, "related": {"objects": [{"id": 5, "label": "x"}]}}, {"id": 14}]}
])");

TEST(ValueSplice, GivesTheTextOfTheWholeValueChanged) {
  struct Case {
    const char* name;
    std::vector<ValueChange> changes;
  };
  const Json record =
      Json::parse(R"({"id": 11, "label": "Lampe", "done": true, "attributes": {"b": [1, 2.5], "a": null}})");
  const std::vector<Case> cases = {
      {"one record", {{{0u, "fiches", 1u}, record}}},
      {"records of several campaigns, given out of order",
       {{{2u, "fiches", 2u}, Json::parse(R"({"id": 14, "done": true})")}, {{0u, "fiches", 0u}, record}}},
      {"a record nested deep", {{{2u, "fiches", 1u, "related", "objects", 0u}, Json::parse(R"({"id": 6})")}}},
      {"a campaign's member", {{{1u, "label"}, "Réserve B — étage"}}},
      {"a scalar for a structure", {{{1u, "empty"}, 3}}},
      {"a structure for a scalar", {{{0u, "id"}, Json::parse(R"([{"z": 1, "a": [[]]}])")}}},
      {"an empty array and object", {{{0u, "fiches"}, Json::array()}, {{2u, "fiches", 0u}, Json::object()}}},
      {"a whole campaign", {{{1u}, Json::parse(R"({"id": 2, "fiches": [{"id": 20}]})")}}},
      {"the last element", {{{2u}, nullptr}}},
  };
  const std::string text = fileTextOf(kCampaigns);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = kCampaigns;
    for (const auto& change : c.changes) changed[pointerOf(change.path)] = change.value;
    const SplicedText spliced = splicedFileText(text, c.changes);
    ASSERT_EQ(spliced.fault, SpliceFault::none);
    EXPECT_EQ(spliced.text, fileTextOf(changed));
  }
}

TEST(ValueSplice, RefusesPathsThatLeadNowhereOrOverlap) {
  struct Case {
    const char* name;
    std::vector<ValueChange> changes;
    SpliceFault fault;
  };
  const std::vector<Case> cases = {
      {"an index past the end", {{{3u}, 1}}, SpliceFault::noSuchPath},
      {"a record past the end", {{{0u, "fiches", 2u}, 1}}, SpliceFault::noSuchPath},
      {"a missing member", {{{0u, "fichez", 0u}, 1}}, SpliceFault::noSuchPath},
      {"a name for an array", {{{"fiches"}, 1}}, SpliceFault::noSuchPath},
      {"an index for an object", {{{0u, 0u}, 1}}, SpliceFault::noSuchPath},
      {"into a scalar", {{{0u, "id", 0u}, 1}}, SpliceFault::noSuchPath},
      {"one found, one not", {{{0u, "label"}, "x"}, {{9u, "label"}, "y"}}, SpliceFault::noSuchPath},
      {"the same path twice", {{{0u, "label"}, "x"}, {{0u, "label"}, "y"}}, SpliceFault::nestedPaths},
      {"a path inside another's value", {{{0u}, 1}, {{0u, "label"}, "y"}}, SpliceFault::nestedPaths},
      {"an empty path", {{{}, 1}}, SpliceFault::nestedPaths},
  };
  const std::string text = fileTextOf(kCampaigns);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splicedFileText(text, c.changes).fault, c.fault);
  }
}

TEST(ValueSplice, RefusesAValueTheFileCouldNotNestSoDeep) {
  Json deep = Json::array();
  for (int level = 0; level < kMaxFileDepth - 4; ++level) deep = Json::array({deep});
  const std::string text = fileTextOf(kCampaigns);
  // Placed at the top it would fit; three steps down it would not.
  EXPECT_EQ(splicedFileText(text, {{{1u}, deep}}).fault, SpliceFault::none);
  EXPECT_EQ(splicedFileText(text, {{{2u, "fiches", 0u}, deep}}).fault, SpliceFault::tooDeep);
}

}  // namespace
}  // namespace quorvale::store
