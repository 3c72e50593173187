#pragma once
#include <string>

namespace quorvale::http {

// The file of trusted root certificates TLS checks servers against by default;
// empty when the TLS library uses the system's own certificate store.
std::string systemTrustedRoots();

}  // namespace quorvale::http
