/*
 * Decides whether the WebView2 runtime is present by reading its version from three registry
 * places, and builds and shows the message for when it is not. The message is built once per
 * dialog as task-dialog markup, and the plain text is derived from it by stripping the link tags.
 * The dialog's callback receives the closing mode through the callback data, so no global state is
 * involved.
 */
#include "platform/webview_runtime.h"

#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "lib/utf8_path.h"
#include "opener/desktop_handoff.h"

namespace quorvale {
namespace {

// The Evergreen runtime's client id in EdgeUpdate, which installs and updates it.
constexpr const wchar_t* clientKey = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Asks for the size first, then reads the value. A missing key, a value that is not REG_SZ or a
// failure of either call gives nullopt, while an existing but blank value gives an empty string.
std::optional<std::wstring> stringValue(HKEY root, const std::wstring& subKey, const wchar_t* name) {
  DWORD bytes = 0;
  if (::RegGetValueW(root, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(root, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// An uninstalled runtime can leave its key behind with an empty or zero version.
bool namesAVersion(const std::optional<std::wstring>& pv) { return pv && !pv->empty() && *pv != L"0.0.0.0"; }

HRESULT CALLBACK onDialogEvent(HWND dialog, UINT notification, WPARAM, LPARAM lParam, LONG_PTR closing) {
  if (notification == TDN_CREATED && static_cast<DialogClosing>(closing) == DialogClosing::byItself) {
    ::PostMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  }
  if (notification == TDN_HYPERLINK_CLICKED) {
    // An exception must not leave this function, since its caller is the system's dialog code.
    try {
      openWithDefaultHandler(utf8Text(std::filesystem::path(reinterpret_cast<const wchar_t*>(lParam))));
    } catch (const std::exception&) {
      // No browser could be started: the address stays readable in the dialog.
    }
  }
  return S_OK;
}

}  // namespace

bool webViewRuntimeInstalled() {
  const std::wstring machine32 = std::wstring(L"SOFTWARE\\WOW6432Node\\") + clientKey;
  const std::wstring machine = std::wstring(L"SOFTWARE\\") + clientKey;
  const std::wstring user = std::wstring(L"Software\\") + clientKey;
  return namesAVersion(stringValue(HKEY_LOCAL_MACHINE, machine32, L"pv")) ||
         namesAVersion(stringValue(HKEY_LOCAL_MACHINE, machine, L"pv")) ||
         namesAVersion(stringValue(HKEY_CURRENT_USER, user, L"pv"));
}

MissingRuntimeMessage missingRuntimeMessage() {
  const std::wstring address = L"https://developer.microsoft.com/microsoft-edge/webview2/";
  return MissingRuntimeMessage{
      .title = L"Error",
      .content =
          L"Could not find the WebView2 Runtime.\n\n"
          L"Make sure it is installed or download it from <a href=\"" +
          address + L"\">" + address +
          L"</a>\n\n"
          L"You may have it installed on another user account, but it is not available for this one.",
      .downloadAddress = address,
  };
}

std::wstring missingRuntimeText(const MissingRuntimeMessage& message) {
  std::wstring text = message.content;
  // Searching resumes at the same position because the erase moved the following text there. With
  // "from <a href=…>here</a>", the opening tag goes first, then the second loop cuts the four
  // characters of the closing one, leaving "from here".
  for (std::size_t open = text.find(L"<a "); open != std::wstring::npos; open = text.find(L"<a ", open)) {
    const std::size_t close = text.find(L'>', open);
    if (close == std::wstring::npos) break;
    text.erase(open, close + 1 - open);
  }
  for (std::size_t end = text.find(L"</a>"); end != std::wstring::npos; end = text.find(L"</a>", end))
    text.erase(end, 4);
  return message.title + L"\n\n" + text;
}

void showMissingRuntimeDialog(HWND owner, DialogClosing closing) {
  const MissingRuntimeMessage message = missingRuntimeMessage();
  // Printed and flushed before the dialog opens, because the call that shows it blocks until it is
  // closed.
  if (closing == DialogClosing::byItself) {
    std::fputs(utf8Text(std::filesystem::path(missingRuntimeText(message))).c_str(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  // Escape, Alt+F4 and the close box close it too, though it has no Cancel button.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  // The configuration only borrows these strings; the local message keeps them alive until the
  // modal call returns.
  config.pszWindowTitle = message.title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = message.content.c_str();
  config.pfCallback = onDialogEvent;
  config.lpCallbackData = static_cast<LONG_PTR>(closing);
  ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace quorvale
