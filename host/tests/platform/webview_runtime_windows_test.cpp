// The WebView2 runtime check against keys written to the registry of the test
// prefix (and removed after), and the missing-runtime message's text. The
// dialog itself is checked by hand.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/webview_runtime.h"

namespace quorvale {
namespace {

const std::wstring client = L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct Location {
  const char* label;
  HKEY root;
  std::wstring software;  // the hive's software key, above Microsoft\EdgeUpdate
};

bool keyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

// Writes the runtime's client key (with a pv value unless none is given) and
// removes all it made when it ends, as the prefix had no EdgeUpdate key.
class ClientKey {
 public:
  ClientKey(const Location& where, const std::wstring* pv)
      : root_(where.root), edgeUpdate_(where.software + L"\\Microsoft\\EdgeUpdate") {
    HKEY key = nullptr;
    EXPECT_EQ(
        ::RegCreateKeyExW(root_, (where.software + client).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (key && pv) {
      EXPECT_EQ(::RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv->c_str()),
                                 static_cast<DWORD>((pv->size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
    if (key) ::RegCloseKey(key);
  }
  ~ClientKey() { EXPECT_EQ(::RegDeleteTreeW(root_, edgeUpdate_.c_str()), ERROR_SUCCESS); }
  ClientKey(const ClientKey&) = delete;
  ClientKey& operator=(const ClientKey&) = delete;

 private:
  HKEY root_;
  std::wstring edgeUpdate_;
};

TEST(WebViewRuntime, FoundByItsVersionInEachRegistryLocation) {
  const Location locations[] = {
      {"machine, 32-bit view", HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node"},
      {"machine, native view", HKEY_LOCAL_MACHINE, L"SOFTWARE"},
      {"user", HKEY_CURRENT_USER, L"Software"},
  };
  for (const Location& where : locations)
    if (keyExists(where.root, where.software + L"\\Microsoft\\EdgeUpdate"))
      GTEST_SKIP() << "EdgeUpdate is installed here (" << where.label << "): not a test prefix";

  EXPECT_FALSE(webViewRuntimeInstalled());
  struct Version {
    const wchar_t* pv;  // nullptr: the key without a pv value
    bool installed;
  };
  for (const Location& where : locations) {
    for (const Version& version :
         {Version{L"131.0.2903.86", true}, Version{L"0.0.0.0", false}, Version{L"", false}, Version{nullptr, false}}) {
      const std::wstring pv = version.pv ? version.pv : L"";
      SCOPED_TRACE(std::string(where.label) + ", pv " +
                   (version.pv ? "\"" + std::string(pv.begin(), pv.end()) + "\"" : "absent"));
      {
        ClientKey key(where, version.pv ? &pv : nullptr);
        EXPECT_EQ(webViewRuntimeInstalled(), version.installed);
      }
      EXPECT_FALSE(keyExists(where.root, where.software + L"\\Microsoft\\EdgeUpdate")) << "the test key was left";
    }
  }
}

TEST(WebViewRuntime, MissingRuntimeMessage) {
  const MissingRuntimeMessage message = missingRuntimeMessage();
  const std::wstring address = L"https://developer.microsoft.com/microsoft-edge/webview2/";
  EXPECT_EQ(message.title, L"Error");
  EXPECT_EQ(message.downloadAddress, address);
  // Three paragraphs; the link's visible text is its own address.
  EXPECT_EQ(message.content,
            L"Could not find the WebView2 Runtime.\n\n"
            L"Make sure it is installed or download it from "
            L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"
            L"https://developer.microsoft.com/microsoft-edge/webview2/</a>\n\n"
            L"You may have it installed on another user account, but it is not available for this one.");
}

}  // namespace
}  // namespace quorvale
