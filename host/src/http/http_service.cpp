/*
 * Offers the page its HTTP operations in two styles. In steps, fetch checks and stores a request
 * under a number, fetch_send exchanges that number for a reply head and a body number, and
 * fetch_read_body hands the body over in pieces; fetch_whole does it all in one call. Arguments
 * are checked on the calling thread, where errors are thrown, while network work is posted to the
 * I/O loop and reports through the AnswerSink. The operations share one HttpState, whose handle
 * tables and keyed groups have their own locks, whereas a CancelPoint is touched only by loop
 * tasks once its request is under way.
 */
#include "http/http_service.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "http/base64.h"
#include "http/data_url.h"
#include "http/exchange.h"
#include "http/handle_table.h"
#include "lib/arguments.h"
#include "lib/version.h"

namespace quorvale {
namespace {

using namespace http;

constexpr size_t chunkLimit = 1 << 20;  // largest piece of body in one answer

// A request between fetch and its outcome. It stays in the table while it is on the network, so
// that fetch_cancel can still find it by number.
struct PendingRequest {
  PageRequest request;
  // Set by the first fetch_send; a second one on the same number is refused.
  std::atomic<bool> started{false};
  std::shared_ptr<CancelPoint> cancel = std::make_shared<CancelPoint>();
};

// A reply body being handed over: bytes already at hand (a data: address), or the live transfer.
struct ResponseBody {
  Url url;
  std::string ready;
  // Null for a data: address and also for a reply without a body; `ready` is then what gets read,
  // and it may be empty.
  std::shared_ptr<Transfer> live;
  std::mutex readMutex;  // one reader at a time of the ready bytes
};

// What the operations share with the work they leave on the I/O loop. The loop
// itself is held apart (HttpService): its tasks hold this state, never the loop.
struct HttpState {
  std::shared_ptr<const ExchangeConfig> config;
  HttpOptions options;
  // Requests and bodies draw from this one counter, so a request and a body never share a number;
  // 0 is not given out at the start.
  std::atomic<uint64_t> nextId{1};
  HandleTable<PendingRequest> requests;
  HandleTable<ResponseBody> bodies;
  // Borrowed from HttpService::loop and set in makeHttpService before any operation is bound.
  IoLoop* loop = nullptr;

