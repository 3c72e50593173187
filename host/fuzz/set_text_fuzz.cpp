// A value's JSON text sent through `set_text` (cut into parts as the page
// sends it), compared with one tree of the whole text: both must agree on
// whether the text is refused and on the value; the value's parts read from
// its text (`get` with `without`, `get_matches`) must answer as the same
// reading done on the tree.
//
// Input: one byte choosing the cuts and the pattern, then the text.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/store_file.h"
#include "store/json_text.h"
#include "store/store_registry.h"
#include "store/value_paths.h"
#include "store/value_text.h"
// After the store's headers: it uses their names.
#include "../tests/store/tree_value_paths.h"

using namespace quorvale;
using namespace quorvale::fuzz;
using store::PathPattern;

namespace {

// Shapes of the page's own patterns, and the corners of the path rules.
const std::vector<PathPattern>& patterns() {
  static const std::vector<PathPattern> all = {
      {"*", "fiches", "*", store::namesStep({"attributes", "related", "editAttributes", "object"})},
      {"*", "fiches", "*", "attributes", store::namesStep({"a", "b"})},
      {"*", "*"},
      {"*"},
      {"a"},
      {store::namesStep({"*", "a"}), "*"},
      {"a", "b", "c"},
      {"*", store::namesStep({"\xEF\xB7\x90", "a"})},
  };
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // One store for the run; its delayed save never comes. Its folder outlives it.
  static const std::filesystem::path& folder = scratchFolder();
  static store::StoreRegistry registry(store::StoreOptions{
      .saveDelay = std::chrono::hours(24 * 365), .clock = std::make_shared<store::SteadyClock>(), .afterWrite = {}});
  static const store::Rid rid = registry.load(folder / "set-text.json");
  registry.remove(rid, "k");

  // One to four parts, cut at places taken from the choice.
  const std::size_t parts = 1 + (choice & 3);
  bool refused = false;
  std::size_t from = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    const bool last = part + 1 == parts;
    const std::size_t to =
        last ? text.size() : from + (text.size() - from) / (parts - part) / (1 + ((choice >> 4) & 1));
    try {
      registry.setText(rid, "k", part, std::string_view(text).substr(from, to - from),
                       last ? store::TextPart::last : store::TextPart::more);
    } catch (const std::exception&) {
      refused = true;
    }
    from = to;
  }

  // Like the parser, set_text skips a byte-order mark at the start of the text.
  const Json reference = referenceValue(std::string_view(text).substr(text.starts_with("\xEF\xBB\xBF") ? 3 : 0));
  const bool accepted = !reference.is_discarded() && depthOf(reference) < store::kMaxFileDepth;
  check(refused != accepted, accepted ? "a JSON text refused" : "a text that is not JSON accepted", text);
  if (!accepted) return 0;
  const auto value = registry.get(rid, "k");
  check(value != nullptr && store::parsedValue(*value) == reference, "the value read differently", text);
  check(store::isFileText(value->fileText, store::kMemberLevel), "stored text that is not the writer's own",
        value->fileText);

  // The tree reference writes lone surrogates as replacement characters: compared where there are none.
  if (shieldLoneSurrogates(text)) return 0;
  const PathPattern& pattern = patterns()[(choice >> 2) % patterns().size()];
  const auto asTree = [](const std::string& answer) { return Json::parse(answer, nullptr, false); };
  check(asTree(store::jsonTextWithout(value->fileText, pattern)) ==
            asTree(store::testing::treeTextWithout(reference, pattern)),
        "get without a pattern answers differently", text);
  check(asTree(store::matchesJsonText(value->fileText, pattern)) ==
            asTree(store::testing::treeMatchesText(reference, pattern)),
        "get_matches answers differently", text);
  return 0;
}
