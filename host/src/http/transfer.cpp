/*
 * Runs one HTTP exchange on a libcurl easy handle and hands its outcome to waiters. The
 * constructor sets the handle up; libcurl's callbacks then collect head and body, and finish() or
 * fail() records the end. These change state and call notify(), which defers deliver() through the
 * loop, so that no waiter runs inside a libcurl call. When readers fall behind, onWrite() pauses
 * the transfer at holdLimit and a later read resumes it. Nothing is delivered before attach() has
 * set the loop.
 */
#include "http/transfer.h"

#include "http/io_loop.h"

namespace quorvale::http {
namespace {

// Fills in for a status line without a text, which is the rule in HTTP/2; a code not listed gives
// an empty text.
const char* canonicalReason(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Without a body from the page these go out with none, while another method, such as PUT, sends an
// empty one.
bool isSafeMethodWithoutBody(const std::string& m) {
  return m == "GET" || m == "HEAD" || m == "DELETE" || m == "OPTIONS";
}

// Bytes held for a page that reads slower than the server sends; beyond, the
// transfer waits (and the server with it) until the page has read.
constexpr size_t holdLimit = 4u << 20;

}  // namespace

Transfer::Transfer(const HopRequest& request, const TransferSettings& settings, std::shared_ptr<CookieJar> jar)
    : jar_(std::move(jar)), easy_(makeEasy()) {
  CURL* e = easy_.get();
  std::string address = serialise(request.url, Fragment::dropped);
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by the caller, rule by rule
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);      // the address is already in its final form
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // HTTP/2 is offered over TLS only; plain http addresses stay with HTTP/1.1.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Connections stay open in the loop's cache for the next request to the same server.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.limits.connect.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);  // the stall limit is the loop's
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  // The body is passed on as the server encoded it, so a compressed one stays compressed.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // No file: the TLS library's own store (Schannel: the Windows certificate store).
  const char* roots = settings.caBundle.empty() ? nullptr : settings.caBundle.c_str();
  curl_easy_setopt(e, CURLOPT_CAINFO, roots);
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, roots);
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  const CurlProxy proxy = curlProxyFor(settings.proxies, request.url);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());  // "" = none
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.noProxy.c_str());
  throughProxy_ = !proxy.proxy.empty();
  // Otherwise the proxy's answer to CONNECT would reach onHeader() and be taken for the server's
  // head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  jar_->attach(e);

  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.body || !isSafeMethodWithoutBody(method)) {
    // libcurl does not copy POSTFIELDS, so the body is kept in a member. The explicit size lets it
    // contain null bytes.
    requestBody_ = request.body.value_or(std::string{});
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, requestBody_.data());
    // POSTFIELDS turns the request into a POST; this changes just the method's name and keeps the
    // body.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : request.headers)
    append(headerLines_, value.empty() ? name + ";" : name + ": " + value);  // "name;" sends an empty value
  // libcurl's own additions that a page would not send.
  if (!hasHeader(request.headers, "content-type")) append(headerLines_, "Content-Type:");
  // A name with nothing after the colon makes libcurl leave that header out; otherwise it could
  // hold a large body back to wait for a 100 reply.
  append(headerLines_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerLines_.get());

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
}

void Transfer::attach(IoLoop& loop) {
  loop_ = &loop;
  // The stall clock starts here, so time spent before joining the loop does not count.
  lastActivity_ = std::chrono::steady_clock::now();
}

void Transfer::awaitHead(HeadWaiter waiter) {
  headWaiter_ = std::move(waiter);
  notify();
}

void Transfer::read(size_t max, Read how, BodyWaiter waiter) {
  readers_.push_back(Reader{max, how, std::move(waiter)});
  // A whole read takes nothing until the end, so a transfer left paused at the limit could never
  // answer it.
  if (how == Read::whole) resume();
  notify();
}

void Transfer::finish(CURLcode result) {
  finished_ = true;
  result_ = result;
  long connectStatus = 0;  // the proxy's answer to CONNECT, for an https address
  if (result != CURLE_OK && curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK)
    proxyAsksAuthentication_ = connectStatus == 407;
  notify();
}

void Transfer::fail(TransferFailure why) {
  finished_ = true;
  cancelled_ = why == TransferFailure::cancelled;
  // A result still at CURLE_OK would make a broken-off body look complete; an earlier error is
  // kept.
  if (result_ == CURLE_OK) result_ = CURLE_OPERATION_TIMEDOUT;
  notify();
}

bool Transfer::stalled(std::chrono::steady_clock::time_point now, std::chrono::milliseconds limit) const {
  // A paused transfer waits for its reader, not for the network, so its silence is no stall.
  return !paused_ && !finished_ && now - lastActivity_ > limit;
}

// Waiters run once libcurl has returned: they may start or end other transfers.
void Transfer::notify() {
  // One delivery is pending at a time: ten chunks arriving in one libcurl call lead to a single
  // deliver().
  if (notifying_ || !loop_) return;
  notifying_ = true;
  loop_->later([self = shared_from_this()] {
    // Cleared before deliver(), so that a waiter asking for more can queue the next delivery.
    self->notifying_ = false;
    self->deliver();
  });
}

