#pragma once

namespace quorvale {

// Whether the run lets WebDriver drive the web view (end-to-end tests); some
// test-only switches are honoured only then.
enum class Automation { off, on };

}  // namespace quorvale
