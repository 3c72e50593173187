#pragma once
// One request/reply exchange with one server (no redirect following), driven
// by the calling thread through its own multi handle so that the reply head and
// each part of the body can be awaited separately. abort() may be called from
// any thread and ends a blocked wait promptly.

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "http/cookie_jar.h"
#include "http/curl_handles.h"
#include "http/proxy_env.h"
#include "http/request_headers.h"
#include "http/url.h"

namespace quorvale::http {

struct TransferSettings {
  std::string caBundle;  // trusted roots for servers and proxies
  ProxySettings proxies;
};

struct HopRequest {
  std::string method;
  Url url;
  HeaderList headers;               // exactly the headers to send
  std::optional<std::string> body;  // none: no body at all
};

struct ReplyHead {
  long status = 0;
  std::string statusText;
  HeaderList headers;  // names in lower case, in reply order
  bool setsCookies = false;
};

enum class TransferFailure { Send, Body, Cancelled };

struct TransferError : std::runtime_error {
  TransferFailure kind;
  TransferError(TransferFailure k, const std::string& detail) : std::runtime_error(detail), kind(k) {}
};

class Transfer {
 public:
  Transfer(const HopRequest& request, const TransferSettings& settings, std::shared_ptr<CookieJar> jar);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Blocks until the final reply head is in (informational replies skipped).
  const ReplyHead& waitHead();

  // Next bytes of the body, at most `max`; `true` once the body has ended.
  std::pair<std::string, bool> readChunk(size_t max);

  void abort();

 private:
  template <class Done>
  void pumpUntil(Done done);
  void throwIfAborted() const;

  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onWrite(char* data, size_t size, size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::shared_ptr<CookieJar> jar_;  // outlives the easy handle attached to it
  std::string requestBody_;
  Slist headerLines_;
  MultiHandle multi_;
  EasyHandle easy_;

  std::atomic<bool> aborted_{false};
  bool headDone_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  ReplyHead head_;
  std::string received_;  // body bytes not handed over yet
};

}  // namespace quorvale::http
