/*
 * Walks a parsed Json tree by recursion, one pattern step per level, and appends the answer to a
 * string. treeTextWithout copies the value and leaves out the members that the last step takes;
 * treeMatchesText lists those values with the steps that led to them. Both rely on stepTakes to
 * choose members, and patternText only names a pattern in messages.
 */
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

inline bool stepTakes(const PathStep& step, const std::string& member) {
  if (step.kind == PathStep::Kind::any) return true;
  for (const std::string& name : step.names) {
    if (name == member) return true;
  }
  return false;
}

// Needs level below pattern.size(); treeTextWithout handles the empty pattern before coming here.
inline void appendWithout(std::string& out, const Json& value, const PathPattern& pattern, std::size_t level) {
  const PathStep& step = pattern[level];
  const bool last = level + 1 == pattern.size();
  // A last "*" does not enter an array, which is then copied whole: elements are never removed,
  // only object members.
  if (value.is_array() && step.kind == PathStep::Kind::any && !last) {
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
  // Tracks members written, not visited: {"a":1,"b":2} without "a" must give {"b":2}, with no
  // leading comma.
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

// first and steps are shared by the whole walk. Each branch removes the step it pushed, so
// siblings start from the same prefix.
inline void appendMatches(std::string& out, bool& first, const Json& value, const PathPattern& pattern,
                          std::size_t level, Json& steps) {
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
  const PathStep& step = pattern[level];
  // A single name is followed without being recorded in steps, unlike a list holding that one
  // name.
  if (step.kind == PathStep::Kind::name) {
    if (!value.is_object()) return;
    const auto it = value.find(step.names.front());
    if (it != value.end()) appendMatches(out, first, *it, pattern, level + 1, steps);
    return;
  }
  if (value.is_array() && step.kind == PathStep::Kind::any) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      steps.push_back(index);
      appendMatches(out, first, value[index], pattern, level + 1, steps);
      steps.erase(steps.size() - 1);
    }
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (!stepTakes(step, name)) continue;
      steps.push_back(name);
      appendMatches(out, first, member, pattern, level + 1, steps);
      steps.erase(steps.size() - 1);
    }
  }
}

}  // namespace tree

// The pattern as the page writes it, for messages.
inline std::string patternText(const PathPattern& pattern) {
  // Starts as an array because a default Json is null, and an empty pattern would print as such.
  Json steps = Json::array();
  for (const PathStep& step : pattern) {
    if (step.kind == PathStep::Kind::any) {
      steps.push_back(anyStep);
    } else if (step.kind == PathStep::Kind::name) {
      steps.push_back(step.names.front());
    } else {
      steps.push_back(step.names);
    }
  }
  return steps.dump();
}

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
  // Has to be an array from the start: the pattern ["x"] on {"x":1} records no step and must give
  // [[[],1]], not a null.
  Json steps = Json::array();
  tree::appendMatches(out, first, value, pattern, 0, steps);
  out += ']';
  return out;
}

}  // namespace quorvale::store::testing
