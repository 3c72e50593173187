#include "store/value_splice.h"

#include <map>
#include <string>
#include <vector>

#include "store/json_scan.h"
#include "store/json_text.h"
#include "store/store_file.h"

namespace quorvale::store {
namespace {

// The paths as a tree: a node either replaces the value it reaches
// (`value`) or leads further, by index and by member name.
struct PathNode {
  const Json* value = nullptr;
  std::map<std::size_t, PathNode> elements;
  std::map<std::string, PathNode> members;

  bool leadsFurther() const { return !elements.empty() || !members.empty(); }
};

struct Replacement {
  std::size_t start;
  std::size_t end;
  const Json* value;
  int level;
};

// Adds a path to the tree; false when it meets another path's end or leads into one.
bool addPath(PathNode& root, const ValueChange& change) {
  PathNode* node = &root;
  for (const auto& step : change.path) {
    if (node->value) return false;
    if (const auto* index = std::get_if<std::size_t>(&step)) {
      node = &node->elements[*index];
    } else {
      node = &node->members[std::get<std::string>(step)];
    }
  }
  if (node->value || node->leadsFurther()) return false;
  node->value = &change.value;
  return true;
}

// Walks the value at text[at] (at file level `level`), noting the
// replacements its paths reach; answers where the value ends.
std::size_t walk(std::string_view text, std::size_t at, const PathNode& node, int level,
                 std::vector<Replacement>& found) {
  const auto reach = [&](const PathNode* child, std::size_t start) {
    if (child == nullptr) return valueEnd(text, start);
    if (child->value) {
      const std::size_t end = valueEnd(text, start);
      found.push_back({start, end, child->value, level + 1});
      return end;
    }
    return walk(text, start, *child, level + 1, found);
  };
  if (at < text.size() && text[at] == '[' && !node.elements.empty()) {
    std::size_t index = 0;
    return walkElements(text, at, [&](std::size_t start) {
      const auto child = node.elements.find(index++);
      return reach(child == node.elements.end() ? nullptr : &child->second, start);
    });
  }
  if (at < text.size() && text[at] == '{' && !node.members.empty()) {
    return walkMembers(text, at, [&](std::string_view name, std::size_t start) {
      for (const auto& [member, child] : node.members) {
        if (stringTokenIs(name, member)) return reach(&child, start);
      }
      return reach(nullptr, start);
    });
  }
  return valueEnd(text, at);
}

std::size_t countPaths(const PathNode& node) {
  std::size_t count = node.value ? 1 : 0;
  for (const auto& [index, child] : node.elements) count += countPaths(child);
  for (const auto& [name, child] : node.members) count += countPaths(child);
  return count;
}

}  // namespace

SplicedText splicedFileText(std::string_view text, const std::vector<ValueChange>& changes) {
  PathNode root;
  for (const auto& change : changes) {
    if (change.path.empty() || !addPath(root, change)) return {SpliceFault::nestedPaths, {}};
    if (!fitsInStoreFileAt(change.value, kMemberLevel + 1 + static_cast<int>(change.path.size()))) {
      return {SpliceFault::tooDeep, {}};
    }
  }
  std::vector<Replacement> found;
  walk(text, skipSpace(text, 0), root, kMemberLevel, found);
  if (found.size() != countPaths(root)) return {SpliceFault::noSuchPath, {}};

  // The new values' texts first, so that the whole is made in one allocation:
  // megabytes grown step by step cost more than the walk itself.
  std::vector<std::string> written(found.size());
  std::size_t size = text.size();
  for (std::size_t i = 0; i < found.size(); ++i) {
    appendJsonText(written[i], *found[i].value, found[i].level);
    size = size - (found[i].end - found[i].start) + written[i].size();
  }
  // The walk meets the replacements in the order of the text.
  SplicedText spliced;
  spliced.text.reserve(size);
  std::size_t copiedTo = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    spliced.text.append(text.substr(copiedTo, found[i].start - copiedTo));
    spliced.text.append(written[i]);
    copiedTo = found[i].end;
  }
  spliced.text.append(text.substr(copiedTo));
  return spliced;
}

}  // namespace quorvale::store
