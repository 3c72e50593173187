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

std::string scopeRefusal(const Url& url);
std::string sendFailure(const Url& url);
std::string bodyFailure(const Url& url);
std::string redirectFailure(const Url& url);
inline constexpr const char* cancelledText = "requête annulée";
// A proxy that asks for credentials (407), to a tunnel or to a request: reported whole, as the page shows it.
inline constexpr const char* proxyAuthenticationText = "Le proxy demande une authentification (407).";

// Starts the exchange on the loop's thread; `done` is called there once with
// the final reply (its body still to read) or the page's failure text.
using ReplyOutcome = std::variant<Reply, OperationError>;
void startExchange(IoLoop& loop, const PageRequest& request, std::shared_ptr<const ExchangeConfig> config,
                   std::shared_ptr<CancelPoint> cancel, std::function<void(ReplyOutcome)> done);

}  // namespace quorvale::http
