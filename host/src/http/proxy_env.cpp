#include "http/proxy_env.h"

#include <cstdlib>
#include <initializer_list>

namespace quorvale::http {
namespace {
std::string firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}
}  // namespace

ProxySettings proxySettingsFromEnvironment() {
  ProxySettings s;
  s.http = firstSet({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  s.https = firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  s.noProxy = firstSet({"no_proxy", "NO_PROXY"});
  return s;
}

const std::string& proxyFor(const ProxySettings& settings, std::string_view scheme) {
  return scheme == "https" ? settings.https : settings.http;
}

}  // namespace quorvale::http