void Transfer::resume() {
  if (!paused_) return;
  // Cleared before the call, because onWrite() may run inside it and set the flag again.
  paused_ = false;
  lastActivity_ = std::chrono::steady_clock::now();
  curl_easy_pause(easy_.get(), CURLPAUSE_CONT);  // may hand over the held bytes at once
}

void Transfer::deliver() {
  if (headWaiter_ && (headDone_ || finished_)) {
    auto waiter = std::move(headWaiter_);
    headWaiter_ = nullptr;
    // Once the head is in, a later failure is left for the body readers to report; a cancellation
    // overrides even a complete head.
    if (headDone_ && !cancelled_) waiter(std::nullopt);
    else if (cancelled_) waiter(TransferFailure::cancelled);
    else waiter(proxyAsksAuthentication_ ? TransferFailure::proxyAuthentication : TransferFailure::send);
  }
  while (!readers_.empty() && answerReader()) {
  }
}

// Answers the first reader when its answer is known; false when it has to wait.
bool Transfer::answerReader() {
  Reader& reader = readers_.front();
  auto hand = [this](std::string bytes, bool ended, std::optional<TransferFailure> failure) {
    // The reader leaves the queue before its waiter runs, since the waiter may call read() and add
    // another.
    auto waiter = std::move(readers_.front().waiter);
    readers_.pop_front();
    waiter(std::move(bytes), ended, failure);
    return true;
  };
  const bool complete = finished_ && result_ == CURLE_OK && !cancelled_;
  if (cancelled_) return hand({}, false, TransferFailure::cancelled);
  if (reader.how == Read::whole) {
    if (!finished_) return false;
    // A whole read never hands out a partial body, whereas chunk readers first get the bytes that
    // did arrive and then the failure.
    if (!complete) return hand({}, false, TransferFailure::body);
    return hand(std::exchange(received_, {}), true, std::nullopt);
  }
  if (!received_.empty()) {
    // With 10 bytes held and a maximum of 4, successive reads get 4, 4 and 2. The last one carries
    // the end mark if the transfer is complete by then; if not, a later read gets it with no
    // bytes.
    std::string chunk = received_.substr(0, reader.max);
    received_.erase(0, chunk.size());
    const bool ended = complete && received_.empty();
    if (received_.size() < holdLimit) resume();
    return hand(std::move(chunk), ended, std::nullopt);
  }
  if (!finished_) return false;
  if (!complete) return hand({}, false, TransferFailure::body);
  return hand({}, true, std::nullopt);
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t n = size * count;
  t->lastActivity_ = std::chrono::steady_clock::now();
  if (t->headDone_) return n;  // trailers are not part of the head
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // Each status line starts afresh, so the headers of an informational reply do not mix with the
    // real ones.
    t->head_ = ReplyHead{};
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    long status = 0;
    size_t i = 0;
    // "HTTP/1.1 404 Not Found" gives 404 and leaves " Not Found" to be trimmed; "HTTP/2 200"
    // leaves nothing, and the text becomes "OK".
    for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) status = status * 10 + (rest[i] - '0');
    t->head_.status = status;
    t->head_.statusText = trimmedValue(rest.substr(std::min(rest.size(), i)));
    if (t->head_.statusText.empty()) t->head_.statusText = canonicalReason(status);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = t->head_.status;
    if (status >= 100 && status < 200 && status != 101) return n;  // informational: the real head follows
    t->headDone_ = true;
    t->notify();
    return n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !t->head_.headers.empty()) {
    t->head_.headers.back().second += " " + trimmedValue(line);  // obsolete line folding
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = lowerCase(trimmedValue(line.substr(0, colon)));
  if (name == "set-cookie") t->head_.setsCookies = true;
  // Repeated headers stay separate entries, in the order received.
  t->head_.headers.emplace_back(std::move(name), trimmedValue(line.substr(colon + 1)));
  return n;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  t->lastActivity_ = std::chrono::steady_clock::now();
  const bool wholeWanted = !t->readers_.empty() && t->readers_.front().how == Read::whole;
  // The size is tested before appending, so the buffer can pass the limit by one piece. A whole
  // read at the front lifts the limit, as it needs everything.
  if (!wholeWanted && t->received_.size() >= holdLimit) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;  // libcurl keeps these bytes and hands them over again on resume
  }
  t->received_.append(data, size * count);
  if (!t->readers_.empty()) t->notify();
  return size * count;
}

// Bytes going out count as activity: a slow upload is not a stall.
int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(self);
  // libcurl also calls this when nothing moves, so only a changed count may reset the stall clock.
  if (sent != t->lastSent_) {
    t->lastSent_ = sent;
    t->lastActivity_ = std::chrono::steady_clock::now();
  }
  // Any other value, CURL_PROGRESSFUNC_CONTINUE aside, would make libcurl abort the transfer.
  return 0;
}

}  // namespace quorvale::http
