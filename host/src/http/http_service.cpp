#include "http/http_service.h"

namespace quorvale {

// Placeholder until the service is written: no operation yet.
Service makeHttpService(const ServiceContext&) { return Service{"http", {}, {}, {}}; }

}  // namespace quorvale
