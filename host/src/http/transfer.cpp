#include "http/transfer.h"

#include <climits>

namespace quorvale::http {
namespace {

bool isHttpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string_view v) {
  size_t b = 0, e = v.size();
  while (b < e && isHttpWhitespace(v[b])) ++b;
  while (e > b && isHttpWhitespace(v[e - 1])) --e;
  return std::string(v.substr(b, e - b));
}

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

bool isSafeMethodWithoutBody(const std::string& m) { return m == "GET" || m == "HEAD" || m == "DELETE" || m == "OPTIONS"; }

}  // namespace

Transfer::Transfer(const HopRequest& request, const TransferSettings& settings, std::shared_ptr<CookieJar> jar)
    : jar_(std::move(jar)), multi_(makeMulti()), easy_(makeEasy()) {
  CURL* e = easy_.get();
  std::string address = serialise(request.url, false);
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed by the caller, rule by rule
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);      // the address is already in its final form
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  // No time limit: libcurl reads 0 as its 300 s default for connecting, so ask for the longest it takes.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CAINFO, settings.caBundle.c_str());
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, settings.caBundle.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  curl_easy_setopt(e, CURLOPT_PROXY, proxyFor(settings.proxies, request.url.scheme).c_str());  // "" = none
  curl_easy_setopt(e, CURLOPT_NOPROXY, settings.proxies.noProxy.c_str());
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  jar_->attach(e);

  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.body || !isSafeMethodWithoutBody(method)) {
    requestBody_ = request.body.value_or(std::string{});
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, requestBody_.data());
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
  append(headerLines_, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerLines_.get());

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK)
    throw TransferError(TransferFailure::Send, "curl_multi_add_handle");
}

Transfer::~Transfer() { curl_multi_remove_handle(multi_.get(), easy_.get()); }

void Transfer::abort() {
  aborted_ = true;
  curl_multi_wakeup(multi_.get());
}

void Transfer::throwIfAborted() const {
  if (aborted_) throw TransferError(TransferFailure::Cancelled, "cancelled");
}

template <class Done>
void Transfer::pumpUntil(Done done) {
  while (!done() && !finished_) {
    throwIfAborted();
    int running = 0;
    CURLMcode code = curl_multi_perform(multi_.get(), &running);
    if (code != CURLM_OK) {
      finished_ = true;
      result_ = CURLE_SEND_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    throwIfAborted();
    if (done() || finished_) break;
    curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
  throwIfAborted();
}

const ReplyHead& Transfer::waitHead() {
  pumpUntil([this] { return headDone_; });
  if (!headDone_) throw TransferError(TransferFailure::Send, curl_easy_strerror(result_));
  return head_;
}

std::pair<std::string, bool> Transfer::readChunk(size_t max) {
  pumpUntil([this] { return !received_.empty(); });
  if (!received_.empty()) {
    std::string chunk = received_.substr(0, max);
    received_.erase(0, chunk.size());
    return {std::move(chunk), finished_ && result_ == CURLE_OK && received_.empty()};
  }
  if (result_ != CURLE_OK) throw TransferError(TransferFailure::Body, curl_easy_strerror(result_));
  return {std::string{}, true};
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t n = size * count;
  if (t->headDone_) return n;  // trailers are not part of the head
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->head_ = ReplyHead{};
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    long status = 0;
    size_t i = 0;
    for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) status = status * 10 + (rest[i] - '0');
    t->head_.status = status;
    t->head_.statusText = trimmed(rest.substr(std::min(rest.size(), i)));
    if (t->head_.statusText.empty()) t->head_.statusText = canonicalReason(status);
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    long status = t->head_.status;
    if (status >= 100 && status < 200 && status != 101) return n;  // informational: the real head follows
    t->headDone_ = true;
    return n;
  }
  if ((line[0] == ' ' || line[0] == '\t') && !t->head_.headers.empty()) {
    t->head_.headers.back().second += " " + trimmed(line);  // obsolete line folding
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = lowerCase(trimmed(line.substr(0, colon)));
  if (name == "set-cookie") t->head_.setsCookies = true;
  t->head_.headers.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
  return n;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  if (t->aborted_) return 0;
  t->received_.append(data, size * count);
  return size * count;
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(self)->aborted_ ? 1 : 0;
}

}  // namespace quorvale::http