  // One-call requests the page may stop as a group, by the key it gave them.
  // A stopped key stays stopped: a request the page sent before stopping may
  // reach the service after the stop.
  std::mutex keyedMutex;
  // A multimap, because several requests may run under one key.
  std::unordered_multimap<std::string, std::shared_ptr<CancelPoint>> keyed;
  std::unordered_set<std::string> stoppedKeys;
};

// Registers a keyed one-call request; false when its key was stopped already.
bool enterKeyed(HttpState& state, const std::optional<std::string>& key, const std::shared_ptr<CancelPoint>& cancel) {
  if (!key) return true;
  std::lock_guard guard(state.keyedMutex);
  // The test and the entry share one lock with fetchWholeCancel, so a request is either in the
  // group when the stop gathers it or refused here; it cannot slip between the two.
  if (state.stoppedKeys.contains(*key)) return false;
  state.keyed.emplace(*key, cancel);
  return true;
}

// Removes the entry of this very CancelPoint and leaves others under the same key alone. Finding
// none is normal: fetchWholeCancel erases the whole key before its stops run.
void leaveKeyed(HttpState& state, const std::optional<std::string>& key, const std::shared_ptr<CancelPoint>& cancel) {
  if (!key) return;
  std::lock_guard guard(state.keyedMutex);
  auto [first, last] = state.keyed.equal_range(*key);
  for (auto it = first; it != last; ++it)
    if (it->second == cancel) {
      // The erase invalidates `it`, so the loop must end here.
      state.keyed.erase(it);
      return;
    }
}

// Members are destroyed in reverse order: the loop goes first, while the state its tasks use still
// exists.
struct HttpService {
  std::shared_ptr<HttpState> state;
  std::unique_ptr<IoLoop> loop;
};

uint64_t ridOf(const Json& args) { return handleArgument(args, "rid", "numéro de requête attendu"); }

// A denied pattern wins over an allowed one. With no allowed pattern at all, any_of is false and
// every address is refused.
bool inScope(const HttpOptions& options, const std::string& address) {
  auto matches = [&](const std::string& pattern) { return globMatch(pattern, address); };
  return std::none_of(options.denied.begin(), options.denied.end(), matches) &&
         std::any_of(options.allowed.begin(), options.allowed.end(), matches);
}

// Only the six standard methods are put in capitals: "post" becomes "POST", but "patch" stays
// "patch". The forbidden ones are recognised in any case.
std::string normalisedMethod(const std::string& method) {
  if (!isToken(method)) throw OperationError(ErrorKind::argument, "méthode HTTP invalide : " + method);
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
    throw OperationError(ErrorKind::refused, "méthode HTTP non autorisée : " + method);
  constexpr std::array<std::string_view, 6> standard{"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
  return std::find(standard.begin(), standard.end(), upper) != standard.end() ? upper : method;
}

// Builds the header list in the page's order, repeated names included. Names are lowered here, and
// values go from text to bytes; one that cannot be converted is refused. The indexing of each pair
// relies on refuseArgument not returning.
HeaderList headersArg(const Json& args) {
  HeaderList headers;
  const Json* given = optionalArgument(args, "headers");
  if (!given) return headers;
  constexpr std::string_view expected = "liste de paires [nom, valeur] attendue";
  if (!given->is_array()) refuseArgument("headers", expected);
  for (const auto& pair : *given) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      refuseArgument("headers", expected);
    std::string name = lowerCase(pair[0].get<std::string>());
    auto value = isomorphicEncode(pair[1].get<std::string>());
    if (!value) throw OperationError(ErrorKind::argument, "en-tête HTTP invalide : " + name);
    headers.emplace_back(std::move(name), std::move(*value));
  }
  if (auto bad = invalidHeaderName(headers))
    throw OperationError(ErrorKind::argument, "en-tête HTTP invalide : " + *bad);
  return headers;
}

// No argument means a request without a body, which is kept apart from a body given as Base64.
std::optional<std::string> bodyArg(const Json& args) {
  const auto text = optionalTextArgument(args, "body");
  if (!text) return std::nullopt;
  auto bytes = base64Decode(*text);
  if (!bytes) refuseArgument("body", "texte Base64 attendu");
  return bytes;
}

// The way back from headersArg: names and values are bytes and must become text before they can go
// into JSON.
Json headersJson(const HeaderList& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers)
    out.push_back(Json::array({isomorphicDecode(name), isomorphicDecode(value)}));
  return out;
}

// Checks everything the page gave before any work is posted, so its errors are thrown from the
// operation itself. A data: address skips the scope, since no network is used for it; any other
// non-special scheme is refused.
PageRequest pageRequest(const HttpState& state, const Json& args) {
  std::string address = textArgument(args, "url");
  auto url = parseUrl(address);
  if (!url) throw OperationError(ErrorKind::argument, "adresse invalide : " + displayAddress(address));
  if (url->special) {
    if (!inScope(state.options, serialise(*url))) throw scopeRefusal(*url);
  } else if (url->scheme != "data") {
    throw OperationError(ErrorKind::argument, "scheme " + url->scheme + " not supported");
  }
  return PageRequest{normalisedMethod(textArgument(args, "method")), std::move(*url), headersArg(args), bodyArg(args)};
}

Json headJson(long status, const std::string& statusText, const Url& url, const HeaderList& headers) {
  return {{"status", status},
          {"statusText", isomorphicDecode(statusText)},
          {"url", serialise(url, Fragment::dropped)},
          {"headers", headersJson(headers)}};
}

// A data: address is answered by the service itself.
struct DataReply {
  Json head;
  std::string body;
};

DataReply dataReply(const PageRequest& request) {
  auto content = readDataUrl(request.url);
  if (!content) throw OperationError(ErrorKind::argument, "adresse data: invalide");
  // HEAD gets the same head as GET, with an empty body.
  return DataReply{headJson(200, "OK", request.url, {{"content-type", content->mimeType}}),
                   request.method == "HEAD" ? std::string{} : std::move(content->bytes)};
}

// Sends nothing: it checks the arguments, stores the request and returns its number for fetch_send
// or fetch_cancel.
Json fetch(HttpState& state, const Json& args) {
  auto pending = std::make_shared<PendingRequest>();
  pending->request = pageRequest(state, args);
  uint64_t id = state.nextId++;
  state.requests.put(id, std::move(pending));
  return id;
}

// Trades a request number for a reply head whose "rid" is a new number, this time for the body. A
// data: address is answered before returning, anything else later from the loop's thread.
void fetchSend(const std::shared_ptr<HttpState>& state, const Json& args, AnswerSink answer) {
  uint64_t rid = ridOf(args);
  auto pending = state->requests.find(rid);
  if (!pending) throw OperationError(ErrorKind::argument, "requête inconnue : " + std::to_string(rid));
  // The atomic exchange lets exactly one of two concurrent calls through.
  if (pending->started.exchange(true))
    throw OperationError(ErrorKind::argument, "requête déjà envoyée : " + std::to_string(rid));

  // The body enters the table before the head is answered, so the page can use the number as soon
  // as it has it.
  auto handOver = [state](std::shared_ptr<ResponseBody> body, Json head) {
    uint64_t bodyId = state->nextId++;
    state->bodies.put(bodyId, std::move(body));
    head["rid"] = bodyId;
    return head;
  };
  const PageRequest& request = pending->request;
  if (request.url.scheme == "data") {
    // Taken out before dataReply, which may throw, so the number is gone on a bad address too;
    // `pending` keeps the request alive for the rest of the call.
    state->requests.take(rid);
    auto data = dataReply(request);
    auto body = std::make_shared<ResponseBody>();
    body->url = request.url;
    body->ready = std::move(data.body);
    return answer(handOver(std::move(body), std::move(data.head)));
  }
  // The task holds `pending`, so the request survives a fetch_cancel that empties its table slot.
  // If that cancel runs first, the CancelPoint remembers it and startHop answers with the
  // cancelled error.
  state->loop->post([state, pending, rid, handOver, answer = std::move(answer)] {
    startExchange(*state->loop, pending->request, state->config, pending->cancel,
                  [state, rid, handOver, answer](ReplyOutcome outcome) {
                    // Done for success and failure alike; when fetch_cancel has already taken the
                    // number, this finds nothing and does no harm.
                    state->requests.take(rid);
                    if (auto* failure = std::get_if<OperationError>(&outcome)) return answer(*failure);
                    Reply& reply = std::get<Reply>(outcome);
                    auto body = std::make_shared<ResponseBody>();
                    body->url = reply.url;
                    body->live = std::move(reply.body);
                    answer(handOver(std::move(body),
                                    headJson(reply.head.status, reply.head.statusText, reply.url, reply.head.headers)));
                  });
  });
}

// The marker is an extra last byte inside the Base64: "hi" as the last piece becomes the bytes 68
// 69 01, sent as "aGkB". An empty last piece still carries its marker.
std::string withMarker(std::string chunk, bool done) {
  chunk.push_back(done ? '\1' : '\0');
  return base64Encode(chunk);
}

// Answers one piece of a body and forgets the number once the body has ended or failed, so one
// more read is refused as unknown.
void fetchReadBody(const std::shared_ptr<HttpState>& state, const Json& args, AnswerSink answer) {
  uint64_t rid = ridOf(args);
  auto body = state->bodies.find(rid);
  if (!body) throw OperationError(ErrorKind::argument, "corps de réponse inconnu : " + std::to_string(rid));
  if (!body->live) {
    // The cut and the erase must be one step, or two readers could get the same bytes. A body of
    // 2,500,000 bytes goes out as 1,048,576, 1,048,576 and 402,848, the third marked as last; an
    // empty body is finished by its first read.
    std::lock_guard guard(body->readMutex);
    std::string chunk = body->ready.substr(0, chunkLimit);
    body->ready.erase(0, chunk.size());
    bool done = body->ready.empty();
    if (done) state->bodies.take(rid);
    return answer(withMarker(std::move(chunk), done));
  }
  // The task and its callback hold `body`, so the transfer stays valid even if fetch_cancel_body
  // takes the number out while the read waits.
  state->loop->post([state, rid, body, answer = std::move(answer)] {
    body->live->read(
        chunkLimit, Transfer::Read::piece,
        [state, rid, body, answer](std::string bytes, bool ended, std::optional<TransferFailure> failure) {
          if (failure) {
            state->bodies.take(rid);
            // A stop asked for by the page and a broken transfer both arrive here as failures;
            // only the first gets the cancelled text.
            return answer(*failure == TransferFailure::cancelled ? cancelledError() : bodyFailure(body->url));
          }
          if (ended) state->bodies.take(rid);
          answer(withMarker(std::move(bytes), ended));
        });
  });
}

// The whole exchange in one call: status, headers and the whole body. A
// request given a `cancelKey` is stopped by fetch_whole_cancel with that key.
void fetchWhole(const std::shared_ptr<HttpState>& state, const Json& args, AnswerSink answer) {
  auto key = optionalTextArgument(args, "cancelKey");
  PageRequest request = pageRequest(*state, args);
  std::optional<DataReply> data;
  // Bad arguments and bad data: addresses throw before enterKeyed, so a refused request leaves no
  // entry in the group.
  if (request.url.scheme == "data") data = dataReply(request);
  auto cancel = std::make_shared<CancelPoint>();
  // A key stopped earlier cancels even a data: request, which needs no network.
  if (!enterKeyed(*state, key, cancel)) return answer(cancelledError());
  if (data) {
    leaveKeyed(*state, key, cancel);
    data->head["body"] = base64Encode(data->body);
    return answer(std::move(data->head));
  }
  // Every way out of the request leaves the key's group.
  AnswerSink reply = [state, key, cancel, answer = std::move(answer)](Outcome outcome) {
    // Leaves the group before answering, so a finished request is no longer listed when the page
    // hears of it.
    leaveKeyed(*state, key, cancel);
    answer(std::move(outcome));
  };
  state->loop->post([state, cancel, request = std::move(request), answer = std::move(reply)] {
    startExchange(*state->loop, request, state->config, cancel, [state, cancel, answer](ReplyOutcome outcome) {
      if (auto* failure = std::get_if<OperationError>(&outcome)) return answer(*failure);
      Reply& reply = std::get<Reply>(outcome);
      Json head = headJson(reply.head.status, reply.head.statusText, reply.url, reply.head.headers);
      if (!reply.body) {
        head["body"] = "";
        return answer(std::move(head));
      }
      // The body's wait can be stopped too.
      if (cancel->cancelled()) {
        state->loop->stop(*reply.body, TransferFailure::cancelled);
        return answer(cancelledError());
      }
      // The exchange dropped its hold on the transfer before handing over the reply, so without
      // this a later cancel would set its flag but not stop the body.
      cancel->track(reply.body);
      reply.body->read(0, Transfer::Read::whole,
                       [cancel, answer, head = std::move(head), url = reply.url](
                           std::string bytes, bool, std::optional<TransferFailure> failure) mutable {
                         // The body is over either way; the CancelPoint must not keep the transfer
                         // any longer.
                         cancel->release();
                         if (failure)
                           return answer(*failure == TransferFailure::cancelled ? cancelledError() : bodyFailure(url));
                         head["body"] = base64Encode(bytes);
                         answer(std::move(head));
                       });
    });
  });
}

// Stops every one-call request under the key, and those that come later with it.
Json fetchWholeCancel(HttpState& state, const Json& args) {
  std::string key = textArgument(args, "cancelKey");
  std::vector<std::shared_ptr<CancelPoint>> stopped;
  {
    // The key is marked and its points gathered under one lock, but the stops are posted after it
    // is freed: each ends in leaveKeyed, which takes the same mutex.
    std::lock_guard guard(state.keyedMutex);
    state.stoppedKeys.insert(key);
    auto [first, last] = state.keyed.equal_range(key);
    for (auto it = first; it != last; ++it) stopped.push_back(it->second);
    state.keyed.erase(key);
  }
  // CancelPoint has no lock, so cancel() is run on the loop's thread.
  for (auto& cancel : stopped) state.loop->post([loop = state.loop, cancel] { cancel->cancel(*loop); });
  return nullptr;
}

// An unknown or already answered number is ignored. A request never sent is simply dropped, and
// fetch_send then no longer knows its number.
Json fetchCancel(HttpState& state, const Json& args) {
  if (auto pending = state.requests.take(ridOf(args)))
    state.loop->post([loop = state.loop, pending] { pending->cancel->cancel(*loop); });
  return nullptr;
}

// Ready bytes are freed with their last holder; only a live transfer needs stopping, on the loop's
// thread. An unknown number is ignored.
Json fetchCancelBody(HttpState& state, const Json& args) {
  if (auto body = state.bodies.take(ridOf(args)))
    if (body->live)
      state.loop->post([loop = state.loop, body] { loop->stop(*body->live, TransferFailure::cancelled); });
  return nullptr;
}

// Empties both tables, so nothing can be looked up by its old number, and posts a stop for what
// they held. The cookies are saved at once on the calling thread, without waiting for those stops.
void endOfRun(HttpState& state) {
  for (auto& pending : state.requests.takeAll())
    state.loop->post([loop = state.loop, pending] { pending->cancel->cancel(*loop); });
  for (auto& body : state.bodies.takeAll())
    if (body->live)
      state.loop->post([loop = state.loop, body] { loop->stop(*body->live, TransferFailure::cancelled); });
  state.config->jar->save();
}

}  // namespace

