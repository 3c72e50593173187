// Splitting a page request address: every path reaches the asset lookup as
// it came, broken escapes included.

#include "platform/page_scheme.h"

#include <gtest/gtest.h>

namespace quorvale {
namespace {

TEST(PageRequestTarget, KeepsThePathAsItCame) {
  struct Case {
    const char* uri;
    const char* host;
    const char* path;
  };
  // The path ends at the first "?" or "#": "/assets/x.js?v=%zz#%" leaves "/assets/x.js". With
  // nothing after the host the path is empty, not "/", and a broken escape in the host is kept
  // too.
  const Case cases[] = {
      {"quorvale://app/%zz", "app", "/%zz"},
      {"quorvale://app/%", "app", "/%"},
      {"quorvale://app/assets/a%2", "app", "/assets/a%2"},
      {"quorvale://app/assets/x.js?v=%zz#%", "app", "/assets/x.js"},
      {"quorvale://app/#/campagnes", "app", "/"},
      {"quorvale://app", "app", ""},
      {"quorvale://app?x", "app", ""},
      {"quorvale://other/index.html", "other", "/index.html"},
      {"quorvale://%zz/", "%zz", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto target = pageRequestTarget(c.uri);
    // Stops the test here, since the next lines dereference the target.
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->path, c.path);
  }
  // Without "//" there is no host to split off, so no target comes back.
  EXPECT_FALSE(pageRequestTarget("quorvale:app/").has_value());
}

}  // namespace
}  // namespace quorvale
