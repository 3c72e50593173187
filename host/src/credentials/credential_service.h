#pragma once
#include "lib/service.h"

namespace quorvale {

// Builds the credentials service: its operations for the call bridge and its exit work.
Service makeCredentialService(const ServiceContext& context);

}  // namespace quorvale
