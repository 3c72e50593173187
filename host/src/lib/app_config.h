#pragma once
// The fixed application configuration, built into the executable.

#include <string>

namespace quorvale {

struct WindowConfig {
  std::string label;  // the bridge grants calls from this window only
  std::string title;
  std::string firstPage;  // path inside the embedded page
  int width = 0;
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
  bool resizable = true;
};

struct AppConfig {
  std::string productName;
  std::string version;
  int versionMajor = 0;
  int versionMinor = 0;
  int versionMicro = 0;
  std::string identifier;  // names the per-user folders
  std::string maker;
  std::string uriScheme;  // custom scheme serving the embedded page
  std::string uriHost;    // reserved host name under that scheme
  WindowConfig window;
};

const AppConfig& appConfig();

// The origin of every page the window shows: "quorvale://app" (WebKitGTK's
// custom scheme), "http://quorvale.localhost" on Windows; and its host name.
std::string pageOrigin(const AppConfig& config);
std::string pageHost(const AppConfig& config);

// The address of the window's first page.
std::string firstPageUri(const AppConfig& config);

}  // namespace quorvale
