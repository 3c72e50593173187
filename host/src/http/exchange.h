#pragma once
// A page's request from start to final reply: the header rules, the hop to
// each redirect target with what it may carry, the scope check of every
// address, and the failure texts the page receives. It runs on the I/O loop.

#include <functional>
#include <memory>
#include <variant>
#include <optional>
#include <string>

#include "http/cookie_jar.h"
#include "http/io_loop.h"
#include "http/request_headers.h"
#include "http/transfer.h"
#include "http/url.h"
#include "lib/service.h"

namespace quorvale::http {

inline constexpr int maxRedirects = 10;

struct PageRequest {
  std::string method;
  Url url;
  HeaderList headers;  // as the page gave them (checked)
  std::optional<std::string> body;
};

struct ExchangeConfig {
  TransferSettings transfer;
  HeaderDefaults defaults;
  std::function<bool(const std::string& address)> inScope;
  std::shared_ptr<CookieJar> jar;
};

struct Reply {
  Url url;  // final address
  ReplyHead head;
  std::shared_ptr<Transfer> body;  // null when the reply has no body
};

// Lets the page stop a request while it waits on the network. Loop thread only.
class CancelPoint {
 public:
  void cancel(IoLoop& loop);
  bool cancelled() const { return cancelled_; }
  void track(std::shared_ptr<Transfer> transfer) { current_ = std::move(transfer); }
  void release() { current_.reset(); }

 private:
  bool cancelled_ = false;
  std::shared_ptr<Transfer> current_;
};

// The service's failures, each with its kind: an address outside the scope is
// refused; the others mean no (whole) reply came back.
OperationError scopeRefusal(const Url& url);
OperationError sendFailure(const Url& url);
OperationError bodyFailure(const Url& url);
OperationError redirectFailure(const Url& url);
inline constexpr const char* cancelledText = "requête annulée";
inline OperationError cancelledError() { return {ErrorKind::cancelled, cancelledText}; }
// A proxy that asks for credentials (407), to a tunnel or to a request: reported whole, as the page shows it.
inline constexpr const char* proxyAuthenticationText = "Le proxy demande une authentification (407).";
inline OperationError proxyAuthenticationError() { return {ErrorKind::transport, proxyAuthenticationText}; }

// Starts the exchange on the loop's thread; `done` is called there once with
// the final reply (its body still to read) or the page's failure text.
using ReplyOutcome = std::variant<Reply, OperationError>;
void startExchange(IoLoop& loop, const PageRequest& request, std::shared_ptr<const ExchangeConfig> config,
                   std::shared_ptr<CancelPoint> cancel, std::function<void(ReplyOutcome)> done);

}  // namespace quorvale::http
