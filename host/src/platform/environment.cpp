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
  if (!automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
}

}  // namespace quorvale
