#include "store/store_service.h"

namespace quorvale {

// Placeholder until the service is written: no operation yet.
Service makeStoreService(const ServiceContext&) { return Service{"store", {}, {}, {}}; }

}  // namespace quorvale
