/*
 * Both directions measure the converted length first, then fill a string of exactly that size.
 */
#pragma once
// Windows: UTF-8 text to and from the UTF-16 the system's wide functions take.

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvale {

inline std::wstring widen(std::string_view text) {
  // The system call rejects a length of zero, so empty text returns early.
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // An explicit length was passed, so no terminator is counted: the two UTF-8 bytes of "é" give a
  // size of 1.
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace quorvale
