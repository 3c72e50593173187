#pragma once
// Paths to and from the UTF-8 text the page and the services speak. A path
// built from a plain std::string reads the system's narrow encoding, which on
// Windows is the ANSI code page, not UTF-8: "Hélène.json" would become
// mojibake there. Going through char8_t says what the bytes are everywhere.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvale {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quorvale
