#include "opener/desktop_handoff.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <system_error>

#include "lib/service.h"
#include "lib/utf8_path.h"

// Windows: the shell's own actions through ShellExecuteExW. It returns once
// the handler has been started; no process handle is asked for, so nothing
// is left to wait on or close.

namespace quorvale {
namespace {

std::wstring wideFromUtf8(std::string_view text) { return pathFromUtf8(text).wstring(); }

void shellExecute(const wchar_t* verb, const std::wstring& file, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No asynchronous hand-off: the call happens on a worker thread that ends its COM use on return.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    throw OperationError(ErrorKind::system, std::system_category().message(static_cast<int>(::GetLastError())));
  }
}

// One argument as CommandLineToArgvW reads it back: quoted, inner quotes and
// the backslashes before them doubled.
std::wstring quotedArgument(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') out.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    out += c;
  }
  out.append(backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

void openWithDefaultHandler(const std::string& address) { shellExecute(nullptr, wideFromUtf8(address), {}); }

void startProgram(const std::string& program, const std::string& argument) {
  shellExecute(L"open", wideFromUtf8(program), quotedArgument(wideFromUtf8(argument)));
}

// The "explore" verb opens the containing folder in Explorer.
void showInFolder(const std::filesystem::path& file) { shellExecute(L"explore", file.parent_path().wstring(), {}); }

}  // namespace quorvale
