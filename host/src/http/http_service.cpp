#include "http/http_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "http/base64.h"
#include "http/data_url.h"
#include "http/exchange.h"
#include "http/handle_table.h"

#ifndef QUORVALE_VERSION
#define QUORVALE_VERSION "0"
#endif

namespace quorvale {
namespace {

using namespace http;

constexpr size_t chunkLimit = 1 << 20;  // largest piece of body in one answer

struct PendingRequest {
  PageRequest request;
  std::atomic<bool> started{false};
  CancelPoint cancel;
};

// A reply body being handed over: bytes already at hand, then the live transfer.
struct ResponseBody {
  Url url;
  std::string ready;
  std::shared_ptr<Transfer> live;
  std::mutex readMutex;  // one reader at a time
};

struct HttpState {
  ExchangeConfig config;
  HttpOptions options;
  std::atomic<uint64_t> nextId{1};
  HandleTable<PendingRequest> requests;
  HandleTable<ResponseBody> bodies;
};

uint64_t ridOf(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) throw OperationError("argument « rid » manquant ou invalide");
  return it->get<uint64_t>();
}

std::string textArg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string())
    throw OperationError(std::string("argument « ") + name + " » manquant ou invalide");
  return it->get<std::string>();
}

bool inScope(const HttpOptions& options, const std::string& address) {
  auto matches = [&](const std::string& pattern) { return globMatch(pattern, address); };
  return std::none_of(options.denied.begin(), options.denied.end(), matches) &&
         std::any_of(options.allowed.begin(), options.allowed.end(), matches);
}

std::string normalisedMethod(const std::string& method) {
  if (!isToken(method)) throw OperationError("méthode HTTP invalide : " + method);
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") throw OperationError("méthode HTTP non autorisée : " + method);
  constexpr std::array<std::string_view, 6> standard{"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
  return std::find(standard.begin(), standard.end(), upper) != standard.end() ? upper : method;
}

HeaderList headersArg(const Json& args) {
  HeaderList headers;
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return headers;
  if (!it->is_array()) throw OperationError("argument « headers » invalide");
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      throw OperationError("argument « headers » invalide");
    std::string name = lowerCase(pair[0].get<std::string>());
    auto value = isomorphicEncode(pair[1].get<std::string>());
    if (!value) throw OperationError("en-tête HTTP invalide : " + name);
    headers.emplace_back(std::move(name), std::move(*value));
  }
  if (auto bad = invalidHeaderName(headers)) throw OperationError("en-tête HTTP invalide : " + *bad);
  return headers;
}

std::optional<std::string> bodyArg(const Json& args) {
  auto it = args.find("body");
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw OperationError("argument « body » invalide");
  auto bytes = base64Decode(it->get<std::string>());
  if (!bytes) throw OperationError("argument « body » invalide : Base64 attendu");
  return bytes;
}

Json headersJson(const HeaderList& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({isomorphicDecode(name), isomorphicDecode(value)}));
  return out;
}

Json fetch(HttpState& state, const Json& args) {
  std::string address = textArg(args, "url");
  auto url = parseUrl(address);
  if (!url) throw OperationError("adresse invalide : " + displayAddress(address));
  if (url->special) {
    if (!inScope(state.options, serialise(*url))) throw OperationError(scopeRefusal(*url));
  } else if (url->scheme != "data") {
    throw OperationError("scheme " + url->scheme + " not supported");
  }
  auto pending = std::make_shared<PendingRequest>();
  pending->request = PageRequest{normalisedMethod(textArg(args, "method")), std::move(*url), headersArg(args), bodyArg(args)};
  uint64_t id = state.nextId++;
  state.requests.put(id, std::move(pending));
  return id;
}

