// The WebView2 backend driven through a test double of the runtime: what it
// asks of the runtime at creation, the page it serves, the call bridge against
// the real dispatcher and services (the bridge contract table), the addresses
// it keeps out of the window, closing, printing and zoom.

#include "platform/webview2_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "credentials/credential_service.h"
#include "document/document_service.h"
#include "http/http_service.h"
#include "lib/app_context.h"
#include "lib/app_service.h"
#include "lib/asset_server.h"
#include "lib/dispatcher.h"
#include "lib/fixture_page.h"
#include "lib/lone_surrogates.h"
#include "opener/opener_service.h"
#include "platform/bridge_shim_script.h"
#include "platform/main_thread.h"
#include "platform/wide_text.h"
#include "platform/window_desk.h"
#include "store/json_text.h"
#include "store/store_service.h"
#include "support/scratch_folder.h"
#include "webview2_fake/fake_webview2.h"

namespace quorvale {
namespace {

using nlohmann::json;

// A value's JSON text as JSON.stringify writes it, lone surrogates as escapes
// (nlohmann's dump refuses them).
std::string pageText(const json& value) {
  // Appends into an empty string rather than returning nlohmann's own dump, so messages and traces
  // can carry the lone surrogates the contract table holds.
  std::string text;
  quorvale::store::appendJsonText(text, value, 0);
  return text;
}

// The default source of a posted message and the first navigation expected after creation. The
// tests pair it with near misses that differ only in scheme or in a longer host name, so the
// comparison under test has to cover the whole origin.
constexpr const wchar_t* pageAddress = L"http://quorvale.localhost/index.html";

// Runs the main thread's messages until `done` holds (or ten seconds pass).
bool pumpUntil(const std::function<bool()>& done) {
  // A steady clock keeps the ten seconds fixed even if the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the deadline and before any message is taken, so one that
  // already holds returns true without dispatching anything.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    // A null window takes messages for any window of this thread as well as those posted to the
    // thread itself. Answers from the workers come back through this loop, so a test that waits
    // without pumping would never see them.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // Gives the worker threads time to run instead of spinning on an empty queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stands in for the closing dialogs: it notes what would have been shown and answers at once, so
// no test waits for a user. Set `leave` before the page's answer is delivered, as it is read when
// the question is asked.
class RecordingPrompts final : public ClosePrompts {
 public:
  std::vector<std::string> told;
  int asked = 0;
  bool leave = false;
  void tell(const std::string& note) override { told.push_back(note); }
  bool askLeave() override {
    ++asked;
    return leave;
  }
};

// Which opener the bridge reaches: the program's, or one that records the
// addresses handed to it (and starts nothing).
enum class Opener { real, recording };

// Ties the COM apartment to a scope. Backend holds it as its first member, so it is entered before
// any COM object is made and left after the last ComPtr member has released its own.
struct ComApartment {
  ComApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComApartment() { ::CoUninitialize(); }
};

// The whole host around one window: services, dispatcher, worker pool and the WebView2 backend,
// joined to a recording runtime. The constructor builds them in order of dependency and starts
// creation. A test then plays the runtime by invoking the handlers kept in `r`, and reads what the
// window did from `r`, `prompts` and `openedSoFar()`.
class Backend {
 public:
  explicit Backend(Opener opener = Opener::recording, Automation automation = Automation::off,
                   fake::Printing printing = fake::Printing::available, HRESULT environmentOutcome = S_OK) {
    // Both data folders lie in the scratch folder, so stores written by a test stay apart from
    // those of an installed program and of other tests.
    const ServiceContext context{.programDataDir = folder / "roaming",
                                 .localDataDir = folder / "local",
                                 .pageOrigin = pageOrigin(appConfig()),
                                 .applicationId = appConfig().identifier};
    // Only one "opener" service is registered, under the same name in both cases, so the
    // dispatcher reaches the recording one exactly as it would the real one.
    if (opener == Opener::real) {
      services.push_back(makeOpenerService(context));
    } else {
      Service recording;
      recording.name = "opener";
      recording.operations["open_url"] = [this](const Json& args) {
        // The operation can run on a worker thread while the test polls openedSoFar() from the
        // main one.
        const std::lock_guard guard(openedLock);
        // `at` throws when "url" is absent, so a call with wrong arguments is refused instead of
        // being recorded as an empty address.
        opened.push_back(args.at("url").get<std::string>());
        return Json();
      };
      services.push_back(std::move(recording));
    }
    services.push_back(makeHttpService(context));
    services.push_back(makeStoreService(context));
    services.push_back(makeCredentialService(context));
    services.push_back(makeAppService(appConfig()));
    services.push_back(makeDocumentService(desk, {}));
    appContext = buildAppContext(fixturePage(), fixturePage());
    // The dispatcher is built only here, hence the optional: it needs the full service list and
    // the permissions, which exist only once the constructor's body has run this far.
    dispatcher.emplace(services, appContext.permissions, pool);
    // The setup carries bare pointers to the dispatcher, the desk and the main thread. All three
    // are members declared before `window`, so they outlive it.
    setup = HostSetup{.config = appContext.config,
                      .dispatcher = &*dispatcher,
                      .page = appContext.page,
                      .icons = appContext.icons,
                      .webViewProfile = folder / "local" / "webview",
                      .documentStartScripts = {"/* first service script */", "/* second */"},
                      .automation = automation == Automation::on,
                      .desk = &desk,
                      .mainThread = &mainThread};
    window = std::make_unique<WebView2Window>(nullptr, setup, prompts);
    // Creation reports through the callback. Tests read `created` right after construction without
    // pumping, so the fake has to finish within this call. A failing `environmentOutcome` takes
    // the same path and arrives as the result.
    window->create(fake::environmentFactory(r, printing, environmentOutcome),
                   [this](HRESULT result) { created = result; });
  }

  ~Backend() {
    // The window goes first, while the dispatcher and the pool it points to still exist. The pool
    // stops next, and the exit hooks run last, so that a hook does not end a service ahead of the
    // calls still running in it.
    window.reset();
    pool.stop(std::chrono::seconds(5));
    for (const auto& service : services) {
      // The hook is optional; the recording opener, for one, sets none.
      if (service.atExit) service.atExit();
    }
  }

  std::vector<std::string> openedSoFar() {
    // Returns a copy made under the lock, so the caller can sort or compare it while workers still
    // add addresses.
    const std::lock_guard guard(openedLock);
    return opened;
  }

  // The page posts "<id> <call>" from `source`.
  void post(const std::wstring& text, const std::wstring& source = pageAddress) {
    // `adopt` takes over the reference the new object starts with, so the arguments are released
    // when this function returns. The window's handler runs inside Invoke, on this thread; only
    // the answer comes later.
    const auto args = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::adopt(new fake::MessageArgs(source, text));
    r.messageReceived->Invoke(nullptr, args.get());
  }

  // The reply posted for call `id`, waited for.
  std::optional<std::string> replyTo(int id) {
    // The space after the number is part of the prefix: without it, waiting for call 1 would also
    // match a reply such as "10 ok ...".
    const std::wstring prefix = std::to_wstring(id) + L" ";
    std::optional<std::string> found;
    // The search does not stop at the first match, so when an id was used twice the latest reply
    // wins. If the ten seconds run out, `found` stays empty and the caller gets nullopt.
    pumpUntil([&] {
      for (const auto& message : r.posted) {
        if (message.starts_with(prefix)) found = narrow(message.substr(prefix.size()));
      }
      return found.has_value();
    });
    return found;
  }

  // One call through the bridge: ok and the answer's text, or the refusal.
  // The message is written as the page writes it: a lone surrogate as its escape.
  CallOutcome call(const json& message) {
    // Ids start at 1 and are not reused within a Backend, whose `r.posted` is searched from its
    // beginning for each reply. Tests that post by hand next to call() pick ids far above, such as
    // 50 and 51.
    const int id = ++lastId;
    post(std::to_wstring(id) + L" " + widen(pageText(message)));
    const auto reply = replyTo(id);
    // A timeout becomes an outcome that is not ok, so the test fails with a readable text instead
    // of reading an empty optional.
    if (!reply) return CallOutcome{.ok = false, .text = "(no reply)"};
    // Cuts off the marker and leaves the JSON text unparsed: `ok "0.4.0"` gives `"0.4.0"`, quotes
    // included. The refusal below loses six characters in the same way.
    if (reply->starts_with("ok ")) return CallOutcome{.ok = true, .text = reply->substr(3)};
    if (reply->starts_with("error ")) return CallOutcome{.ok = false, .text = reply->substr(6)};
    return CallOutcome{.ok = false, .text = "(malformed reply) " + *reply};
  }

  const fake::Response* request(const std::wstring& uri) {
    const auto args = ComPtr<fake::ResourceRequestedArgs>::adopt(new fake::ResourceRequestedArgs(uri));
    r.resourceRequested->Invoke(nullptr, args.get());
    // The arguments own the response, so they are kept until the Backend ends; otherwise the
    // pointer returned would dangle as soon as this function returns.
    requests.push_back(args);
    return args->response();
  }

  // The order of the members matters, as they are destroyed in reverse. The apartment comes first
  // so that it is left last, the main thread comes before the desk built on it, and the recorder
  // and prompts come before the window that uses them.
  ComApartment com;
  testing::ScratchFolder folder{"quorvale-webview2"};
  MainThread mainThread;
  WindowDesk desk{mainThread};
  std::vector<Service> services;
  WorkerPool pool;
  AppContext appContext;
  std::optional<Dispatcher> dispatcher;
  HostSetup setup;
  RecordingPrompts prompts;
  fake::Recorder r;
  std::unique_ptr<WebView2Window> window;
  // Empty until the creation callback has run, which tells "not reported" apart from any HRESULT.
  std::optional<HRESULT> created;
  std::vector<ComPtr<fake::ResourceRequestedArgs>> requests;
  int lastId = 0;

 private:
  // Guards `opened`. Both are destroyed before the pool member, which is harmless only because the
  // destructor's body has stopped the workers by then.
  std::mutex openedLock;
  std::vector<std::string> opened;
};

// Checks what the window asked for at creation, once without and once with automation; only the
// developer tools and the context menu may differ between the two.
TEST(WebView2Window, CreatesTheViewWithTheProgramsSettings) {
  struct Case {
    Automation automation;
    BOOL tools;  // developer tools and the context menu
  };
  for (const Case c : {Case{Automation::off, FALSE}, Case{Automation::on, TRUE}}) {
    SCOPED_TRACE(c.automation == Automation::on ? "automation" : "no automation");
    Backend backend(Opener::recording, c.automation);
    const auto& r = backend.r;
    ASSERT_EQ(backend.created, S_OK);
    EXPECT_EQ(r.userDataFolder, (backend.folder / "local" / "webview").wstring());
    EXPECT_EQ(r.browserArguments, L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
    EXPECT_FALSE(r.targetVersion.empty());
    // `at` throws for a setting the window never touched, so relying on the runtime's default
    // fails the test just as a wrong value does.
    EXPECT_EQ(r.settings.at("devTools"), c.tools);
    EXPECT_EQ(r.settings.at("contextMenus"), c.tools);
    EXPECT_EQ(r.settings.at("zoomControl"), FALSE);
    EXPECT_EQ(r.settings.at("statusBar"), FALSE);
    EXPECT_EQ(r.settings.at("hostObjects"), FALSE);
    EXPECT_EQ(r.externalDrop, std::optional<BOOL>(FALSE));
    EXPECT_EQ(r.filters, std::vector<std::wstring>{L"http://quorvale.localhost/*"});
    // The bridge's entry exists before any other script, the page's own included.
    ASSERT_EQ(r.scripts.size(), 3u);
    EXPECT_EQ(r.scripts[0], widen(bridgeShimScript()));
    EXPECT_EQ(r.scripts[1], L"/* first service script */");
    EXPECT_EQ(r.scripts[2], L"/* second */");
    EXPECT_EQ(r.navigations, std::vector<std::wstring>{pageAddress});
    EXPECT_TRUE(r.visible);
  }
}

TEST(WebView2Window, ReportsAMissingRuntime) {
  // The Windows error for a missing file as an HRESULT, 0x80070002, which WebView2 returns when no
  // runtime is found.
  const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  Backend backend(Opener::recording, Automation::off, fake::Printing::available, missing);
  EXPECT_EQ(backend.created, missing);
  EXPECT_TRUE(backend.r.navigations.empty());
}

TEST(WebView2Window, ServesTheEmbeddedPage) {
  struct Case {
    const wchar_t* uri;
    int status;
    const char* key;  // the table entry served, none for a refusal
    const char* contentType;
  };
  // Covers how an address becomes a table entry: a trailing slash, query and fragment are dropped,
  // escapes are decoded, and "/about" and "/guide" find "/about.html" and "/guide/index.html". An
  // unknown path or a bad escape such as "%zz" still gets the main page with status 200; only a
  // foreign host is refused.
  const Case cases[] = {
      {L"http://quorvale.localhost/index.html", 200, "/index.html", "text/html"},
      {L"http://quorvale.localhost/", 200, "/index.html", "text/html"},
      {L"http://quorvale.localhost", 200, "/index.html", "text/html"},
      {L"http://quorvale.localhost/assets/style-abcd.css/", 200, "/assets/style-abcd.css", "text/css"},
      {L"http://quorvale.localhost/assets/app-1234.js?v=2#top", 200, "/assets/app-1234.js", "text/javascript"},
      {L"http://quorvale.localhost/assets/font%20file.woff2", 200, "/assets/font file.woff2", "font/woff2"},
      {L"http://quorvale.localhost/logo.svg", 200, "/logo.svg", "image/svg+xml"},
      {L"http://quorvale.localhost/about", 200, "/about.html", "text/html"},
      {L"http://quorvale.localhost/guide", 200, "/guide/index.html", "text/html"},
      {L"http://quorvale.localhost/%zz", 200, "/index.html", "text/html"},
      {L"http://quorvale.localhost/nowhere/at/all.png", 200, "/index.html", "text/html"},
      {L"http://elsewhere.localhost/index.html", 404, nullptr, "text/plain"},
  };
  Backend backend;
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    const fake::Response* response = backend.request(c.uri);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, c.status);
    const std::string headers = narrow(response->headers);
    EXPECT_NE(headers.find(std::string("Content-Type: ") + c.contentType), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Content-Security-Policy"), std::string::npos) << headers;
    if (c.key) {
      EXPECT_NE(headers.find("Access-Control-Allow-Origin: http://quorvale.localhost"), std::string::npos) << headers;
      // The table holds the assets compressed, so the expected body is unpacked first. The result
      // of findAsset is dereferenced unchecked: each `key` above must exist in the fixture page.
      EXPECT_EQ(response->body, decompressAsset(*findAsset(fixturePage(), c.key)));
    }
  }
}

// A call's arguments may name an earlier answer of its case ("$answer<N>").
json withAnswers(const json& value, const std::vector<json>& answers) {
  // Replaces references at any depth and leaves other values as they are. The answer goes in as a
  // JSON value, so a numeric one stays a number.
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // "$answer" is seven characters long, so "$answer0" yields index 0, the case's first step.
    // `at` throws if a step names an answer that has not been given yet.
    if (text.starts_with("$answer")) return answers.at(std::stoul(text.substr(7)));
    return value;
  }
  json copy = value;
  if (value.is_structured()) {
    // `items()` walks arrays as well as objects and gives references into the copy, so the
    // assignment changes the copy and not the table. Object keys are not replaced.
    for (auto& [key, item] : copy.items()) item = withAnswers(item, answers);
  }
  return copy;
}

TEST(WebView2Window, KeepsTheBridgeContract) {
  // The table holds texts with a lone surrogate, which the page may send.
  std::ifstream file(QUORVALE_CONTRACT_JSON);
  const std::string table{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const json contract = parseAcceptingLoneSurrogates(table);
  // Without this an empty table would run no case at all and the test would pass.
  ASSERT_FALSE(contract.empty());
  // One Backend serves the whole table, so stores and other state left by a case are still there
  // for the next. Only the list of answers starts afresh with each case.
  Backend backend(Opener::real);
  for (const auto& contractCase : contract) {
    SCOPED_TRACE(contractCase.at("name").get<std::string>());
    std::vector<json> answers;
    for (const auto& step : contractCase.at("calls")) {
      const json message{{"service", step.at("service")},
                         {"operation", step.at("operation")},
                         {"args", withAnswers(step.at("args"), answers)}};
      SCOPED_TRACE(pageText(message));
      const CallOutcome outcome = backend.call(message);
      if (step.contains("error")) {
        EXPECT_FALSE(outcome.ok);
        // A refusal travels as {"kind", "message"}, as on every backend.
        const json rejection = parseAcceptingLoneSurrogates(outcome.text);
        ASSERT_TRUE(rejection.is_object()) << outcome.text;
        EXPECT_EQ(rejection.value("message", ""), step.at("error").get<std::string>());
        // The kind is compared only where the table gives one; the message is compared for every
        // refusal.
        if (step.contains("kind")) EXPECT_EQ(rejection.value("kind", ""), step.at("kind").get<std::string>());
        // A refused step still takes its place in the list, so that "$answer2" means the third
        // step whether or not an earlier one failed.
        answers.push_back(nullptr);
        continue;
      }
      ASSERT_TRUE(outcome.ok) << outcome.text;
      const json answer = parseAcceptingLoneSurrogates(outcome.text);
      // The string "number" is a marker that accepts any number, for answers whose exact value the
      // table cannot fix. An answer that is literally this string therefore cannot be written in
      // the table.
      if (step.at("answer") == "number") {
        EXPECT_TRUE(answer.is_number()) << outcome.text;
      } else {
        // Both sides are printed as text written by the bridge or by pageText, since a value with
        // a lone surrogate would make nlohmann's dump throw while the failure is being reported.
        EXPECT_TRUE(answer == step.at("answer")) << outcome.text << " <> " << pageText(step.at("answer"));
      }
      answers.push_back(answer);
    }
  }
}

TEST(WebView2Window, AnswersInAsciiAndIgnoresMessagesFromElsewhere) {
  Backend backend;
  const json set{{"service", "store"}, {"operation", "load"}, {"args", {{"path", "été.json"}}}};
  const CallOutcome opened = backend.call(set);
  ASSERT_TRUE(opened.ok) << opened.text;
  // The answer to `load` is the store's handle; parsed back from its text, it goes into the calls
  // that follow.
  const json put{{"service", "store"},
                 {"operation", "set"},
                 {"args", {{"rid", json::parse(opened.text)}, {"key", "k"}, {"value", "é"}}}};
  ASSERT_TRUE(backend.call(put).ok);
  const json get{
      {"service", "store"}, {"operation", "get"}, {"args", {{"rid", json::parse(opened.text)}, {"key", "k"}}}};
  // The answer is a pair of the value and true. The raw string keeps the backslash, so what is
  // expected is the six ASCII characters of the escape and not the letter itself.
  EXPECT_EQ(backend.call(get).text, R"(["\u00e9",true])");

  // Neither another origin nor a message without its id reaches the dispatcher.
  backend.post(L"50 {\"service\":\"app\",\"operation\":\"version\",\"args\":{}}",
               L"https://quorvale.localhost.example/");
  backend.post(L"{\"service\":\"app\",\"operation\":\"version\",\"args\":{}}");
  backend.post(L"51 {\"service\":\"app\",\"operation\":\"version\",\"args\":{}}");
  // The valid message is posted last, so waiting for its reply also gives a wrongly accepted
  // message 50 time to answer before the check below.
  ASSERT_EQ(backend.replyTo(51), std::optional<std::string>("ok \"0.4.0\""));
  for (const auto& message : backend.r.posted) EXPECT_FALSE(message.starts_with(L"50 ")) << narrow(message);
}

TEST(WebView2Window, DropsTheAnswersOfADocumentReplaced) {
  Backend backend;
  // Nothing is pumped between this call and the content-loading event, so its answer cannot have
  // been posted to the page before the document is replaced.
  backend.post(L"1 {\"service\":\"app\",\"operation\":\"version\",\"args\":{}}");
  // The page reloads before the answer reaches it (answers go through the main thread's loop).
  const auto loading = ComPtr<ICoreWebView2ContentLoadingEventArgs>::adopt(new fake::ContentLoadingArgs());
  backend.r.contentLoading->Invoke(nullptr, loading.get());
  // The new document counts from 1 again. If the old answer were still posted, the page would take
  // the version for the reply to its question about the name.
  backend.post(L"1 {\"service\":\"app\",\"operation\":\"name\",\"args\":{}}");
  ASSERT_EQ(backend.replyTo(1), std::optional<std::string>("ok \"Quorvale\""));
  // Comparing the whole list matters here, because replyTo would return the later reply and hide
  // an earlier, stale one.
  EXPECT_EQ(backend.r.posted, std::vector<std::wstring>{L"1 ok \"Quorvale\""});
}

TEST(WebView2Window, KeepsOtherAddressesOutOfTheWindow) {
  struct Case {
    const wchar_t* uri;
    bool shown;
  };
  // An address stays in the window only when its scheme and host both match the page's; the
  // fragment plays no part. The host that merely begins with the page's own catches a comparison
  // by prefix, and the https one catches a comparison by host alone.
  const Case cases[] = {
      {L"http://quorvale.localhost/index.html", true},
      {L"http://quorvale.localhost/index.html#/campagnes/3", true},
      {L"http://quorvale.localhost", true},
      {L"http://quorvale.localhost.example.org/index.html", false},
      {L"https://quorvale.localhost/index.html", false},
      {L"https://collections.example.org/index.php/editor/", false},
      {L"mailto:registre@example.org", false},
  };
  Backend backend;
  std::vector<std::string> handedOver;
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    const auto args = ComPtr<fake::NavigationArgs>::adopt(new fake::NavigationArgs(c.uri));
    backend.r.navigationStarting->Invoke(nullptr, args.get());
    EXPECT_EQ(args->cancelled, c.shown ? FALSE : TRUE);
    if (!c.shown) handedOver.push_back(narrow(c.uri));
  }
  // A new window is never opened: its address goes to the opener too.
  const auto popup = ComPtr<fake::NewWindowArgs>::adopt(new fake::NewWindowArgs(L"https://example.org/aide"));
  backend.r.newWindowRequested->Invoke(nullptr, popup.get());
  // Marking the request as handled keeps WebView2 from opening a window of its own.
  EXPECT_EQ(popup->handled, TRUE);
  handedOver.push_back("https://example.org/aide");
  // Addresses are handed over through the dispatcher and arrive later, in no fixed order, hence
  // the wait for their number and the sorting of both lists.
  ASSERT_TRUE(pumpUntil([&] { return backend.openedSoFar().size() == handedOver.size(); }));
  auto opened = backend.openedSoFar();
  std::sort(opened.begin(), opened.end());
  std::sort(handedOver.begin(), handedOver.end());
  EXPECT_EQ(opened, handedOver);
}

TEST(WebView2Window, AsksThePageBeforeClosing) {
  struct Case {
    const char* name;
    HRESULT scriptResult;
    const wchar_t* pageAnswer;
    Automation automation;
    bool userLeaves;
    std::vector<std::string> told;
    int asked;
    bool closed;
  };
  // A note is told unless automation is on, and the user is asked only when the page answers that
  // it should not be left. A failed script or an answer of the wrong shape closes without any
  // prompt, so a broken page cannot hold the window open.
  const Case cases[] = {
      {"nothing to say", S_OK, LR"({"note":"","leave":true})", Automation::off, false, {}, 0, true},
      {"changes waiting",
       S_OK,
       LR"({"note":"2 modifications attendent","leave":true})",
       Automation::off,
       false,
       {"2 modifications attendent"},
       0,
       true},
      {"changes waiting, under automation",
       S_OK,
       LR"({"note":"2 modifications attendent","leave":true})",
       Automation::on,
       false,
       {},
       0,
       true},
      {"unsaved edits, the user stays", S_OK, LR"({"note":"","leave":false})", Automation::off, false, {}, 1, false},
      {"unsaved edits, the user leaves", S_OK, LR"({"note":"","leave":false})", Automation::off, true, {}, 1, true},
      {"both",
       S_OK,
       LR"({"note":"1 modification attend","leave":false})",
       Automation::off,
       true,
       {"1 modification attend"},
       1,
       true},
      {"the page cannot answer", E_FAIL, L"null", Automation::off, false, {}, 0, true},
      {"the page answers nonsense", S_OK, L"42", Automation::off, false, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backend backend(Opener::recording, c.automation);
    backend.prompts.leave = c.userLeaves;
    int closes = 0;
    backend.window->requestClose([&] { ++closes; });
    // Made while the first request still waits for the page. It must neither run the script again
    // nor add a second close: `executed` stays at 1 and `closes` never exceeds 1.
    backend.window->requestClose([&] { ++closes; });  // asked once only
    ASSERT_EQ(backend.r.executed.size(), 1u);
    ASSERT_TRUE(backend.r.scriptAnswer);
    // The fake holds the script's handler until this point, so the prompts and the closing all
    // happen inside this call. In the case "both", the note is told, the user is asked once and
    // leaves, and `closes` becomes 1.
    backend.r.scriptAnswer->Invoke(c.scriptResult, c.pageAnswer);
    EXPECT_EQ(backend.prompts.told, c.told);
    EXPECT_EQ(backend.prompts.asked, c.asked);
    EXPECT_EQ(closes, c.closed ? 1 : 0);
  }
}

TEST(WebView2Window, Prints) {
  // Only a name to compare: the fake writes no file.
  const std::filesystem::path pdf = L"C:\\rapport.pdf";
  struct Case {
    const char* name;
    fake::Printing printing;
    std::optional<std::filesystem::path> file;
    BOOL written;
    bool printed;
    bool failed;
  };
  const Case cases[] = {
      {"the system's dialog", fake::Printing::available, std::nullopt, FALSE, true, false},
      {"into a PDF", fake::Printing::available, pdf, TRUE, true, false},
      {"a PDF that could not be written", fake::Printing::available, pdf, FALSE, false, true},
      {"a runtime too old to print", fake::Printing::missing, pdf, TRUE, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backend backend(Opener::recording, Automation::off, c.printing);
    std::optional<PrintResult> result;
    backend.window->print(c.file, [&](PrintResult r) { result = std::move(r); });
    // There is a handler to answer only if the window asked the runtime for a PDF; the dialog case
    // and the old runtime have to report without one.
    if (backend.r.pdfAnswer) {
      EXPECT_EQ(backend.r.pdfFiles, std::vector<std::wstring>{pdf.wstring()});
      // The HRESULT is S_OK even when `written` is FALSE, so the window has to look at both: a
      // call that succeeded without writing the file counts as a failure.
      backend.r.pdfAnswer->Invoke(S_OK, c.written);
    }
    // No messages are pumped beforehand, so the result must have been delivered by print() itself
    // or by the PDF answer above.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->printed, c.printed);
    EXPECT_EQ(result->failure.has_value(), c.failed);
    // The condition groups as (file given or printing missing) ? 0 : 1, so the dialog is expected
    // only when no file is named and the runtime can print.
    EXPECT_EQ(backend.r.printDialogs, c.file || c.printing == fake::Printing::missing ? 0 : 1);
  }
}

TEST(WebView2Window, PutsTheZoomBack) {
  Backend backend;
  backend.r.zoom = 1.25;
  // Here the controller is passed as the sender, whereas the other events raised in these tests
  // pass none.
  backend.r.zoomChanged->Invoke(backend.r.controller.get(), nullptr);
  EXPECT_EQ(backend.r.zoom, 1.0);
}

TEST(WebView2Window, ClosesTheControllerWithTheWindow) {
  Backend backend;
  backend.window.reset();
  // The recorder belongs to the Backend and not to the window, so it can still be read after the
  // reset. The Backend's destructor then resets an empty pointer, which does nothing.
  EXPECT_TRUE(backend.r.closed);
}

}  // namespace
}  // namespace quorvale
