// Which proxy a request is given, from the environment's variables and the
// user's Internet Settings: the registry's values (ProxyEnable, ProxyServer,
// ProxyOverride) and what libcurl receives for each address. On Windows the
// values go through the registry and the program's own reading of it.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/proxy_env.h"
#include "http/url.h"
#include "internet_settings_support.h"
#include "system_support.h"

namespace quorvale {
namespace {

using namespace testing_system;

// Both spellings are listed because variable names are case-sensitive on POSIX. A variable that a
// row sets must appear here too, since this list is what gets cleared between rows.
constexpr const char* proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                          "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// One situation and the proxies expected from it. The registry values stand in the order
// ProxyEnable, ProxyServer, ProxyOverride, and std::nullopt marks a value that is absent.
struct Row {
  std::string label;
  std::vector<std::pair<const char*, std::string>> environment;
  RegistryValues registry;
  // An empty proxy means that the address is reached directly.
  std::vector<std::pair<std::string, std::string>> proxyByAddress;  // address → CURLOPT_PROXY
  // Expected alike for each address of the row. Windows' exceptions do not show up here: they
  // appear as an empty proxy for the addresses they match.
  std::string noProxy;                                              // CURLOPT_NOPROXY
};

const std::string office = "http://proxy.musee.fr:3128";

TEST(ProxySettings, FromTheEnvironmentThenTheUsersInternetSettings) {
  const std::vector<Row> rows{
      {"proxy switched off",
       {},
       {0u, "proxy.musee.fr:3128", "<local>"},
       {{"http://collections.musee.fr/", ""}, {"https://collections.musee.fr/", ""}},
       ""},
      {"ProxyEnable absent",
       {},
       {std::nullopt, "proxy.musee.fr:3128", std::nullopt},
       {{"http://collections.musee.fr/", ""}, {"https://collections.musee.fr/", ""}},
       ""},
      {"switched on without a server",
       {},
       {1u, std::nullopt, "<local>"},
       {{"http://collections.musee.fr/", ""}, {"https://collections.musee.fr/", ""}},
       ""},
      {"one proxy for every scheme",
       {},
       {1u, "proxy.musee.fr:3128", std::nullopt},
       {{"http://collections.musee.fr/", office}, {"https://collections.musee.fr/", office}},
       ""},
      // libcurl's default proxy port is 1080; WinINet's is 80.
      {"no port: port 80",
       {},
       {1u, "proxy.musee.fr", std::nullopt},
       {{"https://collections.musee.fr/", "http://proxy.musee.fr:80"}},
       ""},
      {"written as an address",
       {},
       {1u, "HTTP://proxy.musee.fr:8080/", std::nullopt},
       {{"https://collections.musee.fr/", "http://proxy.musee.fr:8080"}},
       ""},
      {"IPv6 proxy",
       {},
       {1u, "[fd00::1]:3128", std::nullopt},
       {{"https://collections.musee.fr/", "http://[fd00::1]:3128"}},
       ""},
      {"one proxy per scheme",
       {},
       {1u, "http=web.musee.fr:8080;https=tls.musee.fr:8443;ftp=ftp.musee.fr:21", std::nullopt},
       {{"http://collections.musee.fr/", "http://web.musee.fr:8080"},
        {"https://collections.musee.fr/", "http://tls.musee.fr:8443"}},
       ""},
      {"per scheme, blanks and capitals",
       {},
       {1u, " HTTPS = tls.musee.fr:8443 ; HTTP=web.musee.fr ;", std::nullopt},
       {{"http://collections.musee.fr/", "http://web.musee.fr:80"},
        {"https://collections.musee.fr/", "http://tls.musee.fr:8443"}},
       ""},
      {"no entry for https: https goes direct",
       {},
       {1u, "http=web.musee.fr:8080", std::nullopt},
       {{"http://collections.musee.fr/", "http://web.musee.fr:8080"}, {"https://collections.musee.fr/", ""}},
       ""},
      {"SOCKS serves the schemes without their own",
       {},
       {1u, "https=tls.musee.fr:8443;socks=socks.musee.fr", std::nullopt},
       {{"http://collections.musee.fr/", "socks4://socks.musee.fr:1080"},
        {"https://collections.musee.fr/", "http://tls.musee.fr:8443"}},
       ""},
      {"<local>: host names without a dot",
       {},
       {1u, "proxy.musee.fr:3128", "<LOCAL>"},
       {{"http://intranet/", ""},
        {"https://localhost:8443/", ""},
        {"http://127.0.0.1/", office},  // an address is not a name, and it has dots
        {"http://[::1]/", office},
        {"https://collections.musee.fr/", office}},
       ""},
      {"wildcards, case and blanks",
       {},
       {1u, "proxy.musee.fr:3128", " *.Intra.Musee.fr ; 10.*;;serveur-collections.musee.fr"},
       {{"https://a.intra.musee.fr/", ""},
        {"https://a.b.intra.musee.fr/", ""},
        {"https://intra.musee.fr/", office},  // "*." asks for a name before the dot
        {"http://10.1.2.3/", ""},
        {"http://110.1.2.3/", office},  // a pattern covers the whole host
        {"https://SERVEUR-collections.musee.fr/", ""},
        {"https://serveur-collections.musee.fr.evil.example/", office}},
       ""},
      {"a pattern's scheme and port",
       {},
       {1u, "proxy.musee.fr:3128", "https://*.musee.fr;*:8443;collections.musee.fr:80"},
       {{"https://web.musee.fr/", ""},
        {"http://web.musee.fr/", office},
        {"http://depot.example.org:8443/", ""},
        {"http://collections.musee.fr/", ""},  // port 80 by default
        {"http://collections.musee.fr:8080/", office}},
       ""},
      {"the environment first, Windows for the rest",
       {{"HTTPS_PROXY", "http://env.musee.fr:9000"}},
       {1u, "proxy.musee.fr:3128", "*.intra.musee.fr"},
       {{"https://collections.musee.fr/", "http://env.musee.fr:9000"},
        {"http://collections.musee.fr/", office},
        {"https://a.intra.musee.fr/", ""}},
       ""},
      {"lower-case variable",
       {{"http_proxy", "http://env.musee.fr:9000"}},
       {1u, "proxy.musee.fr:3128", std::nullopt},
       {{"http://collections.musee.fr/", "http://env.musee.fr:9000"}, {"https://collections.musee.fr/", office}},
       ""},
      {"NO_PROXY replaces Windows' exceptions",
       {{"NO_PROXY", ".intra.musee.fr"}},
       {1u, "proxy.musee.fr:3128", "*.example.org"},
       {{"https://depot.example.org/", office}, {"https://a.intra.musee.fr/", office}},
       ".intra.musee.fr"},
      {"the environment alone when Windows' proxy is off",
       {{"ALL_PROXY", "http://env.musee.fr:9000"}},
       {0u, "proxy.musee.fr:3128", std::nullopt},
       {{"http://collections.musee.fr/", "http://env.musee.fr:9000"},
        {"https://collections.musee.fr/", "http://env.musee.fr:9000"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Starting from no proxy variables keeps the previous row, and the proxy settings of the
    // machine running the tests, out of this row's result.
    for (const char* name : proxyVariables) clearVariable(name);
    for (const auto& [name, value] : row.environment) setVariable(name, value);
    // The row's variables are in place before the settings are built. One settings object then
    // answers for each address of the row, so a lookup must not depend on the ones before it.
    const http::ProxySettings settings = programProxySettingsWith(row.registry);
    for (const auto& [address, proxy] : row.proxyByAddress) {
      SCOPED_TRACE(address);
      // The address has to parse, as the lookup takes a parsed URL and dereferencing an empty
      // optional would be undefined; hence the ASSERT.
      const auto url = http::parseUrl(address);
      ASSERT_TRUE(url.has_value());
      // Both fields are compared together, so a right proxy with an unexpected exception list
      // fails as well.
      EXPECT_EQ(http::curlProxyFor(settings, *url), (http::CurlProxy{proxy, row.noProxy}));
    }
  }
  // The variables belong to the whole process, so the last row's must not reach the tests that run
  // afterwards.
  for (const char* name : proxyVariables) clearVariable(name);
}

}  // namespace
}  // namespace quorvale
