/*
 * Puts the given proxy values into the current user's registry, runs the program's own reader on
 * them, then writes back what was there. The constructor saves the three values before it
 * overwrites them, and the destructor sends the saved ones through the same write path. An empty
 * optional stands for a missing value in both directions, so restoring one deletes what the test
 * had added.
 */
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "http/proxy_env.h"
#include "internet_settings_support.h"
#include "lib/utf8_path.h"

namespace quorvale::testing_system {
namespace {

constexpr const wchar_t* settingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Creates the key if it is missing; copying is deleted so that one handle is not closed twice.
struct Key {
  HKEY handle = nullptr;
  Key() {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, settingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("Internet Settings key");
  }
  ~Key() { ::RegCloseKey(handle); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

std::optional<unsigned> readNumber(const Key& key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value;
  if (::RegGetValueW(key.handle, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::optional<std::string> readText(const Key& key, const wchar_t* name) {
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (::RegGetValueW(key.handle, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return utf8Text(std::filesystem::path(value));
}

void writeNumber(const Key& key, const wchar_t* name, const std::optional<unsigned>& value) {
  if (!value) {
    ::RegDeleteValueW(key.handle, name);
    return;
  }
  const DWORD number = *value;
  ::RegSetValueExW(key.handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

void writeText(const Key& key, const wchar_t* name, const std::optional<std::string>& value) {
  if (!value) {
    ::RegDeleteValueW(key.handle, name);
    return;
  }
  // The size passed below is in bytes and counts the terminating null: "ab" gives (2 + 1) * 2 = 6.
  const std::wstring text = pathFromUtf8(*value).wstring();
  ::RegSetValueExW(key.handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void write(const RegistryValues& values) {
  Key key;
  writeNumber(key, L"ProxyEnable", values.proxyEnable);
  writeText(key, L"ProxyServer", values.proxyServer);
  writeText(key, L"ProxyOverride", values.proxyOverride);
}

}  // namespace

ScopedInternetSettings::ScopedInternetSettings(const RegistryValues& values) {
  {
    Key key;
    saved_ = {readNumber(key, L"ProxyEnable"), readText(key, L"ProxyServer"), readText(key, L"ProxyOverride")};
  }
  write(values);
}

ScopedInternetSettings::~ScopedInternetSettings() { write(saved_); }

http::ProxySettings programProxySettingsWith(const RegistryValues& values) {
  // The result is built before this object is destroyed, so the reader runs while the test's
  // values are still in place.
  ScopedInternetSettings inPlace(values);
  return http::systemProxySettings();
}

}  // namespace quorvale::testing_system
