// The opener: its address scope, the refusal texts, and the hand-off to the
// desktop observed through a fake xdg-open placed first on PATH.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "opener/opener_service.h"
#include "opener/url_scope.h"

namespace fs = std::filesystem;
using namespace quorvale;
using namespace std::chrono_literals;

namespace {

TEST(GlobMatch, MatchesWholeTextWithStarAsAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"https://*", "https://", true},
      {"https://*", "https://a/b/c?d#e", true},
      {"https://*", "xhttps://a", false},
      {"a*b", "ab", true},
      {"a*b", "a/x/b/y/b", true},
      {"a*b", "a/x/b/y", false},
      {"*", "", true},
      {"a?c", "abc", false},
      {"a?c", "a?c", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globMatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(OpenScope, AdmitsTheFourSchemesWithoutProgramOnly) {
  struct Case {
    const char* address;
    std::optional<std::string> program;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:conservation@musee.fr", std::nullopt, true},
      {"tel:+33123456789", std::nullopt, true},
      {"http://example.org/page", std::nullopt, true},
      {"https://example.org/index.php/editor/occurrences?id=3", std::nullopt, true},
      {"https://", std::nullopt, true},
      {"ftp://example.org/", std::nullopt, false},
      {"file:///etc/passwd", std::nullopt, false},
      {"HTTPS://example.org/", std::nullopt, false},
      {"Mailto:a@b.fr", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {" https://example.org/", std::nullopt, false},
      {"", std::nullopt, false},
      {"https://example.org/", std::string("firefox"), false},
      {"https://example.org/", std::string("inAppBrowser"), false},
  };
  const OpenScope scope = defaultOpenScope();
  for (const auto& c : cases) {
    EXPECT_EQ(isOpenAllowed(scope, c.address, c.program), c.allowed)
        << c.address << " with " << c.program.value_or("(none)");
  }
}

TEST(OpenScope, DeniedPatternWinsOverAllowed) {
  OpenScope scope = defaultOpenScope();
  scope.denied.push_back({"https://interdit.example/*", std::nullopt});
  EXPECT_FALSE(isOpenAllowed(scope, "https://interdit.example/x", std::nullopt));
  EXPECT_TRUE(isOpenAllowed(scope, "https://permis.example/x", std::nullopt));
}

// A temporary folder with a fake xdg-open first on PATH. Each run of the fake
// records its arguments (one per line) in its own file, then waits while a
// "hold" file exists, and finally leaves a "done" file.
class FakeDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvale-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    records_ = root_ / "records";
    fs::create_directories(records_);
    fs::create_directories(root_ / "bin");
    const fs::path fake = root_ / "bin" / "xdg-open";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "dir='"
                        << records_.string()
                        << "'\n"
                           "printf '%s\\n' \"$@\" > \"$dir/.open.$$\" && mv \"$dir/.open.$$\" \"$dir/open.$$\"\n"
                           "while [ -e \"$dir/../hold\" ]; do sleep 0.05; done\n"
                           ": > \"$dir/done.$$\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", ((root_ / "bin").string() + ":" + savedPath_).c_str(), 1);
    service_ = makeOpenerService(ServiceContext{});
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    std::error_code ignored;
    fs::remove(root_ / "hold", ignored);
    waitFor([&] { return countFiles("done.") == countFiles("open."); });
    fs::remove_all(root_, ignored);
  }

  Json call(const std::string& operation, const Json& args) { return service_.operations.at(operation)(args); }

  std::string refusalOf(const std::string& operation, const Json& args) {
    try {
      call(operation, args);
    } catch (const OperationError& e) {
      return e.what();
    }
    return "(no error)";
  }

  int countFiles(const std::string& prefix) const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(records_)) {
      if (entry.path().filename().string().starts_with(prefix)) ++n;
    }
    return n;
  }

  // Argument lists of every finished recording, as "arg1\narg2\n" texts.
  std::multiset<std::string> recorded() const {
    std::multiset<std::string> all;
    for (const auto& entry : fs::directory_iterator(records_)) {
      if (!entry.path().filename().string().starts_with("open.")) continue;
      std::ostringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      all.insert(text.str());
    }
    return all;
  }

  template <typename Predicate>
  static bool waitFor(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  fs::path root_, records_;
  std::string savedPath_;
  Service service_;
};

TEST_F(FakeDesktop, OpenUrlHandsAdmittedAddressesOverAndRefusesTheRest) {
  struct Case {
    Json args;
    const char* refusal;  // nullptr: handed over unchanged
  };
  const Case cases[] = {
      {{{"url", "https://example.org/a b?q=1&r=$(touch x)#f"}}, nullptr},
      {{{"url", "mailto:conservation@musee.fr"}, {"with", nullptr}}, nullptr},
      {{{"url", "tel:+33123456789"}}, nullptr},
      {{{"url", "http://"}}, nullptr},
      {{{"url", "ftp://example.org/"}}, "Not allowed to open url ftp://example.org/"},
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "HTTPS://example.org/"}}, "Not allowed to open url HTTPS://example.org/"},
      {{{"url", "https://example.org/"}, {"with", "firefox"}},
       "Not allowed to open url https://example.org/ with firefox"},
      {{{"url", "https://example.org/"}, {"with", "inAppBrowser"}},
       "Not allowed to open url https://example.org/ with inAppBrowser"},
  };
  std::multiset<std::string> expected;
  for (const auto& c : cases) {
    if (c.refusal) {
      EXPECT_EQ(refusalOf("open_url", c.args), c.refusal) << c.args.dump();
    } else {
      EXPECT_EQ(call("open_url", c.args), nullptr) << c.args.dump();
      expected.insert(c.args["url"].get<std::string>() + "\n");
    }
  }
  ASSERT_TRUE(waitFor([&] { return countFiles("done.") == static_cast<int>(expected.size()); }));
  EXPECT_EQ(recorded(), expected);
}

