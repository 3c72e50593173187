#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace quorvale {

Automation automationRequested() {
  const char* value = std::getenv("QUORVALE_AUTOMATION");
  return value != nullptr && std::strcmp(value, "true") == 0 ? Automation::on : Automation::off;
}

void prepareInspectorEnvironment(Automation automation) {
  if (automation == Automation::on) return;  // WebDriver reaches the page through the inspector server
  for (const char* name : inspectorVariables) g_unsetenv(name);
}

}  // namespace quorvale
