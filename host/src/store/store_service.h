#pragma once
#include "lib/service.h"
#include "store/store_registry.h"

namespace quorvale {

// Builds the store service: its operations for the call bridge and its exit work.
Service makeStoreService(const ServiceContext& context);

// The same with other save timing or a write hook (tests, benchmarks).
Service makeStoreService(const ServiceContext& context, store::StoreOptions options);

}  // namespace quorvale
