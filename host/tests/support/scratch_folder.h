#pragma once
// What the host's test programs share: a folder of their own under the
// system's temporary folder, removed with everything in it, and whole-file reads.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "lib/utf8_path.h"

namespace quorvale::testing {

class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "quorvale-test") {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 text, on every system.
  std::filesystem::path operator/(const std::string& name) const { return path_ / pathFromUtf8(name); }

 private:
  std::filesystem::path path_;
};

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace quorvale::testing
