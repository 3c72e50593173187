#include "opener/opener_service.h"

namespace quorvale {

// Placeholder until the service is written: no operation yet.
Service makeOpenerService(const ServiceContext&) { return Service{"opener", {}, {}, {}}; }

}  // namespace quorvale
