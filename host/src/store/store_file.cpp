#include "store/store_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quorvale::store {
namespace {


std::string utcStamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// A scan of the brackets outside strings; much cheaper than a depth check
// inside the parser, and the text is checked for validity by the parser.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

// Deeper than any store value the page builds; refusing deeper values keeps
// the recursive copy and serialisation of a value within a thread's stack.
bool fitsInStoreFile(const Json& value) {
  // Each entry: a value and the level it takes in the file when it is an
  // array or an object (the top object is level 1, a member's value level 2).
  std::vector<std::pair<const Json*, int>> pending{{&value, 2}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    if (!current->is_structured()) continue;
    if (level > kMaxFileDepth) return false;
    for (const Json& child : *current) pending.emplace_back(&child, level + 1);
  }
  return true;
}

FileRead readStoreFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return {FileState::missing, {}};

  // Only a regular file is read: a folder fails, and a pipe could block.
  if (!std::filesystem::is_regular_file(status)) return {FileState::unusable, {}};
  std::string text;
  try {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return {FileState::unusable, {}};
    stream.exceptions(std::ios::badbit);
    text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {FileState::unusable, {}};
  }

  if (nestsDeeperThan(text, kMaxFileDepth)) return {FileState::unusable, {}};
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return {FileState::unusable, {}};

  FileRead result{FileState::loaded, {}};
  // The parser already let a repeated member's later value win.
  for (auto& [key, value] : parsed.get_ref<Json::object_t&>()) {
    result.contents.emplace(key, std::make_shared<const Json>(std::move(value)));
  }
  return result;
}

std::filesystem::path keepAside(const std::filesystem::path& path,
                                std::chrono::system_clock::time_point now) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::status(path, error))) return {};
  const std::string base = path.filename().string() + ".corrupt-" + utcStamp(now);
  std::filesystem::path target = path.parent_path() / base;
  for (int attempt = 2; std::filesystem::exists(std::filesystem::symlink_status(target)); ++attempt) {
    target = path.parent_path() / (base + "-" + std::to_string(attempt));
  }
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    if (errno == ENOENT) return {};
    throw std::system_error(errno, std::generic_category(), "rename");
  }
  return target;
}

}  // namespace quorvale::store
