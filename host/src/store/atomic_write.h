#pragma once
// Replaces a file's contents so that, whatever happens during the write (a
// crash, a kill, a power loss), the path holds either the old text or the
// new one, never a truncated mix: the text goes to a temporary file in the
// same folder, is flushed to disk, and is renamed over the old file.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quorvale::store {

enum class FileMode {
  keepExisting,  // the replaced file's permissions; a new file is private to the user
  ownerOnly,     // always readable and writable by the user alone (0600)
};

// Creates the folder (and missing parents) first. Throws
// std::filesystem::filesystem_error or std::system_error with the operating
// system's error.
void writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         FileMode mode = FileMode::keepExisting);

// Removes the temporary files that writes of `path` interrupted by a crash
// left behind, once they are older than `age` (a younger one may belong to a
// write in progress in another run of the program). Failures are ignored.
void removeStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds age);

}  // namespace quorvale::store
