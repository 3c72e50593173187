// Requests to a server that accepts and never answers, as many as the page may
// keep in flight, made through the call bridge's dispatcher: the other services
// still answer, however small the worker pool.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "http/http_service.h"
#include "lib/dispatcher.h"
#include "peer.h"
#include "store/store_service.h"

namespace quorvale {
namespace {

using namespace std::chrono_literals;
using testing_peer::peer;

// Outcomes of calls dispatched to the pool, as the bridge receives them.
struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CallOutcome> received;

  Completion sink() {
    return [this](CallOutcome outcome) {
      std::lock_guard lock(mutex);
      received.push_back(std::move(outcome));
      changed.notify_all();
    };
  }
  bool waitFor(std::size_t count, std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return received.size() >= count; });
  }
};

std::string message(const std::string& service, const std::string& operation, const Json& args) {
  return Json{{"service", service}, {"operation", operation}, {"args", args}}.dump();
}

TEST(StalledRequests, LeaveTheWorkersToTheOtherServices) {
  const auto dir = peer().workDir / "stalled-pool";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const ServiceContext context{dir / "roaming", dir, "quorvale://app", "fr.altrevia.quorvale"};
  constexpr std::size_t workers = 4;
  constexpr int stalled = 64;

  Answers hung;  // outlives the services: the end of the run answers the stalled calls
  Answers store;
  WorkerPool pool(workers);
  std::vector<Service> services{makeHttpService(context), makeStoreService(context)};
  Dispatcher dispatcher(services, defaultPermissions(), pool);

  for (int i = 0; i < stalled; ++i) {
    const Json request{
        {"method", "GET"}, {"url", peer().plain("/hang?n=" + std::to_string(i))}, {"headers", Json::array()}};
    dispatcher.dispatch("main", message("http", i % 2 ? "fetch_whole" : "fetch", request), hung.sink());
  }
  // The streaming half: each handle sent, to wait on the server too.
  ASSERT_TRUE(hung.waitFor(stalled / 2, 20s));
  {
    std::lock_guard lock(hung.mutex);
    for (const auto& outcome : hung.received) {
      ASSERT_TRUE(outcome.ok) << outcome.text;
      dispatcher.dispatch("main", message("http", "fetch_send", {{"rid", Json::parse(outcome.text)}}), hung.sink());
    }
  }

  dispatcher.dispatch("main", message("store", "load", {{"path", "config.json"}}), store.sink());
  ASSERT_TRUE(store.waitFor(1, 10s)) << "a store load waits behind stalled requests";
  ASSERT_TRUE(store.received[0].ok) << store.received[0].text;
  const Json rid = Json::parse(store.received[0].text);
  dispatcher.dispatch("main", message("store", "set", {{"rid", rid}, {"key", "k"}, {"value", 1}}), store.sink());
  dispatcher.dispatch("main", message("store", "save", {{"rid", rid}}), store.sink());
  ASSERT_TRUE(store.waitFor(3, 10s)) << "a store save waits behind stalled requests";
  for (const auto& outcome : store.received) EXPECT_TRUE(outcome.ok) << outcome.text;
  EXPECT_TRUE(std::filesystem::exists(context.programDataDir / "config.json"));
  {
    std::lock_guard lock(hung.mutex);
    EXPECT_EQ(hung.received.size(), static_cast<std::size_t>(stalled / 2)) << "a stalled request was answered";
  }

  EXPECT_TRUE(pool.stop(5s));
  for (auto& service : services)
    if (service.atExit) service.atExit();
}

}  // namespace
}  // namespace quorvale
