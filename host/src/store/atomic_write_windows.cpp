#include "store/atomic_write.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/utf8_path.h"
#include "store/temporary_name.h"

// Windows: CreateFileW(CREATE_NEW) beside the target, FlushFileBuffers, then
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which
// returns once the rename is on disk. The file's security comes from its
// folder (the user's own AppData folders are private to the user), so both
// FileModes behave alike here.

namespace quorvale::store {
namespace {

[[noreturn]] void throwLastError(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  FileHandle(FileHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void close() {
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) throwLastError("CloseHandle");
  }

 private:
  HANDLE handle_;
};

// Removes the temporary file unless it was moved into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::DeleteFileW(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// A new file of a name nobody else holds: CREATE_NEW fails on an existing name.
std::pair<FileHandle, std::filesystem::path> createTemporary(const std::filesystem::path& directory,
                                                             const std::string& prefix) {
  static thread_local std::mt19937_64 random(std::random_device{}() ^
                                             static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::filesystem::path name = directory / pathFromUtf8(prefix + suffix);
    FileHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return {std::move(file), std::move(name)};
    if (::GetLastError() != ERROR_FILE_EXISTS) throwLastError("CreateFileW");
  }
  throwLastError("CreateFileW");
}

void writeAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), chunk, &written, nullptr)) throwLastError("WriteFile");
    text.remove_prefix(written);
  }
}

// Another program holding the target open without delete sharing (a virus
// scanner, an indexer, a backup tool, a reader in this one) makes the
// replacement fail for a moment: try again for up to about two seconds.
// A folder in the file's place is no passing state: said as what it is.
void moveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
    const DWORD error = ::GetLastError();
    std::error_code ignored;
    if (std::filesystem::is_directory(to, ignored)) {
      throw std::filesystem::filesystem_error("MoveFileExW", to, std::make_error_code(std::errc::is_a_directory));
    }
    const bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!transient || attempt == 200) throwLastError("MoveFileExW");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view text, FileMode) {
  std::filesystem::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  std::filesystem::create_directories(directory);

  auto [file, name] = createTemporary(directory, temporaryPrefix(path));
  TemporaryFile temporary(std::move(name));
  writeAll(file.get(), text);
  if (!::FlushFileBuffers(file.get())) throwLastError("FlushFileBuffers");
  file.close();
  moveIntoPlace(temporary.path(), path);
  temporary.release();
}

}  // namespace quorvale::store
