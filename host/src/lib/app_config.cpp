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

std::string pageOrigin(const AppConfig& config) { return config.uriScheme + "://" + config.uriHost; }

std::string firstPageUri(const AppConfig& config) { return pageOrigin(config) + "/" + config.window.firstPage; }

}  // namespace quorvale
