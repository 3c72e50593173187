#pragma once
// Shared by the fuzz targets: the reference readings they compare with, and
// the one way a target reports a disagreement (an abort libFuzzer records
// with its input).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/lone_surrogates.h"

namespace quorvale::fuzz {

using Json = nlohmann::json;

[[noreturn]] inline void disagree(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "disagreement: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) disagree(what, detail);
}

// Nesting of arrays and objects, counted on the tree.
inline int depthOf(const Json& value) {
  int deepest = 0;
  std::vector<std::pair<const Json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    deepest = std::max(deepest, level + 1);
    for (const Json& child : *current) pending.emplace_back(&child, level + 1);
  }
  return deepest;
}

// The reference reading of a JSON text: a whole tree by nlohmann's parser,
// lone surrogate escapes accepted, a NUL byte anywhere refused (the parser
// would stop there) and so is a byte-order mark (it would skip it).
inline Json referenceValue(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF"))
    return Json(Json::value_t::discarded);
  return parseAcceptingLoneSurrogates(text);
}

}  // namespace quorvale::fuzz
