#pragma once
// One request/reply exchange with one server (no redirect following). It runs
// on the I/O loop (io_loop.h): every member is used on the loop's thread only,
// and the waiters are called there once the head, a piece of the body, or the
// end is in.

#include <chrono>
#include <deque>
#include <functional>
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

// Time limits that end a request with its transport failure. A request that
// keeps receiving has no limit on its total time.
struct TransferLimits {
  std::chrono::milliseconds connect{30'000};  // to have a connection to the server (or proxy)
  std::chrono::milliseconds stall{60'000};    // without a byte received or sent
};

struct TransferSettings {
  std::string caBundle;  // trusted roots for servers and proxies; empty: the system's store
  ProxySettings proxies;
  TransferLimits limits;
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

// proxyAuthentication: the proxy refused to open a tunnel without credentials (407).
enum class TransferFailure { send, body, cancelled, proxyAuthentication };

struct TransferError : std::runtime_error {
  TransferFailure kind;
  TransferError(TransferFailure k, const std::string& detail) : std::runtime_error(detail), kind(k) {}
};

class IoLoop;

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(const HopRequest& request, const TransferSettings& settings, std::shared_ptr<CookieJar> jar);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Called once the final reply head is in (informational replies skipped), or
  // with the failure that ended the transfer first.
  using HeadWaiter = std::function<void(std::optional<TransferFailure> failure)>;
  // Called with the next bytes (`ended` once the body is complete) or with the failure.
  using BodyWaiter = std::function<void(std::string bytes, bool ended, std::optional<TransferFailure> failure)>;
  enum class Read { piece, whole };  // whole: the rest of the body at once

  void awaitHead(HeadWaiter waiter);
  const ReplyHead& head() const { return head_; }
  bool throughProxy() const { return throughProxy_; }  // given a proxy (libcurl's NO_PROXY aside)
  void read(size_t max, Read how, BodyWaiter waiter);  // reads wait their turn

  // Loop side.
  CURL* easy() const { return easy_.get(); }
  void attach(IoLoop& loop);
  void finish(CURLcode result);
  void fail(TransferFailure why);  // cancelled or timed out: the loop has taken it out
  bool stalled(std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) const;

 private:
  void notify();
  void deliver();
  bool answerReader();
  void resume();

  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onWrite(char* data, size_t size, size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::shared_ptr<CookieJar> jar_;  // outlives the easy handle attached to it
  std::string requestBody_;
  Slist headerLines_;
  EasyHandle easy_;
  IoLoop* loop_ = nullptr;

  bool headDone_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  bool paused_ = false;  // the page reads slower than the server sends
  bool notifying_ = false;
  bool throughProxy_ = false;
  bool proxyAsksAuthentication_ = false;
  CURLcode result_ = CURLE_OK;
  ReplyHead head_;
  std::string received_;  // body bytes not handed over yet
  std::chrono::steady_clock::time_point lastActivity_;
  curl_off_t lastSent_ = 0;

  struct Reader {
    size_t max;
    Read how;
    BodyWaiter waiter;
  };
  HeadWaiter headWaiter_;
  std::deque<Reader> readers_;  // answered in turn
};

}  // namespace quorvale::http
