// Several worker threads changing and saving one store at once: the file
// always ends with the latest contents, and no update is lost.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/store_registry.h"
#include "test_support.h"

namespace quorvale::store {
namespace {

using testing::readWhole;
using testing::ScratchFolder;

TEST(StoreConcurrency, ConcurrentSetsAndSavesEndWithTheLatestContents) {
  ScratchFolder folder;
  StoreOptions options;
  options.saveDelay = std::chrono::milliseconds(1);  // delayed saves race the explicit ones
  StoreRegistry registry(options);
  const Rid rid = registry.load(folder / "data.json");

  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      const std::string key = "worker" + std::to_string(t);
      for (int round = 1; round <= kRounds; ++round) {
        registry.set(rid, key, Json{{"round", round}, {"filler", std::string(200, 'x')}});
        if (round % 3 == 0) registry.remove(rid, "scratch");
        if (round % 5 == 0) registry.set(rid, "scratch", round);
        (void)registry.get(rid, key);
        if (round % 10 == 0) registry.save(rid);
      }
      registry.save(rid);
    });
  }
  for (auto& worker : workers) worker.join();

  const Json onDisk = Json::parse(readWhole(folder / "data.json"));
  Json inMemory = Json::object();
  for (const auto& [key, value] : registry.entries(rid)) inMemory[key] = parsedValue(*value);
  EXPECT_EQ(onDisk, inMemory);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(inMemory["worker" + std::to_string(t)]["round"], kRounds);
}

}  // namespace
}  // namespace quorvale::store
