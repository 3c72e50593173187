#pragma once
// The host's own "app" service: what the page may ask about the program.
#include "lib/app_config.h"
#include "lib/service.h"

namespace quorvale {

Service makeAppService(const AppConfig& config);

}  // namespace quorvale
