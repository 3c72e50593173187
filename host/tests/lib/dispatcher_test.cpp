#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app_config.h"
#include "lib/app_service.h"
#include "lib/dispatcher.h"
#include "lib/rejection.h"

namespace quorvale {
namespace {

using namespace std::chrono_literals;

// A gate the test opens by hand, so that completion order is set by the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [this] { return open; });
  }
};

struct Fixture {
  Gate gate;
  WorkerPool pool{8};
  std::vector<Service> services;
  std::unique_ptr<Dispatcher> dispatcher;

  Fixture() {
    Service store{.name = "store", .operations = {}, .atExit = {}, .documentStartScripts = {}};
    store.operations["get"] = [](const Json& args) { return Json::array({args.at("key"), true}); };
    store.operations["set"] = [](const Json&) -> Json { throw OperationError(ErrorKind::store, "disque plein"); };
    store.operations["save"] = [this](const Json&) {
      gate.wait();
      return Json("slow");
    };
    store.operations["values"] = [](const Json&) { return Json::array({std::string("a\xFF")}); };
    store.operations["keys"] = [](const Json&) -> Json { throw std::runtime_error("texte d’erreur"); };
    Service opener{.name = "opener", .operations = {}, .atExit = {}, .documentStartScripts = {}};
    opener.operations["open_path"] = [](const Json&) { return Json(nullptr); };
    services = {store, opener, makeAppService(appConfig())};
    dispatcher = std::make_unique<Dispatcher>(services, defaultPermissions(), pool);
  }

  CallOutcome call(const std::string& message, const std::string& window = "main") {
    return dispatcher->call(window, message);
  }
};

std::string message(const std::string& service, const std::string& operation, const std::string& args = "{}") {
  return R"({"service":")" + service + R"(","operation":")" + operation + R"(","args":)" + args + "}";
}

TEST(Dispatcher, AnswersAndRejections) {
  Fixture f;
  struct Case {
    std::string message;
    std::string window;
    bool ok;
    std::string text;
    ErrorKind kind = ErrorKind::internal;  // when refused
  };
  const Case cases[] = {
      {message("store", "get", R"({"rid":1,"key":"k"})"), "main", true, R"(["k",true])"},
      {message("app", "version"), "main", true, R"("0.4.0")"},
      {message("app", "identifier"), "main", true, R"("fr.altrevia.quorvale")"},
      // Present in the service, not in the permission set.
      {message("opener", "open_path", R"({"path":"/etc/passwd"})"), "main", false,
       "Command opener|open_path not allowed by ACL", ErrorKind::refused},
      {message("shell", "execute"), "main", false, "Command shell|execute not allowed by ACL", ErrorKind::refused},
      // Granted operations are still refused to any other window.
      {message("store", "get", R"({"rid":1,"key":"k"})"), "other", false, "Command store|get not allowed by ACL",
       ErrorKind::refused},
      // The kind is the one the operation chose, never read from the text.
      {message("store", "set"), "main", false, "disque plein", ErrorKind::store},
      {message("store", "keys"), "main", false, "texte d’erreur", ErrorKind::internal},
      {message("store", "load"), "main", false, "Opération indisponible : store|load", ErrorKind::refused},
      {R"({"service":1,"operation":"get"})", "main", false,
       "Appel invalide : le champ « service » manque ou n’est pas un texte.", ErrorKind::argument},
  };
  for (const auto& c : cases) {
    const auto outcome = f.call(c.message, c.window);
    EXPECT_EQ(outcome.ok, c.ok) << c.message;
    EXPECT_EQ(outcome.text, c.text) << c.message;
    if (!c.ok) {
      EXPECT_EQ(outcome.kind, c.kind) << c.message;
    }
  }
}

TEST(Dispatcher, MalformedMessagesAreRejectedNotCrashed) {
  Fixture f;
  for (const std::string bad :
       {"", "not json", "[1,2]", R"({"service":"store"})", R"({"service":1,"operation":"get"})"}) {
    const auto outcome = f.call(bad);
    EXPECT_FALSE(outcome.ok) << bad;
    EXPECT_FALSE(outcome.text.empty()) << bad;
    EXPECT_EQ(outcome.kind, ErrorKind::argument) << bad;
  }
}

// What the page's bridge decodes: the kind's name and the text, whole.
TEST(Dispatcher, RejectionTravelsAsKindAndText) {
  EXPECT_EQ(rejectionText(ErrorKind::transport, "error sending request for url (http://h/)"),
            R"json({"kind":"transport","message":"error sending request for url (http://h/)"})json");
  EXPECT_EQ(rejectionText(ErrorKind::argument, "Argument manquant : « \"clé\" »."),
            R"json({"kind":"argument","message":"Argument manquant : « \"clé\" »."})json");
  // A broken text still makes a readable rejection.
  EXPECT_EQ(rejectionText(ErrorKind::store, "a\xFF"), "{\"kind\":\"store\",\"message\":\"a\xEF\xBF\xBD\"}");
  for (const auto kind : {ErrorKind::transport, ErrorKind::cancelled, ErrorKind::refused, ErrorKind::argument,
                          ErrorKind::store, ErrorKind::unavailable, ErrorKind::system, ErrorKind::internal}) {
    const auto envelope = Json::parse(rejectionText(kind, "x"));
    EXPECT_EQ(envelope.at("kind").get<std::string>(), kindName(kind));
  }
}

TEST(Dispatcher, AnswerWithBrokenUtf8StillArrives) {
  Fixture f;
  const auto outcome = f.call(message("store", "values", R"({"rid":1})"));
  ASSERT_TRUE(outcome.ok) << outcome.text;
  EXPECT_EQ(outcome.text, "[\"a\xEF\xBF\xBD\"]");
}

TEST(Dispatcher, AnswersArriveInCompletionOrderOffTheCallingThread) {
  Fixture f;
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> bothDone;
  const auto caller = std::this_thread::get_id();
  auto record = [&](CallOutcome outcome) {
    EXPECT_NE(std::this_thread::get_id(), caller);
    std::lock_guard lock(mutex);
    order.push_back(outcome.text);
    if (order.size() == 1) f.gate.release();  // the slow call finishes only after the quick one
    if (order.size() == 2) bothDone.set_value();
  };
  f.dispatcher->dispatch("main", message("store", "save", R"({"rid":1})"), record);
  f.dispatcher->dispatch("main", message("store", "get", R"({"rid":1,"key":"quick"})"), record);
  ASSERT_EQ(bothDone.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<std::string>{R"(["quick",true])", R"("slow")"}));
}

TEST(Dispatcher, AnAnswerEvenWhenThePoolTakesNoMoreWork) {
  Fixture f;
  ASSERT_TRUE(f.pool.stop(10s));
  std::optional<CallOutcome> outcome;
  f.dispatcher->dispatch("main", message("app", "version"), [&](CallOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->ok);
  EXPECT_FALSE(outcome->text.empty());
}

}  // namespace
}  // namespace quorvale
