#pragma once
// The one cookie store of the run: a libcurl share handle that every request
// joins, kept on disk as a Netscape cookie file (mode 0600).

#include <array>
#include <filesystem>
#include <mutex>

#include "http/curl_handles.h"

namespace quorvale::http {

class CookieJar {
 public:
  // Reads `file` back when it exists; a missing or unreadable file starts an empty store.
  explicit CookieJar(std::filesystem::path file);
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  // Makes `easy` send and store cookies through this store.
  void attach(CURL* easy);

  // Writes the lasting cookies (those with an expiry date still to come) to the
  // file, atomically, through a temporary file of its own.
  // Returns false when the file could not be written.
  bool save();

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  void load();

  std::filesystem::path file_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  ShareHandle share_;
  std::mutex saveMutex_;  // one snapshot and write at a time; guards jarEasy_
  EasyHandle jarEasy_;    // a handle of our own to read and fill the shared store
};

}  // namespace quorvale::http
