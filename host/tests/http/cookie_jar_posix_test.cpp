// The cookie file's mode on POSIX systems: the user's session, private to the
// user. (On Windows the file's security is its AppData folder's.)

#include <gtest/gtest.h>

#include "cookie_test_support.h"

namespace quorvale::http {
namespace {

TEST(CookieFile, SavedFileIsPrivateToTheUser) {
  testing::Folder folder;
  const auto file = folder / ".cookies";
  CookieJar jar(file);
  testing::add(jar, testing::cookie("lasting", testing::kFarFuture));
  ASSERT_TRUE(jar.save());
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace quorvale::http
