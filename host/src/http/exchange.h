#pragma once
// A page's request from start to final reply: the header rules, the hop to
// each redirect target with what it may carry, the scope check of every
// address, and the failure texts the page receives.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/cookie_jar.h"
#include "http/request_headers.h"
#include "http/transfer.h"
#include "http/url.h"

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

// Lets another worker stop a request while it waits on the network.
class CancelPoint {
 public:
  void cancel();
  void track(std::shared_ptr<Transfer> transfer);  // fails when already cancelled
  void release();

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<Transfer> current_;
};

std::string scopeRefusal(const Url& url);
std::string sendFailure(const Url& url);
std::string bodyFailure(const Url& url);
std::string redirectFailure(const Url& url);
inline constexpr const char* cancelledText = "requête annulée";

// Throws OperationError with the page's failure text.
Reply exchange(const PageRequest& request, const ExchangeConfig& config, CancelPoint& cancel);

}  // namespace quorvale::http
