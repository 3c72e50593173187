#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace quorvale {

bool automationRequested() {
  const char* value = std::getenv("QUORVALE_AUTOMATION");
  return value != nullptr && std::strcmp(value, "true") == 0;
}

void prepareInspectorEnvironment(bool automation) {
  if (automation) return;  // WebDriver reaches the page through the inspector server
  for (const char* name : inspectorVariables) g_unsetenv(name);
}

}  // namespace quorvale
