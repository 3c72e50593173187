#pragma once
#include "lib/service.h"

namespace quorvale {

// Builds the opener service: its operations for the call bridge and its exit work.
Service makeOpenerService(const ServiceContext& context);

}  // namespace quorvale
