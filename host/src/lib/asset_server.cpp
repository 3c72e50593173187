/*
 * Maps a request path to an entry of the embedded table and returns its decompressed bytes as a
 * response. serveAsset() drives the chain: resolveAsset() cleans the path and tries several keys
 * through findAsset(), then decompressAsset() and contentTypeFor() fill the answer. The table is
 * only read, and its entries must be sorted by path.
 */
#include "lib/asset_server.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <brotli/decode.h>

#include "lib/utf8.h"

namespace quorvale {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // A byte that starts no well-formed sequence is replaced singly and the scan resumes at the
    // next one, so a valid character right after a stray byte is kept.
    const auto length = utf8SequenceLength(bytes, i);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string decodePercentEscapes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: a trailing "%4" and a malformed "%zz" are copied as
    // they stand.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // Checked only once all escapes are decoded, because one character may span several: "%C3%A9"
  // gives the bytes C3 A9, which are valid only together.
  return sanitizeUtf8(bytes);
}

const EmbeddedAsset* findAsset(AssetTable table, std::string_view key) {
  // The binary search relies on byte order of `path`; in an unsorted table it could miss an entry
  // that is there.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedAsset& asset, std::string_view k) { return asset.path < k; });
  return it != table.end() && it->path == key ? &*it : nullptr;
}

const EmbeddedAsset* resolveAsset(AssetTable table, std::string_view requestPath) {
  // 1. The query and the fragment play no part.
  requestPath = requestPath.substr(0, std::min(requestPath.find('?'), requestPath.find('#')));
  // 2. One trailing "/" goes.
  if (!requestPath.empty() && requestPath.back() == '/') requestPath.remove_suffix(1);
  // 3. Escapes decoded.
  std::string path = decodePercentEscapes(requestPath);
  // 4. The document for an empty path; otherwise relative.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // 5. The path, then as a page, then as a folder's page, then the document.
  for (const auto& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    // "/a/b/?x" arrives here as "a/b" and tries "/a/b", "/a/b.html", "/a/b/index.html", then
    // "/index.html", so an unknown path gets the document and not an error.
    if (const auto* asset = findAsset(table, key)) return asset;
  }
  return nullptr;
}

std::string contentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  for (const auto& [suffix, type] : types) {
    // The comparison is case-sensitive: "/A.PNG" falls through to the generic type.
    if (endsWith(path, suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string decompressAsset(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room available in `out` and comes back as the number of bytes written.
  std::size_t decodedSize = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decodedSize,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // A stream too long for `out` fails in the decoder; one that is too short is caught by the size
  // comparison.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != asset.size) {
    throw std::runtime_error("fichier intégré illisible : " + std::string(asset.path));
  }
  return out;
}

AssetResponse serveAsset(AssetTable table, std::string_view requestPath, std::string_view pageOrigin) {
  AssetResponse response;
  // Added before anything can fail, so the 500 answer carries it too.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(pageOrigin));
  const auto* asset = resolveAsset(table, requestPath);
  try {
    if (!asset) throw std::runtime_error("page intégrée absente");
    response.body = decompressAsset(*asset);
    // Taken from the entry found, not from the request: "/about" answered by "/about.html" is
    // still text/html.
    response.contentType = contentTypeFor(asset->path);
  } catch (const std::exception& e) {
    response.status = 500;
    response.contentType = "text/plain";
    response.body = e.what();
  }
  return response;
}

}  // namespace quorvale
