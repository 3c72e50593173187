#pragma once
// Windows: WebView2Loader.dll, shipped beside the program and loaded from
// there by its full path (never searched for, never fetched). Its static
// library is built for MSVC only, hence the DLL.

#include <windows.h>

#include <filesystem>

#include "platform/webview2_window.h"

namespace quorvale {

class WebView2Loader {
 public:
  // Throws SetupError when the DLL or its entry point is missing.
  explicit WebView2Loader(const std::filesystem::path& dll);
  ~WebView2Loader();
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;

  // The loader's CreateCoreWebView2EnvironmentWithOptions; valid while this lives.
  EnvironmentFactory environmentFactory() const;

 private:
  HMODULE module_ = nullptr;
  FARPROC create_ = nullptr;
};

// WebView2Loader.dll in the folder of the running program.
std::filesystem::path loaderBesideProgram();

}  // namespace quorvale
