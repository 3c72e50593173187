/*
 * Hosts the page in a WebView2 control: creates the view, answers resource requests, carries
 * bridge calls and handles closing, printing and save paths. Creation is a chain of asynchronous
 * steps, from environment to controller to scripts to first navigation, and its outcome is
 * reported through finishCreation. The steps share one State, which callbacks hold weakly, so that
 * one arriving after the window is gone does nothing. Bridge calls go out through the dispatcher
 * and come back through the main thread, tagged with the document that made them.
 */
#include "platform/webview2_window.h"

#include <shlwapi.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/asset_server.h"
#include "lib/json_ascii.h"
#include "lib/page_request.h"
#include "lib/rejection.h"
#include "lib/utf8_path.h"
#include "platform/bridge_shim_script.h"
#include "platform/com_callback.h"
#include "platform/main_thread.h"
#include "platform/save_dialog_windows.h"
#include "platform/hresult_text.h"
#include "platform/wide_text.h"

namespace quorvale {

namespace {

// A text the runtime allocated and the caller frees.
struct CoTaskText {
  // Passed to the runtime as an out-parameter. When the call leaves it null, utf8 gives an empty
  // text and CoTaskMemFree does nothing.
  LPWSTR raw = nullptr;
  ~CoTaskText() { ::CoTaskMemFree(raw); }
  std::string utf8() const { return raw ? narrow(raw) : std::string(); }
};

// Copies the text with its terminator into memory that the receiver frees with CoTaskMemFree, as
// COM expects of returned strings. The size is in bytes: "fr" takes (2 + 1) * 2 = 6, wchar_t
// having two bytes on Windows. Gives null when the allocation fails.
LPWSTR coTaskCopy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

// The options the environment is made with: the browser arguments, and the
// runtime version the SDK's headers were written for.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return get(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return put(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return get(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return put(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return get(version_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return put(version_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  // Accepts the value without keeping it: the getter above goes on answering FALSE.
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The decrement's own result decides. Reading references_ again could see another thread's
    // change, or memory that thread has already freed.
    const ULONG left = --references_;
    if (left == 0) delete this;  // COM lifetime
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICoreWebView2EnvironmentOptions) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      // The pointer handed out carries a reference of its own, which the caller must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }

 private:
  // Each call allocates a fresh copy for the caller, so the field can change later without
  // touching texts already handed out.
  static HRESULT get(const std::wstring& field, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = coTaskCopy(field);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT put(std::wstring& field, LPCWSTR value) {
    // A wstring cannot be assigned from a null pointer, so null is taken as the empty text.
    field = value ? value : L"";
    return S_OK;
  }

  std::wstring arguments_ = webViewBrowserArguments;
  std::wstring language_;
  std::wstring version_ = QUORVALE_WEBVIEW2_TARGET_VERSION;
  // Starts at one, the maker's own reference, which create passes to its ComPtr through adopt.
  std::atomic<ULONG> references_{1};
};

// "<id> <message>": the id the page's shim gave the call, then the call itself.
struct BridgeMessage {
  std::string id;
  std::string call;
};
// Splits at the first space: "12 {}" gives the id "12" and the call "{}", while "12" alone, " {}"
// and "1a {}" give nullopt. The id stays text because it is only sent back in front of the answer.
std::optional<BridgeMessage> readBridgeMessage(const std::string& text) {
  const std::size_t space = text.find(' ');
  if (space == 0 || space == std::string::npos) return std::nullopt;
  unsigned long id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + space, id);
  // from_chars stops at the first non-digit without an error, so "1a" is caught only by comparing
  // the end. An id too large for unsigned long is refused through the error.
  if (error != std::errc() || end != text.data() + space) return std::nullopt;
  return BridgeMessage{text.substr(0, space), text.substr(space + 1)};
}

// Closing: the page's note, and whether it lets the window go without asking.
std::wstring closingCheckScript() {
  // Evaluates to an object with the fields note and leave, which ExecuteScript returns as JSON to
  // requestClose. The event is made cancelable because preventDefault has no effect otherwise; a
  // listener that calls it turns leave to false.
  return widen(std::string("(() => { const note = ") + closingNoteScript +
               "; const event = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(event);"
               " return { note, leave: !event.defaultPrevented }; })()");
}

}  // namespace

struct WebView2Window::State : std::enable_shared_from_this<State> {
  HWND window = nullptr;
  // Borrowed, like prompts below: both are kept by address and must outlive the window.
  const HostSetup* setup = nullptr;
  ClosePrompts* prompts = nullptr;
  std::string origin;
  std::wstring wideOrigin;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::function<void(HRESULT)> created;
  // Bumped with each new document: answers to an earlier one are dropped.
  unsigned long document = 0;
  bool closing = false;