// Builds the configuration, then the loop, then the table of operations. Each bound operation and
// atExit holds the service, so state and loop last as long as any of them does.
Service makeHttpService(const ServiceContext& context, HttpOptions options) {
  auto service = std::make_shared<HttpService>();
  auto state = std::make_shared<HttpState>();
  if (options.userAgent.empty()) options.userAgent = std::string("quorvale-http/") + programVersion;
  auto config = std::make_shared<ExchangeConfig>();
  config->transfer = TransferSettings{options.caBundle, options.proxies, options.limits};
  config->defaults = HeaderDefaults{options.userAgent, context.pageOrigin};
  config->jar = std::make_shared<CookieJar>(context.localDataDir / ".cookies");
  // Takes its own copy of the options, because the original is moved into the state further down;
  // every other use of `options` must also come before that move.
  config->inScope = [opts = options](const std::string& address) { return inScope(opts, address); };
  state->config = std::move(config);
  service->loop = std::make_unique<IoLoop>(options.limits);
  state->loop = service->loop.get();
  state->options = std::move(options);
  service->state = std::move(state);

  Service http;
  http.name = "http";
  // Every failure reaches the page as a text.
  auto asOperationError = [](const std::exception& e) {
    // A known error keeps its kind; anything else becomes an internal one with its own text.
    if (auto* known = dynamic_cast<const OperationError*>(&e)) return *known;
    return OperationError(ErrorKind::internal, e.what());
  };
  // Wraps an operation that returns its result directly; whatever it throws leaves as an
  // OperationError.
  auto bind = [service, asOperationError](Json (*operation)(HttpState&, const Json&)) {
    return [service, operation, asOperationError](const Json& args) -> Json {
      auto keep = service;  // the service outlives this call even if the table goes first
      try {
        return operation(*keep->state, args);
      } catch (const std::exception& e) {
        throw asOperationError(e);
      }
    };
  };
  auto bindDeferred =
      [service, asOperationError](void (*operation)(const std::shared_ptr<HttpState>&, const Json&, AnswerSink)) {
        // Only errors thrown before the operation returns pass through this catch. Once work is
        // posted, failures reach the page through `answer`.
        return [service, operation, asOperationError](const Json& args, AnswerSink answer) {
          auto keep = service;
          try {
            operation(keep->state, args, std::move(answer));
          } catch (const std::exception& e) {
            throw asOperationError(e);
          }
        };
      };
  http.operations["fetch"] = bind(fetch);
  http.operations["fetch_cancel"] = bind(fetchCancel);
  http.operations["fetch_cancel_body"] = bind(fetchCancelBody);
  http.operations["fetch_whole_cancel"] = bind(fetchWholeCancel);
  http.deferredOperations["fetch_send"] = bindDeferred(fetchSend);
  http.deferredOperations["fetch_read_body"] = bindDeferred(fetchReadBody);
  http.deferredOperations["fetch_whole"] = bindDeferred(fetchWhole);
  http.atExit = [service] { endOfRun(*service->state); };
  return http;
}

// Same service with every option at its default, so the user agent is filled in above if that
// default is empty.
Service makeHttpService(const ServiceContext& context) { return makeHttpService(context, HttpOptions{}); }

}  // namespace quorvale
