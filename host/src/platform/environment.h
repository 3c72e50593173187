#pragma once
// What the host reads from its environment.

namespace quorvale {

// Web view automation (WebDriver) is allowed only when QUORVALE_AUTOMATION is exactly "true".
bool automationRequested();

// WebKit opens a TCP inspector server whenever WEBKIT_INSPECTOR_SERVER is
// set; without automation that variable is removed before WebKit starts.
void prepareInspectorEnvironment(bool automation);

}  // namespace quorvale
