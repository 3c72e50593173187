/*
 * Builds the "app" service, whose three operations ignore their arguments and answer from strings
 * copied into the lambdas, so the service does not depend on the configuration's lifetime.
 */
#include "lib/app_service.h"

namespace quorvale {

Service makeAppService(const AppConfig& config) {
  Service service;
  service.name = "app";
  service.operations["name"] = [name = config.productName](const Json&) { return Json(name); };
  service.operations["version"] = [version = config.version](const Json&) { return Json(version); };
  service.operations["identifier"] = [id = config.identifier](const Json&) { return Json(id); };
  return service;
}

}  // namespace quorvale
