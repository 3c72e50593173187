#pragma once
// What the host reads from its environment.

#include <array>

#include "lib/automation.h"

namespace quorvale {

// Web view automation (WebDriver) is allowed only when QUORVALE_AUTOMATION is exactly "true".
Automation automationRequested();

// The variables that make this WebKitGTK (2.50) open the page to inspection
// from outside the program: a TCP inspector server, and a local HTTP page
// listing the inspectable pages with an "Inspect" link.
inline constexpr std::array<const char*, 2> inspectorVariables{"WEBKIT_INSPECTOR_SERVER",
                                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};

// Without automation these variables are removed before WebKit starts (its
// helper processes inherit the environment).
void prepareInspectorEnvironment(Automation automation);

}  // namespace quorvale
