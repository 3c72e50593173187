#pragma once
// The reading of parts of a value as it was done on a tree of the value: the
// reference the text-based reading (store/value_paths.h) must answer like.

#include <cstddef>
#include <string>

#include "store/value_paths.h"

namespace quorvale::store::testing {

namespace tree {


// As every answer of the call bridge is written: compact, invalid UTF-8 replaced.
inline void appendText(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline bool stepTakes(const std::string& step, const std::string& member) { return step == anyStep || step == member; }

inline void appendWithout(std::string& out, const Json& value, const PathPattern& pattern, std::size_t level) {
  const std::string& step = pattern[level];
  const bool last = level + 1 == pattern.size();
  if (value.is_array() && step == anyStep && !last) {
    out += '[';
    bool first = true;
    for (const Json& element : value) {
      if (!first) out += ',';
      first = false;
      appendWithout(out, element, pattern, level + 1);
    }
    out += ']';
    return;
  }
  if (!value.is_object()) return appendText(out, value);
  out += '{';
  bool first = true;
  for (const auto& [name, member] : value.items()) {
    if (last && stepTakes(step, name)) continue;
    if (!first) out += ',';
    first = false;
    appendText(out, Json(name));
    out += ':';
    if (!last && stepTakes(step, name)) {
      appendWithout(out, member, pattern, level + 1);
    } else {
      appendText(out, member);
    }
  }
  out += '}';
}

inline void appendMatches(std::string& out, bool& first, const Json& value, const PathPattern& pattern, std::size_t level,
                   Json& steps) {
  if (level == pattern.size()) {
    if (!first) out += ',';
    first = false;
    out += '[';
    appendText(out, steps);
    out += ',';
    appendText(out, value);
    out += ']';
    return;
  }
  const std::string& step = pattern[level];
  if (step != anyStep) {
    if (!value.is_object()) return;
    const auto it = value.find(step);
    if (it != value.end()) appendMatches(out, first, *it, pattern, level + 1, steps);
    return;
  }
  if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      steps.push_back(index);
      appendMatches(out, first, value[index], pattern, level + 1, steps);
      steps.erase(steps.size() - 1);
    }
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      steps.push_back(name);
      appendMatches(out, first, member, pattern, level + 1, steps);
      steps.erase(steps.size() - 1);
    }
  }
}

}  // namespace tree

inline std::string treeTextWithout(const Json& value, const PathPattern& pattern) {
  std::string out;
  if (pattern.empty()) {
    tree::appendText(out, value);
  } else {
    tree::appendWithout(out, value, pattern, 0);
  }
  return out;
}

inline std::string treeMatchesText(const Json& value, const PathPattern& pattern) {
  std::string out = "[";
  bool first = true;
  Json steps = Json::array();
  tree::appendMatches(out, first, value, pattern, 0, steps);
  out += ']';
  return out;
}

}  // namespace quorvale::store::testing
