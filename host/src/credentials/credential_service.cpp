#include "credentials/credential_service.h"

namespace quorvale {

// Placeholder until the service is written: no operation yet.
Service makeCredentialService(const ServiceContext&) { return Service{"credentials", {}, {}, {}}; }

}  // namespace quorvale
