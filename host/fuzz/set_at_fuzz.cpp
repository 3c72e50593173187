// Values put at paths inside a stored value's file text (`set_at`), compared
// with the same values set in a tree of the whole value and the tree written
// again: the same text, or the same refusal (paths that overlap, a path that
// leads to no value).
//
// Input: one byte per path choice (the first says how many paths, up to
// three), a zero byte, then the value's JSON text.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/json_text.h"
#include "store/store_file.h"
#include "store/value_splice.h"
#include "store/value_text.h"
// After the store's headers: it uses their names.
#include "../tests/store/tree_splice.h"

using namespace quorvale;
using namespace quorvale::fuzz;
using store::SpliceFault;
using store::SpliceStep;
using store::ValueChange;
using store::testing::pointerOf;

namespace {

// The values put in place: the shapes of a record, and the corners of the writer.
const std::vector<Json>& newValues() {
  static const std::vector<Json> all = {
      Json::parse(R"({"id": 12, "label": "Vase é", "attributes": {"b": [1, 2.5e-7], "a": null}, "done": true})"),
      nullptr,
      "",
      Json::array(),
      Json::object(),
      -0.0,
      Json::parse(R"([[{"\u0001": "\"\\"}]])"),
  };
  return all;
}

// A path walked down the tree, each step chosen by the next byte: an existing
// element or member, or (when the byte says so) one past the end or missing.
std::vector<SpliceStep> walkedPath(const Json& root, const std::uint8_t*& choice, const std::uint8_t* end) {
  std::vector<SpliceStep> path;
  const Json* at = &root;
  while (choice < end) {
    const unsigned byte = *choice++;
    if (byte % 5 == 0 && !path.empty()) break;  // stop here
    if (at->is_array()) {
      const std::size_t index = byte % 7 == 6 ? at->size() : (at->empty() ? 0 : byte % at->size());
      path.emplace_back(index);
      if (index >= at->size()) break;
      at = &(*at)[index];
    } else if (at->is_object()) {
      if (byte % 7 == 6 || at->empty()) {
        path.emplace_back(std::string("absent"));
        break;
      }
      auto member = at->begin();
      std::advance(member, static_cast<long>(byte % at->size()));
      path.emplace_back(member.key());
      at = &member.value();
    } else {
      path.emplace_back(std::size_t{0});  // into a scalar
      break;
    }
  }
  if (path.empty()) path.emplace_back(std::size_t{0});
  return path;
}

bool leadsTo(const Json& root, const std::vector<SpliceStep>& path) {
  const Json* at = &root;
  for (const auto& step : path) {
    if (const auto* index = std::get_if<std::size_t>(&step)) {
      if (!at->is_array() || *index >= at->size()) return false;
      at = &(*at)[*index];
    } else {
      const auto& name = std::get<std::string>(step);
      if (!at->is_object() || !at->contains(name)) return false;
      at = &(*at)[name];
    }
  }
  return true;
}

bool startsWith(const std::vector<SpliceStep>& path, const std::vector<SpliceStep>& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  if (zero == nullptr || zero == data) return 0;
  const std::string text(reinterpret_cast<const char*>(zero + 1), size - static_cast<std::size_t>(zero + 1 - data));
  const Json value = referenceValue(text);
  // The tree reference writes lone surrogates as replacement characters: only texts without any.
  if (value.is_discarded() || depthOf(value) + 8 >= store::kMaxFileDepth || shieldLoneSurrogates(text)) return 0;

  const std::uint8_t* choice = data;
  const std::size_t count = 1 + data[0] % 3;
  ++choice;
  std::vector<ValueChange> changes;
  for (std::size_t n = 0; n < count; ++n) {
    auto path = walkedPath(value, choice, zero);
    const std::size_t pick = choice < zero ? *choice++ : n;
    changes.push_back({std::move(path), newValues()[pick % newValues().size()]});
  }

  std::string fileText;
  store::appendJsonText(fileText, value, store::kMemberLevel);
  const store::SplicedText spliced = store::splicedFileText(fileText, changes);

  bool overlapping = false;
  for (std::size_t a = 0; a < changes.size(); ++a) {
    for (std::size_t b = a + 1; b < changes.size(); ++b) {
      overlapping =
          overlapping || startsWith(changes[a].path, changes[b].path) || startsWith(changes[b].path, changes[a].path);
    }
  }
  if (overlapping) {
    check(spliced.fault == SpliceFault::nestedPaths, "overlapping paths not refused as such", text);
    return 0;
  }
  bool found = true;
  for (const auto& change : changes) found = found && leadsTo(value, change.path);
  if (!found) {
    check(spliced.fault == SpliceFault::noSuchPath, "a path to no value not refused as such", text);
    return 0;
  }
  check(spliced.fault == SpliceFault::none, "paths to values refused", text);
  Json changed = value;
  for (const auto& change : changes) changed[pointerOf(change.path)] = change.value;
  std::string expected;
  store::appendJsonText(expected, changed, store::kMemberLevel);
  check(spliced.text == expected, "a text other than the whole value's written again", spliced.text);
  check(store::isFileText(spliced.text, store::kMemberLevel), "a text that is not the writer's own", spliced.text);
  return 0;
}
