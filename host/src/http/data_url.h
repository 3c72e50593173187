#pragma once
// "data:" addresses, answered without any network: the media type and the
// bytes they carry (plain percent-encoded or ";base64").

#include <optional>
#include <string>

#include "http/url.h"

namespace quorvale::http {

struct DataUrlContent {
  std::string mimeType;
  std::string bytes;
};

std::optional<DataUrlContent> readDataUrl(const Url& url);

}  // namespace quorvale::http
