#include "lib/app_config.h"

#include "lib/version.h"

namespace quorvale {

const AppConfig& appConfig() {
  static const AppConfig config{
      .productName = "Quorvale",
      .version = programVersion,
      .versionMajor = programVersionMajor,
      .versionMinor = programVersionMinor,
      .versionMicro = programVersionMicro,
      .identifier = "fr.altrevia.quorvale",
      .maker = "Altrevia",
      .uriScheme = "quorvale",
      .uriHost = "app",
      .window =
          {
              .label = "main",
              .title = "Quorvale — CollectiveAccess",
              .firstPage = "index.html",
              .width = 1100,
              .height = 800,
              .minWidth = 360,
              .minHeight = 600,
              .resizable = true,
          },
  };
  return config;
}

#ifdef _WIN32
// WebView2 serves a custom scheme's pages only through a request handler on an
// http origin: a name under ".localhost" reaches no network and no other program.
std::string pageHost(const AppConfig& config) { return config.uriScheme + ".localhost"; }
std::string pageOrigin(const AppConfig& config) { return "http://" + pageHost(config); }
#else
std::string pageHost(const AppConfig& config) { return config.uriHost; }
std::string pageOrigin(const AppConfig& config) { return config.uriScheme + "://" + pageHost(config); }
#endif

std::string firstPageUri(const AppConfig& config) { return pageOrigin(config) + "/" + config.window.firstPage; }

}  // namespace quorvale