TEST_F(FakeDesktop, OpenUrlRejectsMalformedArguments) {
  EXPECT_EQ(refusalOf("open_url", Json::object()), "Argument manquant : « url ».");
  EXPECT_EQ(refusalOf("open_url", {{"url", 42}}), "Argument « url » : texte attendu.");
  EXPECT_EQ(refusalOf("open_url", {{"url", "https://x"}, {"with", 1}}), "Argument « with » : texte attendu.");
}

bool hasChildProcesses() {
  const std::string self = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) return true;
  }
  return false;
}

TEST_F(FakeDesktop, OpenUrlReturnsWithoutWaitingAndLeavesNoChild) {
  std::ofstream(root_ / "hold").close();
  auto pending = std::async(std::launch::async, [&] { return call("open_url", {{"url", "https://example.org/"}}); });
  ASSERT_TRUE(waitFor([&] { return countFiles("open.") == 1; }));
  // The handler is still running (held), yet the call has answered.
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), nullptr);
  EXPECT_EQ(countFiles("done."), 0);
  EXPECT_FALSE(hasChildProcesses()) << "the handler must not be our child (it would become a zombie)";
  fs::remove(root_ / "hold");
  ASSERT_TRUE(waitFor([&] { return countFiles("done.") == 1; }));
  EXPECT_FALSE(hasChildProcesses());
}

TEST_F(FakeDesktop, OpenUrlReportsTheSystemErrorWhenTheHandlerCannotStart) {
  // The only xdg-open on PATH cannot be run: the system's error comes back.
  fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
  setenv("PATH", (root_ / "bin").c_str(), 1);
  const std::string error = refusalOf("open_url", {{"url", "https://example.org/"}});
  EXPECT_NE(error, "(no error)");
  EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
}

TEST_F(FakeDesktop, OpenPathIsNeverAllowed) {
  EXPECT_EQ(refusalOf("open_path", {{"path", "/etc"}}), "Not allowed to open path /etc");
  EXPECT_EQ(refusalOf("open_path", {{"path", "/etc"}, {"with", "sh"}}), "Not allowed to open path /etc with sh");
  EXPECT_EQ(countFiles("open."), 0);
}

TEST_F(FakeDesktop, RevealWithoutFileManagerOpensTheContainingFolder) {
  const fs::path file = root_ / "dossier ’é" / "rapport.pdf";
  fs::create_directories(file.parent_path());
  std::ofstream(file).close();
  EXPECT_EQ(call("reveal_item_in_dir", {{"path", file.string()}}), nullptr);
  ASSERT_TRUE(waitFor([&] { return countFiles("done.") == 1; }));
  EXPECT_EQ(recorded(), std::multiset<std::string>{file.parent_path().string() + "\n"});
}

TEST_F(FakeDesktop, RevealRefusesRelativeAndMissingPaths) {
  EXPECT_EQ(refusalOf("reveal_item_in_dir", {{"path", "rapport.pdf"}}), "chemin non absolu : rapport.pdf");
  const std::string missing = (root_ / "absent.pdf").string();
  EXPECT_EQ(refusalOf("reveal_item_in_dir", {{"path", missing}}), "chemin introuvable : " + missing);
  EXPECT_EQ(countFiles("open."), 0);
}

// A file manager on the session bus (org.freedesktop.FileManager1) that
// records the items it is asked to show.
class FakeFileManager {
 public:
  FakeFileManager() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) throw std::runtime_error(error->message);
    node_ = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{&FakeFileManager::onCall, nullptr, nullptr, {}};
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node_->interfaces[0],
                                                      &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    GVariant* owned =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    server_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    server_.join();
    g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_dbus_node_info_unref(node_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    GVariantIter* uris = nullptr;
    const gchar* startupId = nullptr;
    g_variant_get(parameters, "(as&s)", &uris, &startupId);
    const gchar* uri = nullptr;
    {
      std::lock_guard lock(self->mutex_);
      while (g_variant_iter_loop(uris, "&s", &uri)) self->shown_.emplace_back(uri);
    }
    g_variant_iter_free(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  std::thread server_;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST_F(FakeDesktop, RevealAsksTheFileManagerToShowTheFile) {
  const fs::path file = root_ / "dossier ’é" / "rapport.pdf";
  fs::create_directories(file.parent_path());
  std::ofstream(file).close();
  FakeFileManager fileManager;
  EXPECT_EQ(call("reveal_item_in_dir", {{"path", file.string()}}), nullptr);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  EXPECT_EQ(fileManager.shown(), std::vector<std::string>{uri});
  g_free(uri);
  EXPECT_EQ(countFiles("open."), 0);
}

}  // namespace
