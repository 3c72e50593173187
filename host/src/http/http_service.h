#pragma once
#include "lib/service.h"

namespace quorvale {

// Builds the http service: its operations for the call bridge and its exit work.
Service makeHttpService(const ServiceContext& context);

}  // namespace quorvale
