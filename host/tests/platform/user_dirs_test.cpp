/*
 * Passes XDG_DATA_HOME and HOME values straight to resolveUserDirs, so the outcome does not depend
 * on the environment of the machine running the test.
 */
#include <gtest/gtest.h>

#include "platform/user_dirs.h"

namespace quorvale {
namespace {

TEST(UserDirs, FollowTheXdgBaseDirectories) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    const char* expected;  // nullptr: no folder
  };
  const Case cases[] = {
      {"/data", "/home/ana", "/data/fr.altrevia.quorvale"},
      {nullptr, "/home/ana", "/home/ana/.local/share/fr.altrevia.quorvale"},
      {"", "/home/ana", "/home/ana/.local/share/fr.altrevia.quorvale"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"relative/data", "/home/ana", "/home/ana/.local/share/fr.altrevia.quorvale"},
      {nullptr, nullptr, nullptr},
      {"relative", "also-relative", nullptr},
  };
  for (const auto& c : cases) {
    const auto dirs = resolveUserDirs("fr.altrevia.quorvale", c.xdgDataHome, c.home);
    // In the rows without a folder, neither variable offers an absolute base, so no result is
    // expected and there is nothing to dereference.
    if (!c.expected) {
      EXPECT_FALSE(dirs.has_value());
      continue;
    }
    ASSERT_TRUE(dirs.has_value());
    EXPECT_EQ(dirs->programData, c.expected);
    // Both kinds of data share one folder here, with the web view's profile beneath it.
    EXPECT_EQ(dirs->localData, c.expected);
    EXPECT_EQ(dirs->webViewProfile, std::filesystem::path(c.expected) / "webview");
  }
}

}  // namespace
}  // namespace quorvale
