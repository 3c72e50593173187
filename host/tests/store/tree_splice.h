#pragma once
// The reference for values put at paths: the same paths as pointers into a
// tree of the whole value (shared by the tests and the fuzz target).

#include <string>
#include <vector>

#include "store/value_splice.h"

namespace quorvale::store::testing {

inline Json::json_pointer pointerOf(const std::vector<SpliceStep>& path) {
  Json::json_pointer pointer;
  for (const auto& step : path) {
    if (const auto* index = std::get_if<std::size_t>(&step)) {
      pointer /= *index;
    } else {
      pointer /= std::get<std::string>(step);
    }
  }
  return pointer;
}

}  // namespace quorvale::store::testing
