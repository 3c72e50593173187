// The cookie file on disk: what a save keeps, and two runs saving it at once.

#include "http/cookie_jar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cookie_test_support.h"

namespace quorvale::http {
namespace {

using testing::add;
using testing::cookie;
using testing::cookieLines;
using testing::Folder;
using testing::kFarFuture;
using testing::readWhole;

TEST(CookieFile, KeepsOnlyCookiesThatOutliveTheRun) {
  Folder folder;
  const auto file = folder / ".cookies";
  const long long past = static_cast<long long>(std::time(nullptr)) - 3600;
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
