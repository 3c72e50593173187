#pragma once
// Shared by the fuzz targets: the reference readings they compare with, and
// the one way a target reports a disagreement (an abort libFuzzer records
// with its input).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

// A folder of the process's own for the files a target writes, removed when
// the run ends (libFuzzer ends with exit(); after a finding it stays, with the input).
class ScratchFolder {
 public:
  ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("quorvale-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Made on first use; statics made after it are gone before it.
inline const std::filesystem::path& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path();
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
