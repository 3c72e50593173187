#pragma once
// Answers the web view's requests for the embedded page.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/asset_table.h"

namespace quorvale {

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Percent-escapes decoded; bytes that do not form UTF-8 become U+FFFD.
std::string decodePercentEscapes(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

const EmbeddedAsset* findAsset(AssetTable table, std::string_view key);

// The table entry that answers a request path (query and fragment ignored);
// the document when nothing else matches. Null only for a table without
// "/index.html".
const EmbeddedAsset* resolveAsset(AssetTable table, std::string_view requestPath);

std::string contentTypeFor(std::string_view path);

// Throws std::runtime_error when the entry does not decompress to its size.
std::string decompressAsset(const EmbeddedAsset& asset);

AssetResponse serveAsset(AssetTable table, std::string_view requestPath, std::string_view pageOrigin);

}  // namespace quorvale
