#include "store/store_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lib/large_buffer.h"
#include "lib/lone_surrogates.h"
#include "lib/utf8_path.h"
#include "store/json_scan.h"
#include "store/json_text.h"
#include "store/value_text.h"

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

// The members of the top object, in the file's order: each name decoded and
// its value's text. Only the layout between them is checked here; each text
// is checked when it is kept (storedValueOfFileText), so that the file is
// read as valid JSON without a pass of a parser over the whole of it.
struct FileMember {
  std::string name;
  std::string_view text;
};

bool splitStoreFile(std::string_view whole, std::vector<FileMember>& members) {
  std::size_t at = skipSpace(whole, 0);
  if (at >= whole.size() || whole[at] != '{') return false;
  at = skipSpace(whole, at + 1);
  if (at < whole.size() && whole[at] == '}') {
    ++at;
  } else {
    for (;;) {
      if (at >= whole.size() || whole[at] != '"') return false;
      const std::size_t nameEnd = stringEnd(whole, at);
      const std::string_view nameToken = whole.substr(at, nameEnd - at);
      std::string name;
      if (isFileText(nameToken, kMemberLevel)) {
        name = decodedString(nameToken);
      } else {
        const Json parsed = parseAcceptingLoneSurrogates(nameToken);
        if (!parsed.is_string()) return false;
        name = parsed.get<std::string>();
      }
      at = skipSpace(whole, nameEnd);
      if (at >= whole.size() || whole[at] != ':') return false;
      at = skipSpace(whole, at + 1);
      if (at >= whole.size()) return false;
      const std::size_t valueStop = valueEnd(whole, at);
      members.push_back({std::move(name), whole.substr(at, valueStop - at)});
      at = skipSpace(whole, valueStop);
      if (at >= whole.size()) return false;
      if (whole[at] == '}') {
        ++at;
        break;
      }
      if (whole[at] != ',') return false;
      at = skipSpace(whole, at + 1);
    }
  }
  return skipSpace(whole, at) == whole.size();
}

}  // namespace

// Deeper than any store value the page builds; refusing deeper values keeps
// the recursive copy and serialisation of a value within a thread's stack.
bool fitsInStoreFile(const Json& value) { return fitsInStoreFileAt(value, 2); }

bool fitsInStoreFileAt(const Json& value, int level) {
  // Each entry: a value and the level it takes in the file when it is an
  // array or an object (the top object is level 1, a member's value level 2).
  std::vector<std::pair<const Json*, int>> pending{{&value, level}};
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
    // Sized once from the file's length: no growth by doubling of a large text.
    const auto size = std::filesystem::file_size(path, error);
    if (!error) {
      reserveLarge(text, static_cast<std::size_t>(size));
      text.resize(static_cast<std::size_t>(size));
      stream.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<std::size_t>(stream.gcount()));
    }
    if (stream) text.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return {FileState::unusable, {}};
  }

  // A byte-order mark is accepted at the start of the file only. A NUL byte
  // is never JSON, but ends the parser's input early: the rest of the file
  // would be lost at the next save instead of kept aside.
  const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (text.find('\0') != std::string::npos) return {FileState::unusable, {}};
  if (nestsDeeperThan(text, kMaxFileDepth)) return {FileState::unusable, {}};
  // No tree of the file: its top object is split into its members' texts,
  // which are checked as they are kept (splitStoreFile).
  std::vector<FileMember> members;
  if (!splitStoreFile(std::string_view(text).substr(start), members)) return {FileState::unusable, {}};
  // The largest member already in its file form (a museum's cache is almost
  // the whole file) takes the file's own buffer instead of a copy, so that
  // the read needs the file's size once, not twice.
  std::size_t largest = members.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (largest == members.size() || members[i].text.size() > members[largest].text.size()) largest = i;
  }
  // Not when a later member of the same name replaces it.
  const bool takeBuffer = largest < members.size() && members[largest].text.size() >= text.size() / 4 * 3 &&
                          std::none_of(members.begin() + static_cast<std::ptrdiff_t>(largest) + 1, members.end(),
                                       [&](const FileMember& other) { return other.name == members[largest].name; }) &&
                          isFileText(members[largest].text, kMemberLevel);

  FileRead result{FileState::loaded, {}};
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (takeBuffer && i == largest) continue;
    auto stored = storedValueOfFileText(members[i].text);
    if (!stored) return {FileState::unusable, {}};
    // A repeated member: the later one wins, as a parser building a tree does.
    result.contents.insert_or_assign(std::move(members[i].name),
                                     std::make_shared<const StoredValue>(std::move(*stored)));
  }
  if (takeBuffer) {
    FileMember& member = members[largest];
    const std::size_t from = static_cast<std::size_t>(member.text.data() - text.data());
    const std::size_t to = from + member.text.size();
    text.erase(to);
    text.erase(0, from);
    result.contents.insert_or_assign(std::move(member.name),
                                     std::make_shared<const StoredValue>(StoredValue{std::move(text)}));
  }
  return result;
}

std::filesystem::path keepAside(const std::filesystem::path& path, std::chrono::system_clock::time_point now) {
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
