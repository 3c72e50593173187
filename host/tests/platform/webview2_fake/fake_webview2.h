/*
 * The factory leads the backend along a chain: environment, controller, web view, settings. Each
 * of these holds a plain reference to the test's Recorder, which must outlive them all. Creation
 * handlers are invoked inside the call itself, while script and PDF handlers are stored until the
 * test answers them. Event handlers are stored too; the test invokes them with the argument
 * classes below, then reads back what the backend set on those arguments.
 */
#pragma once
// A test double of the WebView2 runtime: an environment, a controller, a web
// view and their settings and event arguments, implementing the COM interfaces
// the backend calls (the rest answer E_NOTIMPL, from the generated stubs). What
// the backend does is recorded in one Recorder; the test raises the view's
// events itself and answers its scripts.

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "webview2_stubs.h"

namespace quorvale::fake {

// Strings returned through COM out parameters are freed by the receiver with CoTaskMemFree, so
// they must come from the matching allocator. The extra character is the terminator: "abc" takes 4
// characters, 8 bytes.
inline LPWSTR coTaskText(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
  return copy;
}

// What the backend did to the runtime, and the handlers it left there.
struct Recorder {
  std::wstring userDataFolder;
  std::wstring browserArguments;
  std::wstring targetVersion;
  // The keys are the short names used in the Settings class, such as "devTools". A missing key
  // means that setter was not called, which differs from a recorded FALSE.
  std::map<std::string, BOOL> settings;  // by property name
  // Empty until the backend sets it, so "not asked" can be told from FALSE.
  std::optional<BOOL> externalDrop;
  std::vector<std::wstring> filters;
  std::vector<std::wstring> scripts;  // document-created scripts, in order
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> posted;  // web messages to the page
  std::vector<std::wstring> executed;
  // Only one is kept: a second ExecuteScript replaces it, so a test that needs both answers must
  // give the first before the next script runs.
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> scriptAnswer;  // the last script's, answered by the test
  std::vector<std::wstring> pdfFiles;
  // Holds the last PrintToPdf handler, replaced in the same way.
  ComPtr<ICoreWebView2PrintToPdfCompletedHandler> pdfAnswer;
  int printDialogs = 0;
  bool visible = false;
  bool closed = false;
  // The controller's zoom getter and setter both work on this value, so a test can also set it
  // directly to play a zoom made by the user.
  double zoom = 1.0;

  // One slot for each event: registering a second handler for the same event replaces the first.
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> messageReceived;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> contentLoading;
  ComPtr<ICoreWebView2ZoomFactorChangedEventHandler> zoomChanged;
  ComPtr<ICoreWebView2Controller> controller;
};

class Settings final : public Stub_ICoreWebView2Settings {
 public:
  explicit Settings(Recorder& r) : r_(r) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devTools", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override { return set("contextMenus", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("statusBar", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoomControl", v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set("hostObjects", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return set("webMessages", v); }

 private:
  // Every setter ends here and succeeds; the last value written for a name wins.
  HRESULT set(const char* name, BOOL value) {
    r_.settings[name] = value;
    return S_OK;
  }
  Recorder& r_;
};

// Printing is asked for through ICoreWebView2_16, which older runtimes lack.
enum class Printing { available, missing };

class WebView final : public Stub_ICoreWebView2_16 {
 public:
  WebView(Recorder& r, Printing printing) : r_(r), printing_(printing) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // The missing case answers only for IUnknown and the base interface, so a query for
    // ICoreWebView2_16, or any version between, fails as on an old runtime. COM wants the out
    // pointer cleared on failure.
    if (printing_ == Printing::missing && iid != IID_IUnknown && iid != IID_ICoreWebView2) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return Stub_ICoreWebView2_16::QueryInterface(iid, object);
  }
  // Each call makes a new object, but the values live in the recorder, so what is set through one
  // is seen whichever object was used.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings(r_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    r_.navigations.emplace_back(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    r_.filters.emplace_back(uri);
    return S_OK;
  }
  // The registration token is not filled in, here or in the other add_ methods; a test reaches the
  // handler through the recorder.
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
    r_.resourceRequested = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.messageReceived = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.navigationStarting = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken*) override {
    r_.newWindowRequested = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken*) override {
    r_.contentLoading = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    r_.scripts.emplace_back(script);
    // Completes before the call returns, and every script gets the same id, "script".
    done->Invoke(S_OK, L"script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override {
    r_.posted.emplace_back(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    r_.executed.emplace_back(script);
    // Left unanswered on purpose of timing: the call returns first, as with the real runtime, and
    // the test chooses when the result arrives and what it is.
    r_.scriptAnswer = ComPtr(done);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND) override {
    ++r_.printDialogs;
    return S_OK;
  }
  // No file is written and the print settings are ignored; the test decides through the stored
  // handler whether printing succeeded.
  HRESULT STDMETHODCALLTYPE PrintToPdf(LPCWSTR file, ICoreWebView2PrintSettings*,
                                       ICoreWebView2PrintToPdfCompletedHandler* done) override {
    r_.pdfFiles.emplace_back(file);
    r_.pdfAnswer = ComPtr(done);
    return S_OK;
  }

 private:
  Recorder& r_;
  Printing printing_;
};

class Controller final : public Stub_ICoreWebView2Controller4 {
 public:
  Controller(Recorder& r, Printing printing) : r_(r), view_(ComPtr<ICoreWebView2>::adopt(new WebView(r, printing))) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = view_.get();
    // The caller releases the pointer it receives, so it needs a reference of its own beside the
    // one view_ keeps.
    view_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    r_.visible = visible;
    return S_OK;
  }
  // Bounds and focus calls succeed without being recorded.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  // Only notes the call. The view and the stored handlers remain, so a test can still raise events
  // after the close.
  HRESULT STDMETHODCALLTYPE Close() override {
    r_.closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = r_.zoom;
    return S_OK;
  }
  // Does not raise the zoom-changed event; a test that wants it invokes the stored handler.
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    r_.zoom = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken*) override {
    r_.zoomChanged = ComPtr(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    r_.externalDrop = allow;
    return S_OK;
  }

 private:
  Recorder& r_;
  ComPtr<ICoreWebView2> view_;
};

