// The cookie file on disk: what a save keeps, and two runs saving it at once.

#include "http/cookie_jar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::http {
namespace {

class Folder {
 public:
  Folder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("quorvale-cookies-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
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

std::string readWhole(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::vector<std::string> cookieLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// A Netscape line for `name` on example.org, expiring at `expiry` (0: session).
std::string cookie(const std::string& name, long long expiry) {
  return "example.org\tFALSE\t/\tFALSE\t" + std::to_string(expiry) + "\t" + name + "\tv";
}

void add(CookieJar& jar, const std::string& line) {
  EasyHandle easy = makeEasy();
  jar.attach(easy.get());
  ASSERT_EQ(curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()), CURLE_OK);
}

constexpr long long kFarFuture = 4'000'000'000;  // year 2096

TEST(CookieFile, KeepsOnlyCookiesThatOutliveTheRun) {
  Folder folder;
  const auto file = folder / ".cookies";
  const long long past = static_cast<long long>(::time(nullptr)) - 3600;
  {
    std::ofstream(file) << "# Netscape HTTP Cookie File\n"
                        << cookie("expired", past) << "\n"
                        << cookie("lasting", kFarFuture) << "\n";
  }
  CookieJar jar(file);
  add(jar, cookie("session", 0));
  ASSERT_TRUE(jar.save());
  const auto lines = cookieLines(readWhole(file));
  ASSERT_EQ(lines.size(), 1u) << readWhole(file);
  EXPECT_NE(lines[0].find("\tlasting\t"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Two runs of the program share the file. Each save must leave one run's
// whole file, never a mix, and neither may fail because of the other.
TEST(CookieFile, TwoRunsSavingAtOnceLeaveOneWholeFile) {
  Folder folder;
  const auto file = folder / ".cookies";
  CookieJar first(file);
  CookieJar second(file);
  // Files of different lengths, so that an overlap shows.
  for (int i = 0; i < 40; ++i) add(first, cookie("first" + std::to_string(i), kFarFuture));
  for (int i = 0; i < 3; ++i) add(second, cookie("second" + std::to_string(i), kFarFuture));

  std::atomic<int> failures = 0;
  auto saveOften = [&](CookieJar& jar) {
    for (int i = 0; i < 300; ++i) {
      if (!jar.save()) ++failures;
    }
  };
  std::thread a(saveOften, std::ref(first));
  std::thread b(saveOften, std::ref(second));
  a.join();
  b.join();

  EXPECT_EQ(failures.load(), 0);
  const std::string text = readWhole(file);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  const auto lines = cookieLines(text);
  ASSERT_FALSE(lines.empty());
  const std::string owner = lines[0].find("\tfirst") != std::string::npos ? "\tfirst" : "\tsecond";
  EXPECT_EQ(lines.size(), owner == "\tfirst" ? 40u : 3u) << text;
  for (const auto& line : lines) EXPECT_NE(line.find(owner), std::string::npos) << text;
  EXPECT_EQ(text.rfind("# Netscape HTTP Cookie File\n", 0), 0u);
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().filename(), ".cookies") << "a temporary file was left behind";
  }
}

}  // namespace
}  // namespace quorvale::http
