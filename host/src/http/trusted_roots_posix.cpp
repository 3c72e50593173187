#include "http/trusted_roots.h"

namespace quorvale::http {

// Mozilla's root list on Debian.
std::string systemTrustedRoots() { return "/etc/ssl/certs/ca-certificates.crt"; }

}  // namespace quorvale::http
