/*
 * Keeps one file's values in a map of shared pointers and writes them back as a whole. Accessors
 * allocate new values before taking the contents lock and release old ones after it. Code that
 * needs both locks takes the write lock first; the opposite order could deadlock. A flag remembers
 * an unusable file until a write has moved it aside or a reload succeeds.
 */
#include "store/store.h"

#include <stdexcept>
#include <utility>

#include "store/atomic_write.h"
#include "store/json_text.h"

namespace quorvale::store {

Store::Store(std::filesystem::path path, FileRead initial)
    : path_(std::move(path)),
      contents_(std::move(initial.contents)),
      keepAsideBeforeWrite_(initial.state == FileState::unusable) {}

SharedValue Store::get(const std::string& key) const {
  std::lock_guard lock(contentsMutex_);
  auto found = contents_.find(key);
  return found == contents_.end() ? nullptr : found->second;
}

void Store::set(const std::string& key, StoredValue value) {
  auto fresh = std::make_shared<const StoredValue>(std::move(value));
  std::lock_guard lock(contentsMutex_);
  // The replaced value is released by `fresh` after the lock, not under it.
  contents_[key].swap(fresh);
}

bool Store::replace(const std::string& key, const SharedValue& expected, StoredValue value) {
  auto fresh = std::make_shared<const StoredValue>(std::move(value));
  std::lock_guard lock(contentsMutex_);
  const auto found = contents_.find(key);
  // Compares pointers, not texts: a value set again with the same text in the meantime still
  // counts as changed.
  if (found == contents_.end() || found->second != expected) return false;
  found->second.swap(fresh);
  return true;
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(contentsMutex_);
  return contents_.contains(key);
}

bool Store::remove(const std::string& key) {
  SharedValue removed;
  std::lock_guard lock(contentsMutex_);
  auto found = contents_.find(key);
  if (found == contents_.end()) return false;
  removed = std::move(found->second);
  contents_.erase(found);
  return true;
}

void Store::clear() {
  StoreContents removed;
  std::lock_guard lock(contentsMutex_);
  contents_.swap(removed);
}

StoreContents Store::snapshot() const {
  std::lock_guard lock(contentsMutex_);
  return contents_;
}

void Store::reload() {
  std::lock_guard writing(writeMutex_);
  FileRead read = readStoreFile(path_);
  if (read.state == FileState::unusable) {
    keepAsideBeforeWrite_ = true;
    throw std::runtime_error("le fichier n’est pas un objet JSON lisible");
  }
  // Also reached when the file is missing, which leaves nothing to keep aside.
  keepAsideBeforeWrite_ = false;
  std::lock_guard lock(contentsMutex_);
  contents_.swap(read.contents);
}

void Store::write() {
  std::lock_guard writing(writeMutex_);
  const std::string text = formatStoreText(snapshot());
  if (keepAsideBeforeWrite_) {
    // The flag is cleared only after this returns. If it throws, the file is not overwritten and
    // the next write tries again.
    keepAside(path_, std::chrono::system_clock::now());
    keepAsideBeforeWrite_ = false;
  }
  writeFileAtomically(path_, text);
}

}  // namespace quorvale::store
