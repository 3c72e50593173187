/*
 * Ties each opened path to a handle and each handle to one shared store, and carries out the
 * page's operations on it. A call finds its store under the registry lock, lets the lock go, then
 * works through the shared pointer, so file reads and writes hold up no other lookup. Changes
 * reach memory first and then arm a delayed save for the handle; that save, an explicit one and
 * the exit pass all end in writeStore. Texts sent in parts gather under a lock of their own until
 * the last part.
 */
#include "store/store_registry.h"

#include <mutex>
#include <system_error>

#include "lib/utf8_path.h"
#include "store/atomic_write.h"
#include "store/store.h"
#include "store/store_file.h"
#include "store/value_text.h"

namespace quorvale::store {
namespace {

// The page names its stores by file name; the folder is the program's own and
// says nothing more to the user.
std::string quoted(const std::filesystem::path& path) { return "« " + utf8Text(path.filename()) + " »"; }

// The file's top object takes one of the 512 levels, so the message gives 511 as the limit for a
// value.
OperationError tooDeepError(const std::string& key) {
  return OperationError(ErrorKind::store,
                        "Valeur refusée pour la clé « " + key + " » : elle imbrique plus de " +
                            std::to_string(kMaxFileDepth - 1) +
                            " niveaux de tableaux ou d’objets, et le fichier ne pourrait plus être relu.");
}

}  // namespace

// The clock is read from options_, not from the parameter, which has been moved from by then; this
// needs options_ declared before scheduler_.
StoreRegistry::StoreRegistry(StoreOptions options) : options_(std::move(options)), scheduler_(options_.clock) {}

StoreRegistry::~StoreRegistry() = default;

Rid StoreRegistry::load(const std::filesystem::path& path) {
  if (auto open = find(path)) return *open;
  // Read outside the registry lock: a large file must not hold up the other
  // stores. Reading has no side effect, so a lost race only costs the read.
  FileRead read = readStoreFile(path);
  removeStaleTemporaries(path, std::chrono::minutes(10));
  std::unique_lock lock(registryMutex_);
  // Looked up again because another thread may have opened the path during the read. Without this,
  // byPath_ would keep the first handle while byRid_ gained a second store for the same file.
  if (auto found = byPath_.find(path); found != byPath_.end()) return found->second;
  // Handles count up from 1 and no entry is ever taken out, so a handle keeps meaning the same
  // file for the registry's life.
  const Rid rid = nextRid_++;
  byPath_.emplace(path, rid);
  byRid_.emplace(rid, std::make_shared<Store>(path, std::move(read)));
  return rid;
}

std::optional<Rid> StoreRegistry::find(const std::filesystem::path& path) const {
  std::shared_lock lock(registryMutex_);
  auto found = byPath_.find(path);
  if (found == byPath_.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<Store> StoreRegistry::storeOf(Rid rid) const {
  std::shared_lock lock(registryMutex_);
  auto found = byRid_.find(rid);
  if (found == byRid_.end()) {
    throw OperationError(ErrorKind::argument,
                         "Aucun fichier de données n’est ouvert sous le numéro " + std::to_string(rid) + ".");
  }
  return found->second;
}

SharedValue StoreRegistry::get(Rid rid, const std::string& key) const { return storeOf(rid)->get(key); }

void StoreRegistry::set(Rid rid, const std::string& key, const Json& value) {
  auto store = storeOf(rid);
  if (!fitsInStoreFile(value)) throw tooDeepError(key);
  store->set(key, storedValueOf(value));
  scheduleSave(rid, store);
}

// Parts gather per handle and key. After parts 0 and 1, nextPart is 2: part 2 is appended, while a
// repeated 1 or an early 3 drops the whole text, and the sender must begin again at 0. Part 0
// always starts afresh, even over an unfinished text. Parsing waits until the lock is released, so
// a large text does not delay other senders.
void StoreRegistry::setText(Rid rid, const std::string& key, std::uint64_t part, std::string_view text, TextPart end) {
  auto store = storeOf(rid);
  std::string whole;
  {
    std::lock_guard lock(textsMutex_);
    auto& transit = texts_[{rid, key}];
    if (part == 0) {
      transit = {};
    } else if (part != transit.nextPart) {
      texts_.erase({rid, key});
      throw OperationError(ErrorKind::store, "Texte refusé pour la clé « " + key + " » : la partie " +
                                                 std::to_string(part) + " ne suit pas la précédente.");
    }
    transit.text.append(text);
    transit.nextPart = part + 1;
    if (end == TextPart::more) return;
    // Moved out before the erase, which destroys the entry that transit refers to.
    whole = std::move(transit.text);
    texts_.erase({rid, key});
  }
  StoredText stored = storedValueOfText(whole);
  whole = std::string();
  switch (stored.fault) {
    case TextFault::notJson:
      throw OperationError(ErrorKind::store, "Texte refusé pour la clé « " + key + " » : ce n’est pas du JSON valide.");
    case TextFault::tooDeep: throw tooDeepError(key);
    case TextFault::none: break;
  }
  store->set(key, std::move(stored.value));
  scheduleSave(rid, store);
}

// Splices without holding a lock, then replaces the value only if it is still the one read. If two
// calls both read v1 and the first stores v2, the second goes round again and splices into v2, so
// neither change is lost. A key removed in between is refused as absent on the next round.
void StoreRegistry::setAt(Rid rid, const std::string& key, const std::vector<ValueChange>& changes) {
  auto store = storeOf(rid);
  // The value may be replaced meanwhile by another call: the splice is then made again on the new one.
  for (;;) {
    const SharedValue current = store->get(key);
    if (!current) throw OperationError(ErrorKind::store, "Modification refusée : la clé « " + key + " » est absente.");
    SplicedText spliced = splicedFileText(current->fileText, changes);
    switch (spliced.fault) {
      case SpliceFault::none: break;
      case SpliceFault::noSuchPath:
        throw OperationError(ErrorKind::store,
                             "Modification refusée pour la clé « " + key + " » : un chemin ne mène à aucune valeur.");
      case SpliceFault::nestedPaths:
        throw OperationError(ErrorKind::store,
                             "Modification refusée pour la clé « " + key + " » : deux chemins se recouvrent.");
      case SpliceFault::tooDeep: throw tooDeepError(key);
    }
    if (store->replace(key, current, StoredValue{std::move(spliced.text)})) break;
  }
  scheduleSave(rid, store);
}

bool StoreRegistry::has(Rid rid, const std::string& key) const { return storeOf(rid)->has(key); }

bool StoreRegistry::remove(Rid rid, const std::string& key) {
  auto store = storeOf(rid);
  if (!store->remove(key)) return false;  // nothing changed: nothing to save
  scheduleSave(rid, store);
  return true;
}

void StoreRegistry::clear(Rid rid) {
  auto store = storeOf(rid);
  store->clear();
  scheduleSave(rid, store);
}

StoreContents StoreRegistry::entries(Rid rid) const { return storeOf(rid)->snapshot(); }

void StoreRegistry::reload(Rid rid) {
  auto store = storeOf(rid);
  try {
    store->reload();
  } catch (const std::exception& error) {
    throw OperationError(ErrorKind::store, "Impossible de relire " + quoted(store->path()) + " : " + error.what());
  }
}

void StoreRegistry::save(Rid rid) {
  auto store = storeOf(rid);
  // Cancelled before the write, not after: a change made during the write arms a new save, which a
  // later cancel would wipe out.
  scheduler_.cancel(rid);
  try {
    writeStore(*store);
  } catch (const std::system_error& error) {
    throw OperationError(ErrorKind::store,
                         "Impossible d’enregistrer " + quoted(store->path()) + " : " + error.code().message());
  } catch (const std::exception& error) {
    throw OperationError(ErrorKind::store, "Impossible d’enregistrer " + quoted(store->path()) + " : " + error.what());
  }
}

void StoreRegistry::saveAllQuietly() {
  std::vector<std::pair<Rid, std::shared_ptr<Store>>> stores;
  {
    std::shared_lock lock(registryMutex_);
    stores.assign(byRid_.begin(), byRid_.end());
  }
  for (auto& [rid, store] : stores) {
    scheduler_.cancel(rid);
    try {
      writeStore(*store);
    } catch (...) {
      // Nothing can be shown at the end of the run; the others still save.
    }
  }
}

bool StoreRegistry::isSavePending(Rid rid) const { return scheduler_.isPending(rid); }

void StoreRegistry::waitForDueSaves() const { scheduler_.waitIdle(); }

// The task holds no contents, only a weak reference, so it writes what the store holds when it
// runs and does not keep the store alive.
void StoreRegistry::scheduleSave(Rid rid, const std::shared_ptr<Store>& store) {
  std::weak_ptr<Store> weak = store;
  scheduler_.schedule(rid, options_.saveDelay, [this, weak] {
    if (auto alive = weak.lock()) {
      try {
        writeStore(*alive);
      } catch (...) {
        // A delayed save fails silently; the contents stay in memory and the
        // next save tries again.
      }
    }
  });
}

// An exception from the hook reaches the caller just as one from the write does.
void StoreRegistry::writeStore(Store& store) {
  store.write();
  if (options_.afterWrite) options_.afterWrite(store.path());
}

}  // namespace quorvale::store
