/*
 * Does the two host conversions with Winsock and the Windows IDN functions, which work on UTF-16,
 * so a domain goes from UTF-8 to wide text and back to bytes. The winsock2.h include must stay
 * ahead of windows.h, which can otherwise bring in the conflicting older winsock.h.
 */
#include "http/host_codec.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <climits>

namespace quorvale::http {
namespace {

// Gives an empty string for empty, oversized or invalid UTF-8 input, which the caller takes as
// failure. The first call measures and the second fills; with an explicit length no terminator is
// counted.
std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

}  // namespace

std::optional<std::array<unsigned char, 16>> ipv6Bytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

// The system's IdnToAscii, without STD3 rules (the URL Standard's choice);
// invalid UTF-8 or a NUL byte is no domain.
std::optional<std::string> internationalDomainToAscii(const std::string& domain) {
  const std::wstring wide = wideFromUtf8(domain);
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return std::nullopt;
  const int size = ::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  // The size came from the measuring call, so any other count means the text was not converted as
  // measured.
  if (::IdnToAscii(0, wide.data(), static_cast<int>(wide.size()), ascii.data(), size) != size) return std::nullopt;
  // Capitals are lowered so that two spellings of one host give the same text.
  for (wchar_t& c : ascii) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  // Punycode labels must decode to a label: checked by the way back.
  const int back = ::IdnToUnicode(0, ascii.data(), static_cast<int>(ascii.size()), nullptr, 0);
  // Labels with nothing after the prefix are caught by text, in the middle ("xn--.com") and at the
  // end ("a.xn--").
  if (back <= 0 || ascii.find(L"xn--.") != std::wstring::npos || ascii.ends_with(L"xn--")) return std::nullopt;
  std::string out;
  out.reserve(ascii.size());
  for (wchar_t c : ascii) {
    // Keeps the narrowing below lossless: only ASCII is cast to char.
    if (c >= 0x80) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace quorvale::http
