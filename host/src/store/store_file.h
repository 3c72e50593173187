#pragma once
// Reading a store file, and keeping aside a file that could not be used so
// that the next save does not destroy it.

#include <chrono>
#include <filesystem>

#include "store/store_contents.h"

namespace quorvale::store {

enum class FileState {
  missing,   // no file: an empty store
  loaded,    // a JSON object: its members are the contents
  unusable,  // exists but unreadable, not JSON, not an object, or nested too deep
};

// The deepest nesting of arrays and objects that a store file may have (its
// top object counts as one level); deeper text is refused when read.
inline constexpr int kMaxFileDepth = 512;

// Whether `value`, stored under a key, keeps the file within kMaxFileDepth.
// Walks the value without recursion, whatever its depth.
bool fitsInStoreFile(const Json& value);
// The same for a value placed at `level` (a member's value is at level 2).
bool fitsInStoreFileAt(const Json& value, int level);

struct FileRead {
  FileState state = FileState::missing;
  StoreContents contents;
};

// Never throws for the file's own faults; they show as `unusable`.
FileRead readStoreFile(const std::filesystem::path& path);

// Renames `path` to "NAME.corrupt-<UTC time>" (with "-2", "-3"… when that
// name is taken) and answers the new path, or an empty path when the file
// is no longer there or is not a regular file. Throws std::system_error when it cannot be moved.
std::filesystem::path keepAside(const std::filesystem::path& path, std::chrono::system_clock::time_point now);

}  // namespace quorvale::store
