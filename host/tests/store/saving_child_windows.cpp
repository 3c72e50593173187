/*
 * Runs the saving child by starting this test program again with a filter that selects one case,
 * InterruptedWriteChild.SavesUntilKilled. The parent passes the path and the sending mode through
 * two environment variables, set just before CreateProcessW and removed just after; without the
 * path variable that case skips itself. kill() ends the child and uses exit codes to tell its own
 * kill from an earlier end.
 */
#include "saving_child.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "lib/utf8_path.h"

namespace quorvale::store::testing {
namespace {

// The child is this program again, running only the case below, told what to
// save through its environment.
constexpr wchar_t kPathVariable[] = L"QUORVALE_SAVING_CHILD_PATH";
constexpr wchar_t kSendingVariable[] = L"QUORVALE_SAVING_CHILD_SENDING";
// Must differ from the codes the child can end with by itself, such as the 2 of a failed save
// loop, because kill() compares against it.
constexpr unsigned kKilledCode = 0xDEAD;

[[noreturn]] void throwLastError(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::wstring environmentValue(const wchar_t* name) {
  // This size counts the terminating null, while the second call returns the length without it, so
  // the resize trims the null. An unset variable gives 0 and an empty string.
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

std::wstring ownProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) throwLastError("GetModuleFileNameW");
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length is a whole path; otherwise the buffer doubles and the call is repeated.
    if (length < name.size()) return name.substr(0, length);
    name.resize(name.size() * 2);
  }
}

}  // namespace

std::optional<std::string> readDuringSaves(const std::filesystem::path& path) {
  // Sharing read, write and delete keeps this reader from blocking the child's replacement of the
  // file.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_FILE_NOT_FOUND) {
      return std::nullopt;
    }
    // An unexpected error becomes an empty text, which the calling test reports as an incomplete
    // file instead of retrying.
    return std::string();
  }
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

// Skipped in an ordinary run; the child's whole work otherwise.
TEST(InterruptedWriteChild, SavesUntilKilled) {
  const std::wstring path = environmentValue(kPathVariable);
  if (path.empty()) GTEST_SKIP() << "only run as the saving child of the interrupted-write tests";
  const Sending sending = environmentValue(kSendingVariable) == L"parts" ? Sending::textInParts : Sending::wholeValues;
  try {
    saveForever(std::filesystem::path(path), sending);
  } catch (...) {
    std::_Exit(2);
  }
}

struct SavingChild::Process {
  PROCESS_INFORMATION info{};
};

SavingChild::SavingChild(const std::filesystem::path& path, Sending sending) : process_(std::make_unique<Process>()) {
  // The variables are inherited by the child only; the parent's are put back at once.
  ::SetEnvironmentVariableW(kPathVariable, path.c_str());
  ::SetEnvironmentVariableW(kSendingVariable, sending == Sending::textInParts ? L"parts" : L"whole");
  const std::wstring program = ownProgram();
  // CreateProcessW may write into the command line, so it needs a mutable string; the quotes keep
  // a program path with spaces in one piece.
  std::wstring commandLine = L"\"" + program + L"\" --gtest_filter=InterruptedWriteChild.SavesUntilKilled";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                                        nullptr, nullptr, &startup, &process_->info);
  // Read before the calls below, which may overwrite the last error.
  const DWORD error = ::GetLastError();
  ::SetEnvironmentVariableW(kPathVariable, nullptr);
  ::SetEnvironmentVariableW(kSendingVariable, nullptr);
  if (!started) throw std::system_error(static_cast<int>(error), std::system_category(), "CreateProcessW");
  ::CloseHandle(process_->info.hThread);
}

SavingChild::~SavingChild() {
  if (process_->info.hProcess) kill();
}

std::string SavingChild::kill() {
  DWORD code = 0;
  // Sampled before the kill: a child that had already ended shows its own exit code here, not
  // STILL_ACTIVE.
  const bool running = ::GetExitCodeProcess(process_->info.hProcess, &code) && code == STILL_ACTIVE;
  ::TerminateProcess(process_->info.hProcess, kKilledCode);
  ::WaitForSingleObject(process_->info.hProcess, INFINITE);
  ::GetExitCodeProcess(process_->info.hProcess, &code);
  ::CloseHandle(std::exchange(process_->info.hProcess, nullptr));
  // Both conditions are needed: a child that ends with 2 between the check and the kill was
  // running, yet its final code is 2, so it is reported.
  if (running && code == kKilledCode) return {};
  return "the child stopped on its own: " + std::to_string(code);
}

}  // namespace quorvale::store::testing
