#pragma once
// Shared by the cookie file tests: a scratch folder, whole-file reads, cookie lines.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "http/cookie_jar.h"
#include "http/curl_handles.h"

namespace quorvale::http::testing {

class Folder {
 public:
  Folder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quorvale-cookies-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readWhole(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> cookieLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// A Netscape line for `name` on example.org, expiring at `expiry` (0: session).
inline std::string cookie(const std::string& name, long long expiry) {
  return "example.org\tFALSE\t/\tFALSE\t" + std::to_string(expiry) + "\t" + name + "\tv";
}

inline void add(CookieJar& jar, const std::string& line) {
  EasyHandle easy = makeEasy();
  jar.attach(easy.get());
  ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()), CURLE_OK);
}

inline constexpr long long kFarFuture = 4'000'000'000;  // year 2096

}  // namespace quorvale::http::testing
