// Time to save a store holding a cache of about 5,000 check records (some
// 4 MB of JSON): the page's one big set followed by an explicit save; the
// serialisation alone; and the read of that file at start-up.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "store/json_text.h"
#include "store/store_file.h"
#include "store/store_registry.h"
#include "store/value_text.h"

namespace {

using quorvale::store::Json;

// Every value derives from the index, so two calls with the same count give equal trees. For i = 3
// the id is 100003, done is true (3 % 3 is 0), detailLoaded is false (3 % 2 is 1) and the object's
// idno is INV.1903.3.
Json cacheOfRecords(int count) {
  Json fiches = Json::array();
  for (int i = 0; i < count; ++i) {
    fiches.push_back(Json{
        {"id", 100000 + i},
        {"idno", "REC-2026-" + std::to_string(i)},
        {"label", "Récolement de l’objet n° " + std::to_string(i) + " — salle « Renaissance »"},
        {"done", i % 3 == 0},
        {"detailLoaded", i % 2 == 0},
        {"attributes",
         {{"recol_presence", {"oui"}},
          {"mention_localisation_loc", {"Réserve B, étagère " + std::to_string(i % 40)}},
          {"recol_etat", {"Bon état général ; légère usure des angles, à surveiller lors de la prochaine campagne."}},
          {"ratio", 0.1 * i}}},
        {"object", {{"id", i}, {"idno", "INV." + std::to_string(1900 + i % 100) + "." + std::to_string(i)},
                    {"media", Json::array({{{"url", "https://ca.example/media/" + std::to_string(i) + ".jpg"}}})}}},
    });
  }
  // All records sit in a single campaign inside a one-element array. Callers take the campaigns
  // value out of this object, since they store it under that key themselves.
  return Json{{"campaigns", Json::array({{{"id", 1}, {"label", "Campagne 2026"}, {"fiches", fiches}}})}};
}

void saveLargeStore(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "quorvale-store-bench";
  std::filesystem::create_directories(folder);
  quorvale::store::StoreRegistry registry;
  const auto rid = registry.load(folder / "data.json");
  // Built once before the loop, so that generating the records is not timed.
  const Json campaigns = cacheOfRecords(5000)["campaigns"];
  for (auto _ : state) {
    // Repeated in each round, so that every timed save follows a fresh set.
    registry.set(rid, "campaigns", campaigns);
    registry.save(rid);
  }
  // Reads the size of the saved file, so it must stay after the loop and before the folder is
  // removed.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(folder / "data.json")));
  std::filesystem::remove_all(folder);
}
// Wall-clock time also counts waiting, for instance on the disk, which processor time would leave
// out.
BENCHMARK(saveLargeStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void formatLargeStore(benchmark::State& state) {
  quorvale::store::StoreContents contents;
  // The conversion to the stored form happens here, outside the loop, which leaves only
  // formatStoreText to be timed.
  contents["campaigns"] = std::make_shared<const quorvale::store::StoredValue>(
      quorvale::store::storedValueOf(cacheOfRecords(5000)["campaigns"]));
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string text = quorvale::store::formatStoreText(contents);
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(formatLargeStore)->Unit(benchmark::kMillisecond);

}  // namespace

// The start-up read of the same file.
void readLargeStore(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "quorvale-store-bench-read";
  std::filesystem::create_directories(folder);
  {
    // This registry is destroyed at the end of the block, before the timing starts; the loop works
    // from the saved file through readStoreFile.
    quorvale::store::StoreRegistry registry;
    const auto rid = registry.load(folder / "data.json");
    registry.set(rid, "campaigns", cacheOfRecords(5000)["campaigns"]);
    registry.save(rid);
  }
  for (auto _ : state) {
    auto read = quorvale::store::readStoreFile(folder / "data.json");
    benchmark::DoNotOptimize(read.contents.size());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(readLargeStore)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
