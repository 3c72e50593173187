#pragma once
// The proxies a request goes through. The environment's variables come first,
// in lower or upper case (libcurl reads http_proxy only in lower case, so the
// service settles every variable itself); what they leave unset comes from the
// user's Internet Settings on Windows (internet_settings.h). The outcome is
// handed to libcurl explicitly, request by request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/url.h"

namespace quorvale::http {

// One entry of Windows' proxy exceptions (ProxyOverride).
struct BypassRule {
  enum class Kind { localNames, pattern };  // "<local>": every host name without a dot
  Kind kind = Kind::pattern;
  std::string scheme;       // empty: any scheme
  std::string hostPattern;  // lower case; "*" stands for any run of characters
  std::optional<int> port;  // absent: any port
};

struct ProxySettings {
  std::string http;                // proxy for http addresses; empty for none
  std::string https;               // proxy for https addresses; empty for none
  std::string noProxy;             // libcurl's NOPROXY list (the environment's NO_PROXY)
  std::vector<BypassRule> bypass;  // Windows' exceptions, applied before libcurl's list
};

ProxySettings proxySettingsFromEnvironment();

// The environment's settings, with what they leave unset taken from `fallback`:
// each proxy on its own; the exceptions only when NO_PROXY names none.
ProxySettings withFallback(ProxySettings environment, const ProxySettings& fallback);

// What the program uses: the environment, then the user's Internet Settings.
ProxySettings systemProxySettings();

// What libcurl is given for one address: CURLOPT_PROXY ("" = none) and CURLOPT_NOPROXY.
struct CurlProxy {
  std::string proxy;
  std::string noProxy;
  bool operator==(const CurlProxy&) const = default;
};

CurlProxy curlProxyFor(const ProxySettings& settings, const Url& url);

bool bypassed(const std::vector<BypassRule>& rules, const Url& url);

}  // namespace quorvale::http
