#pragma once
// The name every atomic write's temporary file starts with: hidden, beside
// the target, so that a stale one can be found again and removed.

#include <filesystem>
#include <string>

#include "lib/utf8_path.h"

namespace quorvale::store {

inline std::string temporaryPrefix(const std::filesystem::path& path) {
  return "." + utf8Text(path.filename()) + ".tmp-";
}

}  // namespace quorvale::store
