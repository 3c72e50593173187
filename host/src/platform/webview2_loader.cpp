/*
 * Loads the WebView2 loader DLL from a given path and offers its environment-creating function as
 * a callable. The constructor ends with both module and entry point in hand or throws.
 * loaderBesideProgram supplies the path next to the executable.
 */
#include "platform/webview2_loader.h"

#include <string>

#include "lib/utf8_path.h"

namespace quorvale {

namespace {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace

WebView2Loader::WebView2Loader(const std::filesystem::path& dll) {
  module_ = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module_) throw SetupError("WebView2Loader.dll introuvable : " + utf8Text(dll));
  create_ = ::GetProcAddress(module_, "CreateCoreWebView2EnvironmentWithOptions");
  // The destructor does not run for an object whose constructor throws, so the module is freed by
  // hand.
  if (!create_) {
    ::FreeLibrary(module_);
    throw SetupError("WebView2Loader.dll sans CreateCoreWebView2EnvironmentWithOptions : " + utf8Text(dll));
  }
}

WebView2Loader::~WebView2Loader() { ::FreeLibrary(module_); }

EnvironmentFactory WebView2Loader::environmentFactory() const {
  const auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(create_));
  return [create](const std::wstring& userDataFolder, ICoreWebView2EnvironmentOptions* options,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The null first argument asks for the installed runtime rather than one in a given folder.
    return create(nullptr, userDataFolder.c_str(), options, done);
  };
}

std::filesystem::path loaderBesideProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw SetupError("chemin du programme introuvable");
    // A length equal to the buffer's size means a cut path: 260 of 260 doubles the buffer to 520
    // and asks again, while 45 of 260 trims it to 45 and ends the loop.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / L"WebView2Loader.dll";
}

}  // namespace quorvale