Json fetchSend(HttpState& state, const Json& args) {
  uint64_t rid = ridOf(args);
  auto pending = state.requests.find(rid);
  if (!pending) throw OperationError("requête inconnue : " + std::to_string(rid));
  if (pending->started.exchange(true)) throw OperationError("requête déjà envoyée : " + std::to_string(rid));

  auto body = std::make_shared<ResponseBody>();
  Json answer;
  const PageRequest& request = pending->request;
  try {
    if (request.url.scheme == "data") {
      auto content = readDataUrl(request.url);
      if (!content) throw OperationError("adresse data: invalide");
      body->url = request.url;
      body->ready = request.method == "HEAD" ? std::string{} : std::move(content->bytes);
      answer = {{"status", 200},
                {"statusText", "OK"},
                {"url", serialise(request.url, false)},
                {"headers", headersJson({{"content-type", content->mimeType}})}};
    } else {
      Reply reply = exchange(request, state.config, pending->cancel);
      body->url = reply.url;
      body->live = std::move(reply.body);
      answer = {{"status", reply.head.status},
                {"statusText", isomorphicDecode(reply.head.statusText)},
                {"url", serialise(reply.url, false)},
                {"headers", headersJson(reply.head.headers)}};
    }
  } catch (...) {
    state.requests.take(rid);
    throw;
  }
  state.requests.take(rid);
  uint64_t bodyId = state.nextId++;
  state.bodies.put(bodyId, std::move(body));
  answer["rid"] = bodyId;
  return answer;
}

Json fetchReadBody(HttpState& state, const Json& args) {
  uint64_t rid = ridOf(args);
  auto body = state.bodies.find(rid);
  if (!body) throw OperationError("corps de réponse inconnu : " + std::to_string(rid));
  std::lock_guard guard(body->readMutex);
  std::string chunk;
  bool done = false;
  if (!body->ready.empty()) {
    chunk = body->ready.substr(0, chunkLimit);
    body->ready.erase(0, chunk.size());
    done = body->ready.empty() && !body->live;
  } else if (body->live) {
    try {
      std::tie(chunk, done) = body->live->readChunk(chunkLimit);
    } catch (const TransferError& e) {
      state.bodies.take(rid);
      if (e.kind == TransferFailure::Cancelled) throw OperationError(cancelledText);
      throw OperationError(bodyFailure(body->url));
    }
  } else {
    done = true;
  }
  if (done) state.bodies.take(rid);
  chunk.push_back(done ? '\1' : '\0');
  return base64Encode(chunk);
}

Json fetchCancel(HttpState& state, const Json& args) {
  if (auto pending = state.requests.take(ridOf(args))) pending->cancel.cancel();
  return nullptr;
}

Json fetchCancelBody(HttpState& state, const Json& args) {
  if (auto body = state.bodies.take(ridOf(args)))
    if (body->live) body->live->abort();
  return nullptr;
}

void endOfRun(HttpState& state) {
  for (auto& pending : state.requests.takeAll()) pending->cancel.cancel();
  for (auto& body : state.bodies.takeAll())
    if (body->live) body->live->abort();
  state.config.jar->save();
}

}  // namespace

Service makeHttpService(const ServiceContext& context, HttpOptions options) {
  auto state = std::make_shared<HttpState>();
  if (options.userAgent.empty()) options.userAgent = "quorvale-http/" QUORVALE_VERSION;
  state->config.transfer = TransferSettings{options.caBundle, options.proxies};
  state->config.defaults = HeaderDefaults{options.userAgent, context.pageOrigin};
  state->config.jar = std::make_shared<CookieJar>(context.localDataDir / ".cookies");
  state->config.inScope = [opts = options](const std::string& address) { return inScope(opts, address); };
  state->options = std::move(options);

  Service service;
  service.name = "http";
  auto bind = [state](Json (*operation)(HttpState&, const Json&)) {
    return [state, operation](const Json& args) -> Json {
      auto keep = state;  // the state outlives this call even if the table goes first
      try {
        return operation(*keep, args);
      } catch (const OperationError&) {
        throw;
      } catch (const std::exception& e) {
        throw OperationError(e.what());  // the page gets a text in every case
      }
    };
  };
  service.operations["fetch"] = bind(fetch);
  service.operations["fetch_send"] = bind(fetchSend);
  service.operations["fetch_read_body"] = bind(fetchReadBody);
  service.operations["fetch_cancel"] = bind(fetchCancel);
  service.operations["fetch_cancel_body"] = bind(fetchCancelBody);
  service.atExit = [state] { endOfRun(*state); };
  return service;
}

Service makeHttpService(const ServiceContext& context) { return makeHttpService(context, HttpOptions{}); }

}  // namespace quorvale
