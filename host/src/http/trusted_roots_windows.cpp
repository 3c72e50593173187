#include "http/trusted_roots.h"

namespace quorvale::http {

// Schannel checks servers against the Windows certificate store, which the
// system and the organisation's policies keep up to date.
std::string systemTrustedRoots() { return {}; }

}  // namespace quorvale::http
