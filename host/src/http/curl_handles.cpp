/*
 * Holds libcurl's global set-up in a function-local static, so later calls of
 * ensureCurlInitialised cost only a check.
 */
#include "http/curl_handles.h"

namespace quorvale::http {
namespace {
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
}  // namespace

void ensureCurlInitialised() {
  static CurlGlobal global;  // thread-safe one-time construction
}

}  // namespace quorvale::http
