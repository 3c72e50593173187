#pragma once
// The user's Internet Settings as a test sets them: on Windows written to the
// registry (HKCU) and read back by the program as it runs; elsewhere, where
// no registry exists, handed straight to the code that understands them.

#include <optional>
#include <string>

#include "http/proxy_env.h"

namespace quorvale::testing_system {

// Values of the Internet Settings key; an absent one is not in the registry.
struct RegistryValues {
  std::optional<unsigned> proxyEnable;
  std::optional<std::string> proxyServer;
  std::optional<std::string> proxyOverride;
};

// The settings the program reads with these values in place, the process's
// environment as it stands.
http::ProxySettings programProxySettingsWith(const RegistryValues& values);

// Windows only: the values stay in the registry for the object's lifetime; the
// user's own come back afterwards.
class ScopedInternetSettings {
 public:
  explicit ScopedInternetSettings(const RegistryValues& values);
  ~ScopedInternetSettings();
  ScopedInternetSettings(const ScopedInternetSettings&) = delete;
  ScopedInternetSettings& operator=(const ScopedInternetSettings&) = delete;

 private:
  RegistryValues saved_;
};

}  // namespace quorvale::testing_system
