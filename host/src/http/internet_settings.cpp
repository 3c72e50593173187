#include "http/internet_settings.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request_headers.h"

namespace quorvale::http {
namespace {

// The entries of a ";" list, trimmed, empty ones left out.
std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const size_t end = list.find(';');
    std::string entry = trimmedValue(list.substr(0, end));
    if (!entry.empty()) out.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return out;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Splits "host:port" (the host possibly "[v6]") at its port, when it has one.
std::pair<std::string_view, std::optional<int>> hostAndPort(std::string_view text) {
  const size_t bracket = text.rfind(']');
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket) ||
      (bracket == std::string_view::npos && text.find(':') != colon))  // a bare IPv6 address has no port
    return {text, std::nullopt};
  const std::string_view port = text.substr(colon + 1);
  if (!allDigits(port) || port.size() > 5) return {text, std::nullopt};
  return {text.substr(0, colon), std::stoi(std::string(port))};
}

// A proxy as WinINet names it, in the form libcurl reads: with its scheme and
// its port always written (libcurl's default port, 1080, is not WinINet's 80).
std::string proxyAddress(std::string_view value, std::string_view defaultScheme) {
  std::string scheme(defaultScheme);
  if (const size_t sep = value.find("://"); sep != std::string_view::npos) {
    scheme = lowerCase(value.substr(0, sep));
    value.remove_prefix(sep + 3);
  }
  if (const size_t slash = value.find('/'); slash != std::string_view::npos) value = value.substr(0, slash);
  if (value.empty()) return {};
  auto [host, port] = hostAndPort(value);
  const int defaultPort = scheme == "https" ? 443 : scheme.starts_with("socks") ? 1080 : 80;
  return scheme + "://" + std::string(host) + ":" + std::to_string(port.value_or(defaultPort));
}

BypassRule bypassRule(std::string_view entry) {
  BypassRule rule;
  const std::string text = lowerCase(entry);
  if (text == "<local>") {
    rule.kind = BypassRule::Kind::localNames;
    return rule;
  }
  std::string_view rest = text;
  if (const size_t sep = rest.find("://"); sep != std::string_view::npos) {
    rule.scheme = std::string(rest.substr(0, sep));
    rest.remove_prefix(sep + 3);
  }
  auto [host, port] = hostAndPort(rest);
  rule.hostPattern = std::string(host);
  rule.port = port;
  return rule;
}

}  // namespace

ProxySettings proxySettingsFrom(const InternetSettings& values) {
  ProxySettings settings;
  if (!values.proxyEnabled) return settings;
  // "host:port" serves every scheme; "scheme=host:port" entries serve their own.
  // A SOCKS entry serves the schemes left without one, as Windows' browsers read it.
  std::map<std::string, std::string, std::less<>> byScheme;
  std::string every;
  for (const std::string& entry : entries(values.proxyServer)) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (every.empty()) every = proxyAddress(entry, "http");
      continue;
    }
    const std::string scheme = lowerCase(trimmedValue(entry.substr(0, equals)));
    const std::string value = trimmedValue(entry.substr(equals + 1));
    byScheme.emplace(scheme, proxyAddress(value, scheme == "socks" ? "socks4" : "http"));
  }
  auto pick = [&](const std::string& scheme) -> std::string {
    if (auto own = byScheme.find(scheme); own != byScheme.end() && !own->second.empty()) return own->second;
    if (!every.empty()) return every;
    if (auto socks = byScheme.find("socks"); socks != byScheme.end()) return socks->second;
    return {};
  };
  settings.http = pick("http");
  settings.https = pick("https");
  for (const std::string& entry : entries(values.proxyOverride)) settings.bypass.push_back(bypassRule(entry));
  return settings;
}

}  // namespace quorvale::http
