/*
 * Carries one page request through its redirects to a final reply or an OperationError.
 * startExchange builds a shared Run and calls startHop, which checks cancellation and scope,
 * starts a Transfer and waits for its head; onHead then answers through `done`, or rewrites the
 * hop in place and calls startHop again. The waiting callback keeps the Run alive and the
 * CancelPoint keeps the current transfer; neither has a lock, so all of this must stay on the
 * loop's thread.
 */
#include "http/exchange.h"

#include <utility>

namespace quorvale::http {
namespace {

bool hasNoBody(long status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Compares exactly, so the names must already be in lower case; the first match wins.
const std::string* findHeader(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

void CancelPoint::cancel(IoLoop& loop) {
  cancelled_ = true;
  // The pointer is taken out before the stop, so a release() made meanwhile by the transfer's
  // callback finds nothing to drop, and `current` keeps the transfer alive through the call.
  if (auto current = std::exchange(current_, nullptr)) loop.stop(*current, TransferFailure::cancelled);
}

OperationError scopeRefusal(const Url& url) {
  return {ErrorKind::refused, "url not allowed on the configured scope: " + displayAddress(url)};
}

OperationError sendFailure(const Url& url) {
  return {ErrorKind::transport, "error sending request for url (" + displayAddress(url) + ")"};
}

OperationError bodyFailure(const Url& url) {
  return {ErrorKind::transport, "request or response body error for url (" + displayAddress(url) + ")"};
}

OperationError redirectFailure(const Url& url) {
  return {ErrorKind::transport, "error following redirect for url (" + displayAddress(url) + ")"};
}

namespace {

// One page request on its way through the redirects.
struct Run {
  IoLoop& loop;
  std::shared_ptr<const ExchangeConfig> config;
  std::shared_ptr<CancelPoint> cancel;
  std::function<void(ReplyOutcome)> done;
  HopRequest hop;
  int redirects = 0;
};

void startHop(const std::shared_ptr<Run>& run);

// The reply head of one hop is in: answer it, or go on to the redirect target.
void onHead(const std::shared_ptr<Run>& run, std::shared_ptr<Transfer> transfer) {
  HopRequest& hop = run->hop;
  // Held by value: `location` points into it and is still read after the transfer has been reset.
  ReplyHead head = transfer->head();
  if (head.setsCookies) run->config->jar->save();

  // A proxy that wants credentials is not the server's answer: the program has none to give it.
  if (head.status == 407 && transfer->throughProxy()) {
    run->cancel->release();
    run->loop.stop(*transfer, TransferFailure::cancelled);
    return run->done(proxyAuthenticationError());
  }

  const std::string* location = findHeader(head.headers, "location");
  // A redirect status without a Location header counts as a final reply and keeps its body.
  if (!isRedirect(head.status) || !location) {
    run->cancel->release();
    bool bodyless = hasNoBody(head.status) || hop.method == "HEAD";
    if (bodyless) run->loop.stop(*transfer, TransferFailure::cancelled);  // nothing more to read on it
    return run->done(Reply{hop.url, std::move(head), bodyless ? nullptr : std::move(transfer)});
  }
  run->cancel->release();
  run->loop.stop(*transfer, TransferFailure::cancelled);  // the rest of a redirect's body is not wanted
  transfer.reset();

  auto next = parseUrl(*location, &hop.url);
  // The count rises before it is compared: the tenth redirect is followed, the eleventh fails.
  if (!next || !next->special || ++run->redirects > maxRedirects) return run->done(redirectFailure(hop.url));
  // A target without a fragment inherits the old one: from "/a#x" to "/b" gives "/b#x".
  if (!next->fragment) next->fragment = hop.url.fragment;

  // Browsers turn these into a GET without body.
  bool toGet = (head.status == 303 && hop.method != "GET" && hop.method != "HEAD") ||
               ((head.status == 301 || head.status == 302) && hop.method == "POST");
  // A PUT answered with 302 stays a PUT and keeps its body, with 303 it becomes a GET; 307 and 308
  // change neither.
  if (toGet) {
    hop.method = "GET";
    hop.body.reset();
    dropBodyHeaders(hop.headers);
  }
  // The list is edited in place for all later hops, so credentials dropped on leaving a host do
  // not return if a redirect leads back to it.
  if (next->host != hop.url.host || effectivePort(*next) != effectivePort(hop.url)) dropCredentialHeaders(hop.headers);
  removeHeader(hop.headers, "referer");
  if (!(hop.url.scheme == "https" && next->scheme == "http")) hop.headers.emplace_back("referer", refererFor(hop.url));
  // Must come last: the steps above still compare with, and take the referer from, the address
  // being left.
  hop.url = std::move(*next);
  startHop(run);
}

void startHop(const std::shared_ptr<Run>& run) {
  const HopRequest& hop = run->hop;
  if (run->cancel->cancelled()) return run->done(cancelledError());
  // Checked on every hop, so a redirect cannot lead outside the scope the first address had to
  // meet.
  if (!run->config->inScope(serialise(hop.url))) return run->done(scopeRefusal(hop.url));
  std::shared_ptr<Transfer> transfer;
  try {
    transfer = std::make_shared<Transfer>(hop, run->config->transfer, run->config->jar);
    run->loop.add(transfer);
  } catch (const std::exception&) {
    return run->done(sendFailure(hop.url));
  }
  // The local pointer ends with this function, so the CancelPoint keeps the transfer reachable.
  // The callback holds it weakly, so it does not keep its own transfer alive.
  run->cancel->track(transfer);
  transfer->awaitHead([run, weak = std::weak_ptr<Transfer>(transfer)](std::optional<TransferFailure> failure) {
    auto transfer = weak.lock();
    if (failure || !transfer) {
      run->cancel->release();
      if (failure == TransferFailure::cancelled) return run->done(cancelledError());
      if (failure == TransferFailure::proxyAuthentication) return run->done(proxyAuthenticationError());
      return run->done(sendFailure(run->hop.url));
    }
    onHead(run, std::move(transfer));
  });
}

}  // namespace

void startExchange(IoLoop& loop, const PageRequest& request, std::shared_ptr<const ExchangeConfig> config,
                   std::shared_ptr<CancelPoint> cancel, std::function<void(ReplyOutcome)> done) {
  HopRequest hop{request.method, request.url, requestHeaders(request.headers, config->defaults), request.body};
  auto run = std::make_shared<Run>(Run{loop, std::move(config), std::move(cancel), std::move(done), std::move(hop), 0});
  startHop(run);
}

}  // namespace quorvale::http
