#include "store/store_file.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/utf8_path.h"

namespace quorvale::store {
namespace {


// The calendar of <chrono>: the same on every system, no gmtime_r / gmtime_s.
std::string utcStamp(std::chrono::system_clock::time_point now) {
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(now - day));
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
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
  const std::string base = utf8Text(path.filename()) + ".corrupt-" + utcStamp(now);
  std::filesystem::path target = path.parent_path() / pathFromUtf8(base);
  for (int attempt = 2; std::filesystem::exists(std::filesystem::symlink_status(target)); ++attempt) {
    target = path.parent_path() / pathFromUtf8(base + "-" + std::to_string(attempt));
  }
  std::filesystem::rename(path, target, error);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) throw std::filesystem::filesystem_error("rename", path, target, error);
  return target;
}

}  // namespace quorvale::store
