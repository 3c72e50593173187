#pragma once
// Owning wrappers for libcurl's handles and its process-wide set-up.

#include <memory>
#include <stdexcept>
#include <string>

#include <curl/curl.h>

namespace quorvale::http {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ShareDeleter {
  void operator()(CURLSH* h) const { curl_share_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_global_init once for the process, before any handle; undone at process end.
void ensureCurlInitialised();

inline EasyHandle makeEasy() {
  ensureCurlInitialised();
  EasyHandle h(curl_easy_init());
  if (!h) throw std::runtime_error("libcurl : initialisation impossible");
  return h;
}

inline MultiHandle makeMulti() {
  ensureCurlInitialised();
  MultiHandle h(curl_multi_init());
  if (!h) throw std::runtime_error("libcurl : initialisation impossible");
  return h;
}

// Appends one line; the list keeps its own copy of the text.
inline void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

}  // namespace quorvale::http