  void finishCreation(HRESULT result) {
    // Emptied before it is called, so a later failure in the chain finds nothing to call and the
    // creator hears one result.
    if (auto done = std::exchange(created, nullptr)) done(result);
  }

  // Another address than the page's, asked for inside the window, goes to the
  // opener (its own scope decides what may be opened).
  void handToOpener(const std::string& url) const {
    // Shaped like a call from the page and made under this window's label. The double braces make
    // args an object; a single pair would give an array of two texts. The answer is dropped, as no
    // script is waiting for it.
    const nlohmann::json call{{"service", "opener"}, {"operation", "open_url"}, {"args", {{"url", url}}}};
    setup->dispatcher->dispatch(setup->config->window.label, call.dump(), [](CallOutcome) {});
  }

  // Handles one request matched by the filter that subscribe sets. The answer is complete when
  // this returns, so no deferral is taken.
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return E_FAIL;
    CoTaskText uri;
    request->get_Uri(&uri.raw);
    const auto target = pageRequestTarget(uri.utf8());
    AssetResponse answer;
    // An address that does not parse, or names another host, gets an empty 404 and never reaches
    // the asset table.
    if (target && target->host == pageHost(*setup->config)) {
      answer = serveAsset(setup->page, target->path, origin);
    } else {
      answer = AssetResponse{.status = 404, .contentType = "text/plain", .headers = {}, .body = {}};
    }
    // The runtime takes all headers as one text, parted by CRLF with none after the last.
    // Content-Type is written first and skipped in the loop, so that an entry of that name in the
    // answer's list does not send it twice.
    std::string headers = "Content-Type: " + answer.contentType;
    for (const auto& [name, value] : answer.headers) {
      if (name != "Content-Type") headers += "\r\n" + name + ": " + value;
    }
    // SHCreateMemStream copies the body, so answer may go away while the runtime still reads the
    // stream. The stream comes with one reference already counted, hence adopt.
    const auto stream = ComPtr<IStream>::adopt(
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    if (!stream) return E_OUTOFMEMORY;
    const wchar_t* reason = answer.status == 200   ? L"OK"
                            : answer.status == 404 ? L"Not Found"
                                                   : L"Internal Server Error";
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment->CreateWebResourceResponse(stream.get(), answer.status, reason,
                                                                widen(headers).c_str(), response.put());
    if (FAILED(made)) return made;
    return args->put_Response(response.get());
  }

