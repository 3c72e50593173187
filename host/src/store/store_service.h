#pragma once
#include "lib/service.h"

namespace quorvale {

// Builds the store service: its operations for the call bridge and its exit work.
Service makeStoreService(const ServiceContext& context);

}  // namespace quorvale
