#pragma once
// The proxy of the user's Windows Internet Settings, as WinINet keeps it under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings. Read on
// Windows only; understood here on every system. Automatic configuration
// scripts (AutoConfigURL, PAC) and automatic detection (WPAD) are not followed.

#include <optional>
#include <string>

#include "http/proxy_env.h"

namespace quorvale::http {

struct InternetSettings {
  bool proxyEnabled = false;  // ProxyEnable is 1
  std::string proxyServer;    // ProxyServer: "host:port", or "http=host:port;https=host:port;…"
  std::string proxyOverride;  // ProxyOverride: exceptions separated by ";", "<local>" among them
};

// The current user's values; nothing where there are none (other systems).
std::optional<InternetSettings> userInternetSettings();

// The proxies and exceptions the values give; nothing when the proxy is off.
ProxySettings proxySettingsFrom(const InternetSettings& values);

}  // namespace quorvale::http
