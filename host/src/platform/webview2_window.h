#pragma once
// Windows: the window's WebView2 web view. Creates it (environment, controller,
// settings), serves the embedded page on the page's ".localhost" origin, runs
// the call bridge over web messages, keeps every other address out of the
// window (to the opener), asks the page before closing, prints and saves. The
// environment comes from an EnvironmentFactory: the loader's in the program, a
// test double in the tests. Main thread only (COM apartment thread).

#include <windows.h>

#include "WebView2.h"

#include <functional>
#include <memory>
#include <string>

#include "platform/host_window.h"
#include "platform/window_desk.h"

namespace quorvale {

// Starts making a WebView2 environment: CreateCoreWebView2EnvironmentWithOptions
// with no browser folder of its own. It may fail at once (no runtime:
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) or through `done`.
using EnvironmentFactory =
    std::function<HRESULT(const std::wstring& userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// The runtime's arguments, and nothing else.
inline constexpr const wchar_t* webViewBrowserArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// The messages the window shows over itself while closing (message boxes in the
// program; the tests answer them).
class ClosePrompts {
 public:
  virtual ~ClosePrompts() = default;
  virtual void tell(const std::string& note) = 0;  // one button, no question
  virtual bool askLeave() = 0;                     // the unsaved-edits question: true to leave
};

class WebView2Window final : public DocumentWindow {
 public:
  // `window` hosts the view; `setup` and `prompts` outlive this.
  WebView2Window(HWND window, const HostSetup& setup, ClosePrompts& prompts);
  ~WebView2Window() override;
  WebView2Window(const WebView2Window&) = delete;
  WebView2Window& operator=(const WebView2Window&) = delete;

  // Starts creating the view; `created` runs once, with S_OK once the first page
  // is asked for, or with the failure.
  void create(const EnvironmentFactory& factory, std::function<void(HRESULT)> created);

  // The window's client area changed, or it got the focus.
  void fitToWindow();
  void focus();

  // The user asked to close: the page's note is told, its question asked when it
  // holds unsaved edits, then `close` runs unless the user stayed. A second
  // request while the page is being asked is ignored.
  void requestClose(std::function<void()> close);

  void print(const std::optional<std::filesystem::path>& pdfFile, std::function<void(PrintResult)> done) override;
  void askSavePath(const std::string& suggestedName,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;

  struct State;

 private:
  std::shared_ptr<State> state_;  // the bridge's answers hold it weakly
};

}  // namespace quorvale
