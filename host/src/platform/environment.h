#pragma once
// What the host reads from its environment.

#include <array>

#include "lib/automation.h"

namespace quorvale {

// Web view automation (WebDriver) is allowed only when QUORVALE_AUTOMATION is exactly "true".
Automation automationRequested();

#ifdef _WIN32
// The variables WebView2's loader reads over the program's own choices: more
// browser arguments (a remote debugging port for a WebDriver), another browser,
// profile or release channel, a script debugger's pipe.
inline constexpr std::array<const char*, 5> inspectorVariables{
    "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_USER_DATA_FOLDER",
    "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER"};
#else
// The variables that make this WebKitGTK (2.50) open the page to inspection
// from outside the program: a TCP inspector server, and a local HTTP page
// listing the inspectable pages with an "Inspect" link.
inline constexpr std::array<const char*, 2> inspectorVariables{"WEBKIT_INSPECTOR_SERVER",
                                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};
#endif

// Without automation these variables are removed before the web view starts (its
// helper processes inherit the environment).
void prepareInspectorEnvironment(Automation automation);

}  // namespace quorvale