  // Passes one call from the page to the dispatcher and its answer back. A message from another
  // address, one that is not a string or one without a proper id is dropped with S_OK; without an
  // id there is no call an error could be sent to.
  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskText source;
    args->get_Source(&source.raw);
    if (!isPageAddress(origin, source.utf8())) return S_OK;  // only the page itself calls
    CoTaskText text;
    if (FAILED(args->TryGetWebMessageAsString(&text.raw))) return S_OK;
    auto message = readBridgeMessage(text.utf8());
    if (!message) return S_OK;
    std::weak_ptr<State> weak = weak_from_this();
    // The worker gets this pointer by value and never locks weak: a State locked there could lose
    // its last reference off the main thread, and release the view's objects with it.
    const MainThread* mainThread = setup->mainThread;
    // Remembered with the call, so that its answer can be matched to the document that asked.
    const unsigned long callDocument = document;
    setup->dispatcher->dispatch(setup->config->window.label, std::move(message->call),
                                [weak, mainThread, callDocument, id = message->id](CallOutcome outcome) {
                                  // Made ASCII here, on the worker; the page's thread gets the text as it is.
                                  std::string reply =
                                      id + (outcome.ok ? " ok " + asciiJsonText(std::move(outcome.text))
                                                       : " error " + rejectionText(outcome.kind, outcome.text));
                                  // The reply now reads "12 ok " or "12 error " followed by its
                                  // text, the id leading so that the page can find the call.
                                  // WebView2 objects belong to the thread that made them, so the
                                  // sending is posted there.
                                  mainThread->post([weak, callDocument, reply = std::move(reply)] {
                                    const auto state = weak.lock();
                                    // A call made in document 3 and answered after a reload, when
                                    // the count is 4, ends here: the new document may already use
                                    // the same id for another call.
                                    if (!state || !state->view || state->document != callDocument) return;
                                    state->view->PostWebMessageAsString(widen(reply).c_str());
                                  });
                                });
    return S_OK;
  }

  // Addresses of the page go ahead untouched. Any other is cancelled first and then handed over,
  // so the window keeps showing the page.
  HRESULT navigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    args->get_Uri(&uri.raw);
    const std::string address = uri.utf8();
    if (isPageAddress(origin, address)) return S_OK;
    args->put_Cancel(TRUE);
    handToOpener(address);
    return S_OK;
  }

  HRESULT newWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoTaskText uri;
    args->get_Uri(&uri.raw);
    args->put_Handled(TRUE);  // no second window, ever
    handToOpener(uri.utf8());
    return S_OK;
  }

  // Runs before the first navigation, since a changed setting may take hold only with the next
  // one. Nothing here fails the creation: where an interface is not to be had, the runtime's
  // default stays.
  void configure() {
    const bool automation = setup->automation;
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view->get_Settings(settings.put())) && settings) {
      // No developer tools, no "Inspect" menu: the page holds the user's session.
      settings->put_AreDevToolsEnabled(automation ? TRUE : FALSE);
      settings->put_AreDefaultContextMenusEnabled(automation ? TRUE : FALSE);
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);
      // Web messages are the page's way to the host, so native objects stay off while the next
      // setting must stay on: without it receive is never called.
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }
    // Files dropped on the window do not reach the page.
    if (auto dropping = controller.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
      dropping->put_AllowExternalDrop(FALSE);
    }
  }

  // A view event's handler that calls `member` while the window lives.
  template <typename Handler, typename Args>
  ComPtr<Handler> forward(REFIID iid, HRESULT (State::*member)(Args*)) {
    // The runtime keeps the handler, so a strong pointer here would close a circle: State holds
    // the view, the view its handler and the handler State, and none would be freed.
    std::weak_ptr<State> weak = weak_from_this();
    return makeCallback<Handler>(iid, [weak, member](ICoreWebView2*, Args* args) {
      const auto state = weak.lock();
      return state ? ((*state).*member)(args) : S_OK;
    });
  }

  void subscribe() {
    std::weak_ptr<State> weak = weak_from_this();
    // Overwritten by each registration below: no handler is removed one by one, so the tokens are
    // not needed again.
    EventRegistrationToken token{};
    // WebResourceRequested is raised only for addresses that match a filter, so without this one
    // serve would not be called and the first page could not load.
    const std::wstring filter = wideOrigin + L"/*";
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(forward<ICoreWebView2WebResourceRequestedEventHandler>(
                                       IID_ICoreWebView2WebResourceRequestedEventHandler, &State::serve)
                                       .get(),
                                   &token);
    view->add_WebMessageReceived(forward<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler, &State::receive)
                                     .get(),
                                 &token);
    view->add_NavigationStarting(forward<ICoreWebView2NavigationStartingEventHandler>(
                                     IID_ICoreWebView2NavigationStartingEventHandler, &State::navigationStarting)
                                     .get(),
                                 &token);
    view->add_NewWindowRequested(forward<ICoreWebView2NewWindowRequestedEventHandler>(
                                     IID_ICoreWebView2NewWindowRequestedEventHandler, &State::newWindowRequested)
                                     .get(),
                                 &token);
    // A new document (a reload): its calls start afresh, the earlier one's are dropped.
    view->add_ContentLoading(makeCallback<ICoreWebView2ContentLoadingEventHandler>(
                                 IID_ICoreWebView2ContentLoadingEventHandler,
                                 [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                   // ContentLoading does not come for a navigation cancelled in
                                   // navigationStarting, so the page that stays keeps its number
                                   // and still receives its answers.
                                   if (const auto state = weak.lock()) ++state->document;
                                   return S_OK;
                                 })
                                 .get(),
                             &token);
    // No zooming (keys, wheel or otherwise): whatever changes the zoom puts it back.
    controller->add_ZoomFactorChanged(makeCallback<ICoreWebView2ZoomFactorChangedEventHandler>(
                                          IID_ICoreWebView2ZoomFactorChangedEventHandler,
                                          [](ICoreWebView2Controller* sender, IUnknown*) {
                                            double zoom = 1.0;
                                            // A zoom of 1.1 is set back to 1.0. Testing first
                                            // keeps a reset that raises the event again from
                                            // setting the value over and over.
                                            if (SUCCEEDED(sender->get_ZoomFactor(&zoom)) && zoom != 1.0)
                                              sender->put_ZoomFactor(1.0);
                                            return S_OK;
                                          })
                                          .get(),
                                      &token);
  }

  // The bridge's shim first, then the services' scripts; the first page once all are in.
  void installScriptsThenLoad() {
    std::vector<std::string> scripts{bridgeShimScript()};
    scripts.insert(scripts.end(), setup->documentStartScripts.begin(), setup->documentStartScripts.end());
    // Shared by the completion handlers, each taking one off on success: the shim and two service
    // scripts count 3, 2, 1, 0, and the last one loads the page. A failed script is not counted,
    // so zero is never reached and the page is not loaded without it.
    auto left = std::make_shared<std::size_t>(scripts.size());
    std::weak_ptr<State> weak = weak_from_this();
    for (const auto& script : scripts) {
      const HRESULT added = view->AddScriptToExecuteOnDocumentCreated(
          widen(script).c_str(), makeCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                     IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                     [weak, left](HRESULT result, LPCWSTR) {
                                       const auto state = weak.lock();
                                       if (!state) return S_OK;
                                       if (FAILED(result)) {
                                         state->finishCreation(result);
                                       } else if (--*left == 0) {
                                         state->load();
                                       }
                                       return S_OK;
                                     })
                                     .get());
      // A script refused at once gets no completion, so the count cannot reach zero through the
      // ones already added; the failure is reported here instead.
      if (FAILED(added)) return finishCreation(added);
    }
  }

  // Registered scripts run only in documents created afterwards, so navigating sooner would give a
  // page without its bridge. Creation counts as done once the navigation is accepted, not once the
  // page has loaded.
  void load() {
    const HRESULT navigated = view->Navigate(widen(firstPageUri(*setup->config)).c_str());
    if (SUCCEEDED(navigated)) {
      controller->put_IsVisible(TRUE);
      fit();
      controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    finishCreation(navigated);
  }

  void fit() const {
    RECT bounds{};
    // A resize can arrive while the controller is still being made; it is passed over, and load
    // fits the view to the size the window has by then.
    if (controller && ::GetClientRect(window, &bounds)) controller->put_Bounds(bounds);
  }

  HRESULT controllerCreated(HRESULT result, ICoreWebView2Controller* made) {
    if (FAILED(result) || !made) {
      // A success code without an object is a failure too. E_FAIL takes its place, since passing
      // result on would report success to the creator.
      finishCreation(FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    controller = ComPtr<ICoreWebView2Controller>(made);
    if (FAILED(controller->get_CoreWebView2(view.put())) || !view) {
      finishCreation(E_FAIL);
      return S_OK;
    }
    // The order matters: settings and handlers have to be in place before the scripts lead to
    // load, because the first page is itself answered by serve.
    configure();
    subscribe();
    installScriptsThenLoad();
    return S_OK;
  }

  HRESULT environmentCreated(HRESULT result, ICoreWebView2Environment* made) {
    if (FAILED(result) || !made) {
      finishCreation(FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    environment = ComPtr<ICoreWebView2Environment>(made);
    std::weak_ptr<State> weak = weak_from_this();
    const HRESULT started = environment->CreateCoreWebView2Controller(
        window, makeCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [weak](HRESULT result, ICoreWebView2Controller* made) {
                      const auto state = weak.lock();
                      return state ? state->controllerCreated(result, made) : S_OK;
                    })
                    .get());
    // When the start is refused the completion handler is not called, so the failure has to be
    // reported from here.
    if (FAILED(started)) finishCreation(started);
    return S_OK;
  }
};

WebView2Window::WebView2Window(HWND window, const HostSetup& setup, ClosePrompts& prompts)
    : state_(std::make_shared<State>()) {
  state_->window = window;
  state_->setup = &setup;
  state_->prompts = &prompts;
  state_->origin = pageOrigin(*setup.config);
  state_->wideOrigin = widen(state_->origin);
}

WebView2Window::~WebView2Window() {
  // Closes the view at once rather than with its last reference. State goes afterwards with
  // state_, and a callback still on its way then finds its weak pointer empty.
  if (state_->controller) state_->controller->Close();
}

void WebView2Window::create(const EnvironmentFactory& factory, std::function<void(HRESULT)> created) {
  // Stored before the factory is called, so that whichever step fails first finds it.
  state_->created = std::move(created);
  const auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
  std::weak_ptr<State> weak = state_;
  const HRESULT started = factory(state_->setup->webViewProfile.wstring(), options.get(),
                                  makeCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                      [weak](HRESULT result, ICoreWebView2Environment* made) {
                                        const auto state = weak.lock();
                                        return state ? state->environmentCreated(result, made) : S_OK;
                                      })
                                      .get());
  if (FAILED(started)) state_->finishCreation(started);
}

void WebView2Window::fitToWindow() { state_->fit(); }

void WebView2Window::focus() {
  if (state_->controller) state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Lets the page have its say before the window goes. close runs at once when there is no view or
// the script cannot be started, and otherwise from the script's callback. If the user chooses to
// stay, it does not run at all.
void WebView2Window::requestClose(std::function<void()> close) {
  auto& state = *state_;
  if (!state.view) return close();
  // A second request while the page is still being asked would bring its note and the question up
  // twice.
  if (state.closing) return;
  state.closing = true;
  std::weak_ptr<State> weak = state_;
  const HRESULT asked = state.view->ExecuteScript(
      closingCheckScript().c_str(), makeCallback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                        IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                        [weak, close](HRESULT result, LPCWSTR answer) {
                                          const auto state = weak.lock();
                                          if (!state) return S_OK;
                                          // Cleared whatever the answer, so that a user who stays
                                          // can ask to close again later.
                                          state->closing = false;
                                          // A page that cannot answer does not keep the window open.
                                          const auto reply = SUCCEEDED(result) && answer
                                                                 ? nlohmann::json::parse(narrow(answer), nullptr, false)
                                                                 : nlohmann::json();
                                          // A failed call, text that does not parse (exceptions
                                          // are off, so it gives a discarded value) and the "null"
                                          // of a script that threw all end up here.
                                          if (!reply.is_object()) {
                                            close();
                                            return S_OK;
                                          }
                                          const std::string note = reply.value("note", "");
                                          // Under automation the driver closes the window: no message it cannot answer.
                                          if (!note.empty() && !state->setup->automation) state->prompts->tell(note);
                                          // With leave true the window closes without a question;
                                          // with leave false askLeave decides. A reply without the
                                          // field counts as true.
                                          if (reply.value("leave", true) || state->prompts->askLeave()) close();
                                          return S_OK;
                                        })
                                        .get());
  // No callback will follow, so closing is reset here and the window closes as if the page had
  // nothing to say.
  if (FAILED(asked)) {
    state.closing = false;
    close();
  }
}

void WebView2Window::print(const std::optional<std::filesystem::path>& pdfFile, std::function<void(PrintResult)> done) {
  const auto printing = state_->view.query<ICoreWebView2_16>(IID_ICoreWebView2_16);
  // The print calls came with this later interface; on a runtime without it the query gives
  // nothing, and done is told why.
  if (!printing) {
    return done(
        PrintResult{.printed = false, .failure = "l’impression demande une version plus récente du runtime WebView2"});
  }
  if (!pdfFile) {
    // The system's dialog prints or cancels on its own and tells nothing back.
    const HRESULT shown = printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM);
    if (FAILED(shown))
      return done(PrintResult{.printed = false, .failure = "impression impossible (" + hresultText(shown) + ")"});
    // Here printed means only that the dialog opened, not that anything reached a printer.
    return done(PrintResult{.printed = true, .failure = std::nullopt});
  }
  // Shared because two places may need it: the completion handler, or the check below when
  // PrintToPdf does not start and the handler is not called.
  auto finished = std::make_shared<std::function<void(PrintResult)>>(std::move(done));
  const HRESULT started = printing->PrintToPdf(
      pdfFile->wstring().c_str(), nullptr,
      makeCallback<ICoreWebView2PrintToPdfCompletedHandler>(
          IID_ICoreWebView2PrintToPdfCompletedHandler,
          [finished](HRESULT result, BOOL written) {
            // The operation can end without an error and still not have written the file, so both
            // values are tested.
            if (SUCCEEDED(result) && written) {
              (*finished)(PrintResult{.printed = true, .failure = std::nullopt});
            } else {
              (*finished)(PrintResult{.printed = false,
                                      .failure = "le PDF n’a pas pu être écrit (" + hresultText(result) + ")"});
            }
            return S_OK;
          })
          .get());
  if (FAILED(started))
    (*finished)(PrintResult{.printed = false, .failure = "impression impossible (" + hresultText(started) + ")"});
}

void WebView2Window::askSavePath(const std::string& suggestedName,
                                 std::function<void(std::optional<std::filesystem::path>)> done) {
  // The dialog is modal, so done runs before this returns. If runSaveDialog throws, the exception
  // passes to the caller and done is not called.
  done(runSaveDialog(state_->window, suggestedName));
}

}  // namespace quorvale
