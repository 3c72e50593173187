#pragma once
// The open stores of a run, by path and by handle, with their delayed saves.
// Every operation may be called from any thread. Failures are thrown as
// OperationError with a French text for the page.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "lib/service.h"
#include "store/clock.h"
#include "store/scheduler.h"
#include "store/store_contents.h"
#include "store/value_splice.h"

namespace quorvale::store {

class Store;

using Rid = std::uint64_t;

// Whether a part of a value's JSON text is followed by more.
enum class TextPart { more, last };

struct StoreOptions {
  Duration saveDelay = std::chrono::milliseconds(100);
  std::shared_ptr<const Clock> clock = std::make_shared<SteadyClock>();
  // Called after each successful write of a store file, on the writing thread.
  std::function<void(const std::filesystem::path&)> afterWrite;
};

class StoreRegistry {
 public:
  explicit StoreRegistry(StoreOptions options = {});
  ~StoreRegistry();
  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  // Opens the store of `path` (read once per run) and answers its handle.
  Rid load(const std::filesystem::path& path);
  std::optional<Rid> find(const std::filesystem::path& path) const;

  SharedValue get(Rid rid, const std::string& key) const;  // null when absent
  // Refuses a value nested deeper than a store file may be (it could not be
  // read back), before making its copy.
  void set(Rid rid, const std::string& key, const Json& value);
  // Stores the value of a JSON text sent in parts, so that no single call
  // carries megabytes: part 0 starts the text, each later part must follow
  // the one before, and the last one parses the whole (a text that is not
  // JSON is refused and nothing changes) and stores it as `set` does.
  void setText(Rid rid, const std::string& key, std::uint64_t part, std::string_view text, TextPart end);
  // Puts each change's value at its path inside the key's value, the rest of
  // the value kept as it is (value_splice.h); refuses, changing nothing, a
  // missing key, a path that leads to no value and a value too deep.
  void setAt(Rid rid, const std::string& key, const std::vector<ValueChange>& changes);
  bool has(Rid rid, const std::string& key) const;
  bool remove(Rid rid, const std::string& key);
  void clear(Rid rid);
  StoreContents entries(Rid rid) const;
  void reload(Rid rid);
  // Cancels the pending delayed save and writes the file now.
  void save(Rid rid);
  // End of the run: writes every open store; one that fails is skipped.
  void saveAllQuietly();

  bool isSavePending(Rid rid) const;
  // Lets a test wait for the delayed saves that are due to have run.
  void waitForDueSaves() const;

 private:
  std::shared_ptr<Store> storeOf(Rid rid) const;
  void scheduleSave(Rid rid, const std::shared_ptr<Store>& store);
  void writeStore(Store& store);

  struct TextInTransit {
    std::uint64_t nextPart = 0;
    std::string text;
  };

  StoreOptions options_;
  std::mutex textsMutex_;
  std::map<std::pair<Rid, std::string>, TextInTransit> texts_;  // guarded by textsMutex_
  mutable std::shared_mutex registryMutex_;
  std::map<std::filesystem::path, Rid> byPath_;
  std::map<Rid, std::shared_ptr<Store>> byRid_;
  Rid nextRid_ = 1;
  Scheduler scheduler_;  // last: stopped before the stores go away
};

}  // namespace quorvale::store
