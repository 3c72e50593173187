#pragma once
// Shared by the cookie file tests: a scratch folder, whole-file reads, cookie lines.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scratch_folder.h"
#include "http/cookie_jar.h"
#include "http/curl_handles.h"

namespace quorvale::http::testing {

class Folder : public quorvale::testing::ScratchFolder {
 public:
  Folder() : quorvale::testing::ScratchFolder("quorvale-cookies") {}
};

using quorvale::testing::readWhole;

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
