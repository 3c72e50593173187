#include "http/exchange.h"

#include "lib/service.h"

namespace quorvale::http {
namespace {

bool hasNoBody(long status) { return status == 101 || status == 103 || status == 204 || status == 205 || status == 304; }
bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

void CancelPoint::cancel() {
  std::shared_ptr<Transfer> current;
  {
    std::lock_guard guard(mutex_);
    cancelled_ = true;
    current = current_;
  }
  if (current) current->abort();
}

void CancelPoint::track(std::shared_ptr<Transfer> transfer) {
  std::lock_guard guard(mutex_);
  if (cancelled_) throw OperationError(cancelledText);
  current_ = std::move(transfer);
}

void CancelPoint::release() {
  std::lock_guard guard(mutex_);
  current_.reset();
}

std::string scopeRefusal(const Url& url) { return "url not allowed on the configured scope: " + displayAddress(url); }
std::string sendFailure(const Url& url) { return "error sending request for url (" + displayAddress(url) + ")"; }
std::string bodyFailure(const Url& url) { return "request or response body error for url (" + displayAddress(url) + ")"; }
std::string redirectFailure(const Url& url) { return "error following redirect for url (" + displayAddress(url) + ")"; }

Reply exchange(const PageRequest& request, const ExchangeConfig& config, CancelPoint& cancel) {
  HopRequest hop{request.method, request.url, requestHeaders(request.headers, config.defaults), request.body};
  for (int redirects = 0;;) {
    if (!config.inScope(serialise(hop.url))) throw OperationError(scopeRefusal(hop.url));
    std::shared_ptr<Transfer> transfer;
    ReplyHead head;
    try {
      transfer = std::make_shared<Transfer>(hop, config.transfer, config.jar);
      cancel.track(transfer);
      head = transfer->waitHead();
    } catch (const TransferError& e) {
      cancel.release();
      if (e.kind == TransferFailure::Cancelled) throw OperationError(cancelledText);
      throw OperationError(sendFailure(hop.url));
    }
    if (head.setsCookies) config.jar->save();

    const std::string* location = findHeader(head.headers, "location");
    if (!isRedirect(head.status) || !location) {
      bool bodyless = hasNoBody(head.status) || hop.method == "HEAD";
      if (bodyless) cancel.release();
      return Reply{hop.url, std::move(head), bodyless ? nullptr : std::move(transfer)};
    }
    cancel.release();
    transfer.reset();  // the rest of a redirect's body is not wanted; its connection closes

    auto next = parseUrl(*location, &hop.url);
    if (!next || !next->special || ++redirects > maxRedirects) throw OperationError(redirectFailure(hop.url));
    if (!next->fragment) next->fragment = hop.url.fragment;

    // Browsers turn these into a GET without body.
    bool toGet = (head.status == 303 && hop.method != "GET" && hop.method != "HEAD") ||
                 ((head.status == 301 || head.status == 302) && hop.method == "POST");
    if (toGet) {
      hop.method = "GET";
      hop.body.reset();
      dropBodyHeaders(hop.headers);
    }
    if (next->host != hop.url.host || effectivePort(*next) != effectivePort(hop.url)) dropCredentialHeaders(hop.headers);
    removeHeader(hop.headers, "referer");
    if (!(hop.url.scheme == "https" && next->scheme == "http")) hop.headers.emplace_back("referer", refererFor(hop.url));
    hop.url = std::move(*next);
  }
}

}  // namespace quorvale::http
