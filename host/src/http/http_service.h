#pragma once
#include <string>
#include <vector>

#include "http/proxy_env.h"
#include "http/transfer.h"
#include "http/trusted_roots.h"
#include "lib/service.h"

namespace quorvale {

// Builds the http service: its operations for the call bridge and its exit work.
Service makeHttpService(const ServiceContext& context);

// What the service is built with. The defaults are the program's; tests narrow
// the scope or trust a test authority.
struct HttpOptions {
  std::vector<std::string> allowed{"https://*", "http://*"};  // address scope, "*" = anything
  std::vector<std::string> denied;
  std::string caBundle = http::systemTrustedRoots();  // empty: the system's certificate store
  std::string userAgent;                              // empty: the service's own product token
  http::ProxySettings proxies = http::systemProxySettings();
  http::TransferLimits limits;  // connection and stall limits (tests shorten them)
};

Service makeHttpService(const ServiceContext& context, HttpOptions options);

}  // namespace quorvale
