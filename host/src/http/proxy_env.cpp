/*
 * Settles which proxy an address goes through. systemProxySettings() reads the environment and
 * fills the gaps from the user's Internet Settings; curlProxyFor() then picks a proxy by the
 * address's scheme and clears it when a bypass rule matches. The noProxy list is not interpreted
 * here but passed on for libcurl to apply.
 */
#include "http/proxy_env.h"

#include <cstdlib>
#include <initializer_list>

#include "http/internet_settings.h"
#include "lib/glob.h"

namespace quorvale::http {
namespace {

std::string firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable set to an empty text counts as unset, and the next name is tried.
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::string_view unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

bool matches(const BypassRule& rule, const Url& url) {
  if (rule.kind == BypassRule::Kind::localNames)
    return url.host.find('.') == std::string::npos && !url.host.starts_with('[');  // a name, not an IPv6 literal
  if (!rule.scheme.empty() && rule.scheme != url.scheme) return false;
  if (rule.port && *rule.port != effectivePort(url)) return false;
  // Brackets come off both sides, so a rule "::1" and the host "[::1]" are compared in the same
  // form.
  return globMatch(unbracketed(rule.hostPattern), unbracketed(url.host));  // both in lower case
}

}  // namespace

ProxySettings proxySettingsFromEnvironment() {
  ProxySettings s;
  s.http = firstSet({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  s.https = firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  s.noProxy = firstSet({"no_proxy", "NO_PROXY"});
  return s;
}

ProxySettings withFallback(ProxySettings environment, const ProxySettings& fallback) {
  if (environment.http.empty()) environment.http = fallback.http;
  if (environment.https.empty()) environment.https = fallback.https;
  // Both kinds of exception go together: a NO_PROXY that is set also keeps the fallback's bypass
  // rules out.
  if (environment.noProxy.empty()) {
    environment.noProxy = fallback.noProxy;
    environment.bypass = fallback.bypass;
  }
  return environment;
}

ProxySettings systemProxySettings() {
  ProxySettings environment = proxySettingsFromEnvironment();
  if (auto user = userInternetSettings()) return withFallback(std::move(environment), proxySettingsFrom(*user));
  return environment;
}

bool bypassed(const std::vector<BypassRule>& rules, const Url& url) {
  for (const BypassRule& rule : rules)
    if (matches(rule, url)) return true;
  return false;
}

CurlProxy curlProxyFor(const ProxySettings& settings, const Url& url) {
  const std::string& proxy = url.scheme == "https" ? settings.https : settings.http;
  // The empty text matters: libcurl takes it as "no proxy", whereas an unset option would make it
  // consult the environment itself.
  if (proxy.empty() || bypassed(settings.bypass, url)) return {"", settings.noProxy};
  return {proxy, settings.noProxy};
}

}  // namespace quorvale::http
