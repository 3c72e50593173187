/*
 * Maps one environment variable to the automation choice and, when that is off, deletes each
 * listed inspector variable from this process.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <glib.h>
#endif

namespace quorvale {

Automation automationRequested() {
  const char* value = std::getenv("QUORVALE_AUTOMATION");
  // Unset, "TRUE" and "1" all give off; the null test must precede strcmp, which cannot take null.
  return value != nullptr && std::strcmp(value, "true") == 0 ? Automation::on : Automation::off;
}

void prepareInspectorEnvironment(Automation automation) {
  if (automation == Automation::on) return;  // WebDriver reaches the page through the inspector server
#ifdef _WIN32
  for (const char* name : inspectorVariables) ::SetEnvironmentVariableA(name, nullptr);
#else
  for (const char* name : inspectorVariables) g_unsetenv(name);
#endif
}

}  // namespace quorvale
