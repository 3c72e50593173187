#pragma once
#include <chrono>

#include "lib/service.h"

namespace quorvale {

// Builds the credentials service: the connection password's entry in the
// desktop's keyring (get, set, delete). Errors that mean "no usable keyring"
// start with "credential store unavailable".
Service makeCredentialService(const ServiceContext& context);

// The same, with another time limit for each call to the keyring.
Service makeCredentialService(const ServiceContext& context, std::chrono::milliseconds timeLimit);

}  // namespace quorvale
