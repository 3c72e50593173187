/*
 * Reads the proxy values of the current user from the registry, through one reader for numbers and
 * one for strings, and fills an InternetSettings from them. A value that is absent or of another
 * type reads as zero or as empty text, so the caller gets a result either way.
 */
#include "http/internet_settings.h"

#include <windows.h>

#include <cwchar>
#include <filesystem>

#include "lib/utf8_path.h"

namespace quorvale::http {
namespace {

constexpr const wchar_t* settingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::optional<DWORD> number(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::string text(const wchar_t* name) {
  DWORD size = 0;  // bytes, the final null included
  if (::RegGetValueW(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t))
    return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  // The size counts bytes and includes the final null: "a:80" can take 10 bytes, five characters,
  // of which the cut leaves four.
  value.resize(::wcsnlen(value.c_str(), value.size()));
  return utf8Text(std::filesystem::path(value));
}

}  // namespace

std::optional<InternetSettings> userInternetSettings() {
  InternetSettings values;
  values.proxyEnabled = number(L"ProxyEnable").value_or(0) == 1;
  if (!values.proxyEnabled) return values;
  values.proxyServer = text(L"ProxyServer");
  values.proxyOverride = text(L"ProxyOverride");
  return values;
}

}  // namespace quorvale::http
