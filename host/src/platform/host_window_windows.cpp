/*
 * Runs the main window on one thread, from COM set-up to the end of the message loop.
 * runHostWindow creates and shows the window first, then builds the view on it and passes a
 * callback for the outcome. The window procedure finds the shared WindowState through a pointer
 * stored in the window, and forwards size, focus and close to the view once there is one.
 * Destroying the window drops the view and ends the loop. A view failure is only recorded while
 * the loop runs and becomes a SetupError afterwards.
 */
#include "platform/host_window.h"

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/hresult_text.h"
#include "platform/wide_text.h"
#include "platform/webview2_loader.h"
#include "platform/webview2_window.h"
#include "platform/webview_runtime.h"
#include "platform/window_desk.h"

// Windows: the window "main" as a Win32 window hosting the WebView2 view
// (webview2_window.cpp), on the COM apartment of the main thread.

namespace quorvale {

namespace {

constexpr const wchar_t* windowClass = L"QuorvaleMainWindow";
constexpr int iconResource = 1;  // program_resources.rc
constexpr DWORD windowStyle = WS_OVERLAPPEDWINDOW;
// The DPI of 100 % scale, at which one logical pixel is one physical pixel.
constexpr UINT logicalDpi = 96;

class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
    // A constructor that throws gets no destructor call, so CoUninitialize only ever balances a
    // successful CoInitializeEx.
    if (FAILED(result_)) throw SetupError("COM n’a pas pu être initialisé");
  }
  ~ComApartment() { ::CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// The messages over the window while it closes, in the program's own words.
class MessagePrompts final : public ClosePrompts {
 public:
  HWND window = nullptr;
  std::wstring title;

  void tell(const std::string& note) override {
    ::MessageBoxW(window, widen(note).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
  }

  bool askLeave() override {
    // The dialog configuration keeps bare pointers, so these strings have to stay alive until
    // TaskDialogIndirect returns.
    const std::wstring question = widen(leaveQuestion);
    const std::wstring cancel = widen(leaveCancel);
    const std::wstring confirm = widen(leaveConfirm);
    const TASKDIALOG_BUTTON buttons[] = {{IDCANCEL, cancel.c_str()}, {IDOK, confirm.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = window;
    // Lets Escape and the close box dismiss the dialog; they report IDCANCEL, which counts as
    // staying.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = title.c_str();
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszContent = question.c_str();
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = IDCANCEL;
    int chosen = IDCANCEL;
    // When the question cannot be shown the answer is to leave, so a failing dialog does not hold
    // the window open.
    if (FAILED(::TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return true;
    return chosen == IDOK;
  }
};

// Lives on runHostWindow's stack and is reached from the window procedure by address, so it must
// not move while the window exists. The view is built with a reference to the prompts; declared
// after them, it is destroyed before them.
struct WindowState {
  const HostSetup* setup = nullptr;
  MessagePrompts prompts;
  std::unique_ptr<WebView2Window> view;
  std::optional<std::string> failure;
};

// The window's outer size for a client area of `width` × `height` logical pixels.
SIZE outerSize(int width, int height, UINT dpi) {
  // Scales the client area first, then adds the frame for that DPI: a width of 800 at 144 DPI
  // gives 800 × 144 / 96 = 1200 pixels plus borders.
  RECT rect{0, 0, ::MulDiv(width, static_cast<int>(dpi), logicalDpi),
            ::MulDiv(height, static_cast<int>(dpi), logicalDpi)};
  ::AdjustWindowRectExForDpi(&rect, windowStyle, FALSE, 0, dpi);
  // The adjustment moves left and top below zero, so right and bottom alone would miss part of the
  // frame.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The creation parameter is the WindowState address given to CreateWindowExW. Messages that
  // arrive before this one, such as the first WM_GETMINMAXINFO, find no state and take the default
  // path.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<WindowState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!state) return ::DefWindowProcW(window, message, wParam, lParam);
  const auto& config = state->setup->config->window;
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The configured minimum is a logical client size while Windows expects outer pixels, so it
      // is worked out again for the window's current DPI.
      const SIZE least = outerSize(config.minWidth, config.minHeight, ::GetDpiForWindow(window));
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize = POINT{least.cx, least.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // Moved to a monitor at another scale: the size the system suggests keeps the logical size.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // Creating and showing the window already sends sizes, before runHostWindow has made the
      // view.
      if (state->view) state->view->fitToWindow();
      return 0;
    case WM_SETFOCUS:
      if (state->view) state->view->focus();
      return 0;
    case WM_CLOSE:
      // Closing goes through the page: its note, its question on unsaved edits.
      if (state->view) {
        // The window is destroyed only if the view calls this back, so returning 0 here leaves it
        // open meanwhile.
        state->view->requestClose([window] { ::DestroyWindow(window); });
        return 0;
      }
      // Without a view there is no page to ask, and the default handling destroys the window.
      break;
    case WM_DESTROY:
      // The desk was given the view itself, so it must let go before the view is deleted.
      if (state->setup->desk) state->setup->desk->detach();
      state->view.reset();
      ::PostQuitMessage(0);
      return 0;
    default: break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

HWND createMainWindow(WindowState& state) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClassInfo{};
  windowClassInfo.cbSize = sizeof windowClassInfo;
  windowClassInfo.style = CS_HREDRAW | CS_VREDRAW;
  windowClassInfo.lpfnWndProc = windowProcedure;
  windowClassInfo.hInstance = instance;
  windowClassInfo.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour as a brush only with one added to its index.
  windowClassInfo.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClassInfo.lpszClassName = windowClass;
  windowClassInfo.hIcon =
      static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                      ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
  windowClassInfo.hIconSm =
      static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                      ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  ::RegisterClassExW(&windowClassInfo);

  const auto& config = state.setup->config->window;
  const SIZE size = outerSize(config.width, config.height, ::GetDpiForSystem());
  // No position given: the system places the window.
  HWND window = ::CreateWindowExW(0, windowClass, widen(config.title).c_str(), windowStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, &state);
  if (!window) throw SetupError("la fenêtre n’a pas pu être créée");
  // The first size assumed the system DPI, but the window may have opened on a monitor at another
  // scale. With 96 for the system and 144 here, a client width of 1000 becomes 1500; the position
  // is kept.
  const UINT dpi = ::GetDpiForWindow(window);
  if (dpi != ::GetDpiForSystem()) {
    const SIZE scaled = outerSize(config.width, config.height, dpi);
    ::SetWindowPos(window, nullptr, 0, 0, scaled.cx, scaled.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return window;
}

}  // namespace

void runHostWindow(const HostSetup& setup) {
  // Declaration order matters: locals are destroyed in reverse, so the state and its view go
  // first, then the loader, and COM is shut down last, also when something below throws.
  const ComApartment com;
  const WebView2Loader loader(loaderBesideProgram());
  WindowState state;
  state.setup = &setup;
  state.prompts.title = widen(setup.config->productName);
  HWND window = createMainWindow(state);
  state.prompts.window = window;
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetForegroundWindow(window);

  state.view = std::make_unique<WebView2Window>(window, setup, state.prompts);
  if (setup.desk) setup.desk->attach(*state.view);
  // Success needs nothing more here. A failure is stored rather than thrown, since an exception
  // must not unwind through the runtime's callback.
  state.view->create(loader.environmentFactory(), [&state, window, &setup](HRESULT result) {
    if (SUCCEEDED(result)) return;
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      showMissingRuntimeDialog(window, setup.automation ? DialogClosing::byItself : DialogClosing::byUser);
      state.failure = "WebView2 Runtime introuvable (" + hresultText(result) + ")";
    } else {
      state.failure = "la vue web n’a pas pu être créée (" + hresultText(result) + ")";
    }
    // Not from inside the runtime's callback: the window goes once it has returned.
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (setup.desk) setup.desk->detach();
  });

  MSG message;
  // Zero means WM_QUIT and -1 an error; both end the loop.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (state.failure) throw SetupError(*state.failure);
}

}  // namespace quorvale
