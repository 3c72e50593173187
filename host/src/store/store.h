#pragma once
// One open store: the contents of one file, guarded by one lock, and the
// writing of that file. Writes of the file are serialised by a lock of their
// own, taken before the contents lock: a write snapshots the contents under
// both, then serialises and writes holding only the write lock, so readers
// and writers of the contents wait only for the snapshot, and the file
// always ends with the state of the last write.

#include <filesystem>
#include <mutex>
#include <string>

#include "store/store_contents.h"
#include "store/store_file.h"

namespace quorvale::store {

class Store {
 public:
  Store(std::filesystem::path path, FileRead initial);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Null when the key is absent; a stored JSON null is a non-null pointer.
  SharedValue get(const std::string& key) const;
  void set(const std::string& key, StoredValue value);
  // Sets the value only while the key still holds `expected` (as `get`
  // answered it); answers whether it did.
  bool replace(const std::string& key, const SharedValue& expected, StoredValue value);
  bool has(const std::string& key) const;
  // Answers whether the key was there.
  bool remove(const std::string& key);
  void clear();
  StoreContents snapshot() const;

  // Replaces the contents with the file's. A missing file gives an empty
  // store; an unusable one leaves the contents as they are and throws.
  void reload();

  // Writes the contents to the file now. A file found unusable when it was
  // read is first kept aside under another name. Throws the operating
  // system's error.
  void write();

 private:
  const std::filesystem::path path_;
  mutable std::mutex contentsMutex_;
  StoreContents contents_;
  std::mutex writeMutex_;
  bool keepAsideBeforeWrite_;  // guarded by writeMutex_
};

}  // namespace quorvale::store
