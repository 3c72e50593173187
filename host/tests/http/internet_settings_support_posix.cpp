/*
 * Turns registry-style values into proxy settings in memory, then combines them with those from
 * the environment.
 */
#include "http/internet_settings.h"
#include "internet_settings_support.h"

namespace quorvale::testing_system {

http::ProxySettings programProxySettingsWith(const RegistryValues& values) {
  // An absent proxyEnable gives false, just as 0 does.
  const http::InternetSettings settings{values.proxyEnable == 1u, values.proxyServer.value_or(""),
                                        values.proxyOverride.value_or("")};
  return http::withFallback(http::proxySettingsFromEnvironment(), http::proxySettingsFrom(settings));
}

}  // namespace quorvale::testing_system