// An answer the backend built for a page request.
class Response final : public Stub_ICoreWebView2WebResourceResponse {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

class Environment final : public Stub_ICoreWebView2Environment {
 public:
  Environment(Recorder& r, Printing printing) : r_(r), printing_(printing) {}
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // Stored before the handler runs, so the recorder already has the controller while the backend
    // sets it up.
    r_.controller = ComPtr<ICoreWebView2Controller>::adopt(new Controller(r_, printing_));
    done->Invoke(S_OK, r_.controller.get());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** made) override {
    auto* response = new Response();
    response->status = status;
    response->reason = reason;
    response->headers = headers;
    // The body is sized from the stream's total length, then cut to what was read. Reading starts
    // at the current position: a 10-byte stream left at offset 4 yields 6 bytes. The stream,
    // reason and headers are used unchecked, so none may be null, even for an empty body.
    STATSTG stat{};
    content->Stat(&stat, STATFLAG_NONAME);
    response->body.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    content->Read(response->body.data(), static_cast<ULONG>(response->body.size()), &read);
    response->body.resize(read);
    *made = response;
    return S_OK;
  }

 private:
  Recorder& r_;
  Printing printing_;
};

class Request final : public Stub_ICoreWebView2WebResourceRequest {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskText(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class ResourceRequestedArgs final : public Stub_ICoreWebView2WebResourceRequestedEventArgs {
 public:
  explicit ResourceRequestedArgs(std::wstring uri)
      : request_(ComPtr<ICoreWebView2WebResourceRequest>::adopt(new Request(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = request_.get();
    request_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = ComPtr(response);
    return S_OK;
  }
  // The cast holds only for responses made by the fake Environment. The result is null until the
  // backend has called put_Response.
  const Response* response() const { return static_cast<const Response*>(response_.get()); }

 private:
  ComPtr<ICoreWebView2WebResourceRequest> request_;
  ComPtr<ICoreWebView2WebResourceResponse> response_;
};

// The source address is given apart from the text, so a test can send the same message as if from
// another page.
class MessageArgs final : public Stub_ICoreWebView2WebMessageReceivedEventArgs {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = coTaskText(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = coTaskText(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class NavigationArgs final : public Stub_ICoreWebView2NavigationStartingEventArgs {
 public:
  explicit NavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  // Stays FALSE if the handler never calls put_Cancel, so it reads the same as an explicit FALSE.
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
};

class NewWindowArgs final : public Stub_ICoreWebView2NewWindowRequestedEventArgs {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = coTaskText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  std::wstring uri_;
};

// Overrides nothing: the handler gets an arguments object with only the generated answers.
class ContentLoadingArgs final : public Stub_ICoreWebView2ContentLoadingEventArgs {};

// The factory the backend is given: records the options, then hands over the
// environment (or fails as a machine without the runtime does).
inline std::function<HRESULT(const std::wstring&, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
environmentFactory(Recorder& r, Printing printing = Printing::available, HRESULT outcome = S_OK) {
  // The recorder is captured by reference and must outlive the returned function; the other two
  // are copied.
  return [&r, printing, outcome](const std::wstring& folder, ICoreWebView2EnvironmentOptions* options,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
    // A failure returns before anything is recorded and without invoking the handler, so the
    // backend learns of it from the return value alone.
    if (FAILED(outcome)) return outcome;
    r.userDataFolder = folder;
    LPWSTR text = nullptr;
    options->get_AdditionalBrowserArguments(&text);
    r.browserArguments = text ? text : L"";
    ::CoTaskMemFree(text);
    // Cleared after the free, so a getter that writes nothing leaves null, read as an empty
    // string, and not the pointer just freed.
    text = nullptr;
    options->get_TargetCompatibleBrowserVersion(&text);
    r.targetVersion = text ? text : L"";
    ::CoTaskMemFree(text);
    const auto environment = ComPtr<ICoreWebView2Environment>::adopt(new Environment(r, printing));
    // The handler runs inside the factory call and its result becomes the factory's own. The local
    // reference ends on return, so a backend that needs the environment later must hold one
    // itself.
    return done->Invoke(S_OK, environment.get());
  };
}

}  // namespace quorvale::fake
