// A museum's cache file (the run script builds one, or QUORVALE_BENCH_CACHE_FILE
// names one) through the store service as the page uses it: the open at
// start-up, the records without their objects, the objects, the cache sent
// back as text in parts, the save, ten records put in place (the refresh of
// what changed); and the resident memory of the process holding it. Only the
// service's operations are used, so that the same program measures any
// version of the store.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "store/store_service.h"

namespace {

using quorvale::Json;
using Clock = std::chrono::steady_clock;

// Resident and peak resident memory of this process, in MiB (Linux).
struct Memory {
  double resident = 0;
  double peak = 0;
};

Memory memoryNow() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.resident = std::atof(line.c_str() + 6) / 1024;
    if (line.rfind("VmHWM:", 0) == 0) memory.peak = std::atof(line.c_str() + 6) / 1024;
  }
  return memory;
}

// Elapsed and processor time: on a shared machine the second says more.
struct Timing {
  double elapsed = 0;
  double processor = 0;
};

Timing timingOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  const std::clock_t startCpu = std::clock();
  work();
  return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
          1000.0 * static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC};
}

// Median of a few runs (by processor time).
Timing medianTiming(int runs, const std::function<void()>& work) {
  std::vector<Timing> times;
  for (int i = 0; i < runs; ++i) times.push_back(timingOf(work));
  std::sort(times.begin(), times.end(), [](const Timing& a, const Timing& b) { return a.processor < b.processor; });
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s data.json\n", argv[0]);
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const auto folder = std::filesystem::temp_directory_path() / ("quorvale-store-museum-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(source, folder / "data.json");
  const double fileMiB = static_cast<double>(std::filesystem::file_size(source)) / (1024 * 1024);
  constexpr int kRuns = 3;

  {
    quorvale::store::StoreOptions options;
    options.saveDelay = std::chrono::hours(1);  // only the explicit saves write
    quorvale::Service service = quorvale::makeStoreService(
        quorvale::ServiceContext{folder, folder, "quorvale://app", "fr.altrevia.quorvale"}, options);
    auto& ops = service.operations;
    auto& textOps = service.textOperations;

    const Memory before = memoryNow();
    Json rid;
    const Timing load = timingOf([&] { rid = ops.at("load")({{"path", "data.json"}}); });
    const Memory loaded = memoryNow();

    const Json pattern = {"*", "fiches", "*", "object"};
    std::size_t withoutBytes = 0;
    const Timing without = medianTiming(kRuns, [&] {
      withoutBytes = textOps.at("get")({{"rid", rid}, {"key", "campaigns"}, {"without", pattern}}).size();
    });
    std::size_t matchesBytes = 0;
    const Timing matches = medianTiming(kRuns, [&] {
      matchesBytes = textOps.at("get_matches")({{"rid", rid}, {"key", "campaigns"}, {"pattern", pattern}}).size();
    });
    const Memory afterReads = memoryNow();
    // The file as this version writes what it read: the page's text must give it again.
    auto fileText = [&] {
      std::ifstream file(folder / "data.json", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(file), {});
    };
    ops.at("save")({{"rid", rid}});
    const std::string savedAfterOpen = fileText();

    // The page's text of the whole value, sent in parts of 256 Ki characters.
    std::string text = textOps.at("get")({{"rid", rid}, {"key", "campaigns"}});
    text = text.substr(1, text.rfind(",true]") - 1);
    constexpr std::size_t kPart = 256 * 1024;
    const Timing setText = medianTiming(kRuns, [&] {
      std::uint64_t part = 0;
      for (std::size_t at = 0; at < text.size(); at += kPart, ++part) {
        ops.at("set_text")({{"rid", rid}, {"key", "campaigns"}, {"text", text.substr(at, kPart)}, {"part", part},
                            {"last", at + kPart >= text.size()}});
      }
    });
    const std::size_t sentBytes = text.size();
    // The refresh of what changed: ten records put in place, spread over the campaigns.
    const Json changes = [&] {
      const Json campaigns = Json::parse(text);
      Json out = Json::array();
      for (std::size_t i = 0; i < 10 && !campaigns.empty(); ++i) {
        const std::size_t c = i * campaigns.size() / 10;
        const Json& fiches = campaigns[c]["fiches"];
        if (fiches.empty()) continue;
        const std::size_t f = (i * 7) % fiches.size();
        Json value = fiches[f];
        value["label"] = "Fiche modifiée " + std::to_string(i);
        out.push_back({{"path", Json::array({c, "fiches", f})}, {"value", std::move(value)}});
      }
      return out;
    }();
    text = std::string();
    const Memory afterSets = memoryNow();
    const Timing save = medianTiming(kRuns, [&] { ops.at("save")({{"rid", rid}}); });
    const Memory end = memoryNow();
    const bool sameFile = fileText() == savedAfterOpen;
    const Timing setAt =
        medianTiming(kRuns, [&] { ops.at("set_at")({{"rid", rid}, {"key", "campaigns"}, {"changes", changes}}); });
    std::printf("museum cache: %s, %.1f MiB\n", source.c_str(), fileMiB);
    std::printf("%-34s %10s %10s\n", "operation (median of 3)", "ms", "cpu ms");
    std::printf("%-34s %10.0f %10.0f\n", "load (open at start-up)", load.elapsed, load.processor);
    std::printf("%-34s %10.0f %10.0f   answer %.1f MiB\n", "get without objects", without.elapsed, without.processor,
                withoutBytes / 1048576.0);
    std::printf("%-34s %10.0f %10.0f   answer %.1f MiB\n", "get_matches objects", matches.elapsed, matches.processor,
                matchesBytes / 1048576.0);
    std::printf("%-34s %10.0f %10.0f   %.1f MiB in %zu parts\n", "set_text whole cache", setText.elapsed,
                setText.processor, sentBytes / 1048576.0, (sentBytes + kPart - 1) / kPart);
    std::printf("%-34s %10.0f %10.0f   same file as saved after the open: %s\n", "save", save.elapsed, save.processor,
                sameFile ? "yes" : "NO");
    std::printf("%-34s %10.0f %10.0f   %zu records\n", "set_at of records", setAt.elapsed, setAt.processor,
                changes.size());
    std::printf("%-34s %10s %10s\n", "resident memory (MiB)", "now", "peak");
    std::printf("%-34s %10.0f %10.0f\n", "before the open", before.resident, before.peak);
    std::printf("%-34s %10.0f %10.0f   %.2f x the file\n", "after the open", loaded.resident, loaded.peak,
                loaded.resident / fileMiB);
    std::printf("%-34s %10.0f %10.0f\n", "after the reads", afterReads.resident, afterReads.peak);
    std::printf("%-34s %10.0f %10.0f\n", "after the set_text runs", afterSets.resident, afterSets.peak);
    std::printf("%-34s %10.0f %10.0f\n", "after the saves", end.resident, end.peak);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
