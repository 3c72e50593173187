#pragma once
// Proxies named by the environment, in lower or upper case. libcurl reads
// http_proxy only in lower case, so the service settles every variable itself
// and hands libcurl the outcome explicitly.

#include <string>
#include <string_view>

namespace quorvale::http {

struct ProxySettings {
  std::string http;     // proxy for http addresses; empty for none
  std::string https;    // proxy for https addresses; empty for none
  std::string noProxy;  // libcurl's NOPROXY list
};

ProxySettings proxySettingsFromEnvironment();

const std::string& proxyFor(const ProxySettings& settings, std::string_view scheme);

}  // namespace quorvale::http
