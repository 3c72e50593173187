#pragma once
// Base64 (RFC 4648, "=" padded) as the bridge carries bytes, and the forgiving
// decoder of web pages (white space ignored, padding optional).

#include <optional>
#include <string>
#include <string_view>

namespace quorvale::http {

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace quorvale::http
