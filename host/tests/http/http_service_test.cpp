// The http service called through its operation table with JSON arguments, as
// the call bridge does, against the loopback peer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "http/base64.h"
#include "http/http_service.h"
#include "peer.h"
#include "system_support.h"

namespace quorvale {
namespace {

using testing_peer::peer;
using namespace testing_system;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Drives the HTTP service through its JSON operations against a peer on loopback. Client hides the
// protocol: it waits for deferred answers, turns failures into exceptions or texts, and rebuilds a
// Response from the JSON. A request goes either by streaming, where fetch gives a request handle,
// fetch_send gives the reply head with a body handle and fetch_read_body is repeated to the end,
// or by the single call fetch_whole. Tables of expected answers are run through both paths so that
// they cannot drift apart. Tests work in a folder of their own, where the service keeps its cookie
// file.
struct Response {
  int status = 0;
  std::string statusText;
  std::string url;
  Json headers;
  std::string body;
  int reads = 0;  // fetch_read_body calls it took

  // Names are compared exactly, so callers pass the lower-case spelling the tests use throughout.
  // Of a repeated header only the first value is returned.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& h : headers)
      if (h[0] == name) return h[1].get<std::string>();
    return std::nullopt;
  }
  Json json() const { return Json::parse(body); }
};

// The echo route answers with the request as the peer received it.
std::optional<std::string> echoed(const Json& echo, const std::string& name) {
  for (const auto& h : echo["headers"])
    if (h[0] == name) return h[1].get<std::string>();
  return std::nullopt;
}

// Owns one service for the length of a scope, so a test can end a run and start another on the
// same folder. Operations may be called from several threads at once, which the concurrency and
// cancel tests do.
class Client {
 public:
  // The default options are built anew at each call, and building them reads the proxy variables,
  // so those must be cleared before a Client is made.
  explicit Client(std::filesystem::path dataDir, HttpOptions options = {}) : dataDir_(std::move(dataDir)) {
    // The two folders differ on purpose: the cookie tests find .cookies directly in dataDir_, not
    // in roaming.
    ServiceContext context{dataDir_ / "roaming", dataDir_, "quorvale://app", "fr.altrevia.quorvale"};
    service_ = makeHttpService(context, std::move(options));
  }
  ~Client() {
    // The exit hook is optional, hence the test. It runs in the destructor's body, while service_
    // still exists.
    if (service_.atExit) service_.atExit();
  }

  // Waits for an operation that answers later, as the page does.
  Json call(const std::string& operation, const Json& args) {
    // An operation is looked up among the deferred ones first, and the others are called directly.
    // A name in neither table makes at() throw std::out_of_range, which is not an OperationError
    // and so does not pass for an expected failure.
    auto deferred = service_.deferredOperations.find(operation);
    if (deferred == service_.deferredOperations.end()) return service_.operations.at(operation)(args);
    // The promise is shared with the callback because the answer may come after this method has
    // given up waiting; a promise on the stack would be gone by then. Sharing also keeps the
    // lambda copyable, which a promise held by value would not.
    auto outcome = std::make_shared<std::promise<Outcome>>();
    auto answered = outcome->get_future();
    deferred->second(args, [outcome](Outcome o) { outcome->set_value(std::move(o)); });
    // Turns a lost answer into an error instead of a hung test run. It is a plain runtime_error,
    // so failure() does not catch it and mistake it for the text under test.
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      throw std::runtime_error(operation + " never answered");
    Outcome o = answered.get();
    // A deferred failure arrives as a value; throwing it makes both kinds of operation fail alike
    // for the callers.
    if (auto* failure = std::get_if<OperationError>(&o)) throw *failure;
    return std::get<Json>(std::move(o));
  }

  // The failure text of an operation that must fail.
  std::string failure(const std::string& operation, const Json& args) {
    try {
      call(operation, args);
    } catch (const OperationError& e) {
      // The kind is kept beside the returned text, so a test can check it straight after the call,
      // before another failure replaces it.
      lastKind = e.kind;
      return e.what();
    }
    // Records the failure without leaving the method, since the fatal assertions cannot be used
    // where a value is returned.
    ADD_FAILURE() << operation << " did not fail";
    return {};
  }

  // The kind of the last failure `failure` met.
  ErrorKind lastKind = ErrorKind::internal;

  Json start(const std::string& method, const std::string& url, const Headers& headers = {},
             const std::optional<std::string>& body = std::nullopt) {
    // An explicit array makes a request without headers send [] rather than null. Each push_back
    // then appends a two-element array of name and value.
    Json h = Json::array();
    for (const auto& [n, v] : headers) h.push_back({n, v});
    // Gives back the request handle; the network failures tested here appear only at fetch_send. A
    // missing body travels as null and an empty one as an empty base64 text, so the two stay
    // distinct.
    return call("fetch", {{"method", method},
                          {"url", url},
                          {"headers", h},
                          {"body", body ? Json(http::base64Encode(*body)) : Json(nullptr)}});
  }

  // The last byte of each decoded chunk is a marker, not content: 0 means more follows, 1 means
  // the end. For example, the bytes of "first" and a 0 add "first" and the loop goes on; a lone 1
  // adds nothing and ends it. An empty body therefore still takes one read.
  Response readAll(const Json& sent) {
    Response r{sent["status"], sent["statusText"], sent["url"], sent["headers"], {}, 0};
    for (;;) {
      auto chunk = http::base64Decode(call("fetch_read_body", {{"rid", sent["rid"]}}).get<std::string>());
      ++r.reads;
      EXPECT_TRUE(chunk && !chunk->empty());
      // The expectation above only records the problem. Without this return, back() would be
      // called on an absent or empty chunk.
      if (!chunk || chunk->empty()) return r;
      char marker = chunk->back();
      r.body += chunk->substr(0, chunk->size() - 1);
      if (marker == 1) return r;
      // Another marker value is reported, but reading goes on until an end marker, an empty chunk
      // or an exception.
      EXPECT_EQ(marker, 0);
    }
  }

  Response request(const std::string& method, const std::string& url, const Headers& headers = {},
                   const std::optional<std::string>& body = std::nullopt) {
    // Two handles are in play: this one names the request, while the rid inside the fetch_send
    // answer names the body that readAll drains.
    Json rid = start(method, url, headers, body);
    return readAll(call("fetch_send", {{"rid", rid}}));
  }

  // The one-call path: the whole exchange in one answer.
  Response whole(const std::string& method, const std::string& url, const Headers& headers = {},
                 const std::optional<std::string>& body = std::nullopt) {
    Json h = Json::array();
    for (const auto& [n, v] : headers) h.push_back({n, v});
    // No cancelKey is given, so requests made this way belong to no group that fetch_whole_cancel
    // could stop.
    Json r = call("fetch_whole", {{"method", method},
                                  {"url", url},
                                  {"headers", h},
                                  {"body", body ? Json(http::base64Encode(*body)) : Json(nullptr)}});
    auto bytes = http::base64Decode(r["body"].get<std::string>());
    EXPECT_TRUE(bytes.has_value());
    // There is nothing to count on this path, so reads is simply 1. A body that does not decode is
    // reported above and becomes an empty string.
    return Response{r["status"], r["statusText"], r["url"], r["headers"], bytes.value_or(""), 1};
  }

  // Failure text of a request that must fail when sent.
  std::string sendFailure(const std::string& url) {
    // Preparing the request happens outside failure(), so an error at this stage escapes as an
    // exception and is not taken for the failure of the send.
    Json rid = start("GET", url);
    return failure("fetch_send", {{"rid", rid}});
  }

 private:
  std::filesystem::path dataDir_;
  Service service_;
};

class HttpService : public testing::Test {
 protected:
  // The peer is on loopback: proxies of the machine the tests run on stay out of the way.
  static void SetUpTestSuite() {
    // Both spellings are cleared, since proxy variables are read in either case on some systems.
    // This runs once, before the first test of the suite builds its options.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      clearVariable(name);
  }

  void SetUp() override {
    // A folder per test name keeps cookies of one test out of another. Removing it first also
    // clears what an earlier run left, which would otherwise be loaded as stored cookies.
    dir_ = peer().workDir / testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(HttpService, SendsThePageHeadersItMayAndAddsItsOwn) {
  Client client(dir_);
  // The first three headers are the page's to set; the rest must be dropped or replaced by the
  // service's own. The content-length of 999 shows this well: the peer must see 7, the length of
  // {"a":1}.
  auto echo = client
                  .request("POST", peer().plain("/echo"),
                           {{"content-type", "application/json"},
                            {"x-custom", "v"},
                            {"authorization", "Basic dTpw"},
                            {"host", "evil.test"},
                            {"origin", "https://evil.test"},
                            {"referer", "https://evil.test/"},
                            {"cookie", "stolen=1"},
                            {"accept-encoding", "gzip"},
                            {"connection", "upgrade"},
                            {"content-length", "999"},
                            {"transfer-encoding", "chunked"},
                            {"te", "trailers"},
                            {"via", "x"},
                            {"dnt", "1"},
                            {"date", "x"},
                            {"expect", "100-continue"},
                            {"upgrade", "h2c"},
                            {"proxy-authorization", "x"},
                            {"sec-fetch-site", "x"}},
                           std::string("{\"a\":1}"))
                  .json();
  struct Expect {
    const char* name;
    std::optional<std::string> value;  // nullopt: must not be sent
  };
  // An absent header is echoed as nullopt, so one comparison covers both a wrong value and a
  // header that should not have been sent.
  for (const Expect& e :
       {Expect{"content-type", "application/json"}, Expect{"x-custom", "v"}, Expect{"authorization", "Basic dTpw"},
        Expect{"accept", "*/*"}, Expect{"origin", "quorvale://app"}, Expect{"content-length", "7"},
        Expect{"host", "127.0.0.1:" + std::to_string(peer().plainPort)}, Expect{"referer", std::nullopt},
        Expect{"cookie", std::nullopt}, Expect{"accept-encoding", std::nullopt},
        Expect{"transfer-encoding", std::nullopt}, Expect{"te", std::nullopt}, Expect{"via", std::nullopt},
        Expect{"dnt", std::nullopt}, Expect{"date", std::nullopt}, Expect{"expect", std::nullopt},
        Expect{"upgrade", std::nullopt}, Expect{"proxy-authorization", std::nullopt},
        Expect{"sec-fetch-site", std::nullopt}})
    EXPECT_EQ(echoed(echo, e.name), e.value) << e.name;
  // Only the prefix is checked, so the test does not depend on what follows the slash.
  EXPECT_TRUE(echoed(echo, "user-agent").value_or("").starts_with("quorvale-http/"));
  EXPECT_EQ(echo["body"], http::base64Encode("{\"a\":1}"));
  EXPECT_EQ(echo["method"], "POST");

  // These two defaults give way when the page supplies its own value, unlike origin or host above.
  auto own =
      client.request("GET", peer().plain("/echo"), {{"user-agent", "page/1"}, {"accept", "application/json"}}).json();
  EXPECT_EQ(echoed(own, "user-agent"), "page/1");
  EXPECT_EQ(echoed(own, "accept"), "application/json");
  EXPECT_EQ(echoed(own, "content-type"), std::nullopt);  // none invented for a GET
  EXPECT_EQ(echoed(own, "content-length"), std::nullopt);
}

TEST_F(HttpService, HeaderValuesTravelAsLatin1Bytes) {
  Client client(dir_);
  auto reply = client.request("GET", peer().plain("/echo/latin1"), {{"x-label", "café"}});
  EXPECT_EQ(echoed(reply.json(), "x-label"), "café");  // the peer read one byte 0xE9
  EXPECT_EQ(reply.header("x-label"), "été");           // its reply bytes come back as text
  // The euro sign is U+20AC, above the 0xFF that Latin-1 can hold, so there is no byte to send.
  // The refusal comes from fetch itself, before a connection is needed, and names the header but
  // not its value.
  EXPECT_EQ(client.failure("fetch", {{"method", "GET"},
                                     {"url", peer().plain("/")},
                                     {"headers", Json::array({Json::array({"x-label", "20 €"})})}}),
            "en-tête HTTP invalide : x-label");
}

TEST_F(HttpService, ConcurrentRequestsShareOneCookieStore) {
  Client client(dir_);
  std::vector<std::future<Response>> replies;
  // Odd numbers set the cookie and even ones do not, three of each. std::launch::async forces real
  // threads; without it the calls could be put off until get() and run one after the other.
  for (int i = 0; i < 6; ++i)
    replies.push_back(std::async(std::launch::async, [&client, i] {
      return client.request("GET", peer().plain(i % 2 ? "/cookie/set" : "/chunked"));
    }));
  for (auto& r : replies) EXPECT_EQ(r.get().status, 200);
  // Asked only after all six replies are in, so the cookie must have reached the shared store
  // whichever thread received it.
  EXPECT_NE(echoed(client.request("GET", peer().plain("/echo")).json(), "cookie").value_or("").find("sid=abc123"),
            std::string::npos);
  // The file is read while the client is still alive, so the cookie must have been saved before
  // the exit hook runs.
  std::ifstream file(dir_ / ".cookies");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\tsid\tabc123"), std::string::npos) << text;
}

TEST_F(HttpService, PutWithBodyAndMethodNames) {
  Client client(dir_);
  auto put =
      client.request("put", peer().plain("/echo?id=3"), {{"content-type", "application/json"}}, std::string("{}"))
          .json();
  EXPECT_EQ(put["method"], "PUT");
  EXPECT_EQ(put["path"], "/echo?id=3");
  EXPECT_EQ(echoed(put, "content-type"), "application/json");
  // Two refusals with different texts: a name with characters no method may hold is invalid, while
  // TRACE is well formed but not allowed. Line breaks matter most, since they would end the
  // request line and begin a header.
  EXPECT_EQ(
      client.failure("fetch", {{"method", "GET\r\nX: y"}, {"url", peer().plain("/")}, {"headers", Json::array()}}),
      "méthode HTTP invalide : GET\r\nX: y");
  EXPECT_EQ(client.failure("fetch", {{"method", "TRACE"}, {"url", peer().plain("/")}, {"headers", Json::array()}}),
            "méthode HTTP non autorisée : TRACE");
  // A line break in a value would let it start a header of its own, here a second host. The whole
  // header is refused rather than trimmed.
  EXPECT_EQ(client.failure("fetch", {{"method", "GET"},
                                     {"url", peer().plain("/")},
                                     {"headers", Json::array({Json::array({"x", "a\r\nhost: evil"})})}}),
            "en-tête HTTP invalide : x");
}

TEST_F(HttpService, SerialisesTheAddressItSends) {
  Client client(dir_);
  auto reply =
      client.request("GET", "HTTP://127.0.0.1:" + std::to_string(peer().plainPort) + "/echo/./a/../b c?q=é d#frag");
  // The address is normalised first: /echo/./a/../b c becomes /echo/b c, then the space becomes
  // %20 and é its two UTF-8 bytes, %C3%A9. The fragment is not sent, and the reply's url lacks it
  // too.
  EXPECT_EQ(reply.json()["path"], "/echo/b%20c?q=%C3%A9%20d");
  EXPECT_EQ(reply.url, peer().plain("/echo/b%20c?q=%C3%A9%20d"));
  EXPECT_EQ(reply.statusText, "OK");
}

// The number in /chain/n counts the hops left. From 10 the tenth hop reaches 0 and succeeds; from
// 11 the tenth reaches /chain/1, whose own redirect would be the eleventh, so the error names
// /chain/1.
TEST_F(HttpService, FollowsTenRedirectsButNotEleven) {
  Client client(dir_);
  auto reply = client.request("GET", peer().plain("/chain/10"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "end");
  EXPECT_EQ(reply.url, peer().plain("/chain/0"));
  EXPECT_EQ(client.sendFailure(peer().plain("/chain/11?token=secret")),
            "error following redirect for url (" + peer().plain("/chain/1") + ")");
  // A target that is not an http(s) address cannot be followed either.
  EXPECT_EQ(client.sendFailure(peer().plain("/redirect?status=302&to=ftp://h/x")),
            "error following redirect for url (" + peer().plain("/redirect") + ")");
}

TEST_F(HttpService, RedirectsCarryWhatTheyMay) {
  struct Case {
    int status;
    bool otherPort;
    std::string method;
    std::string expectedMethod;
    bool keepsAuthorization;
    bool keepsBody;
  };
  Client client(dir_);
  // 301 and 302 turn a POST into a GET, 303 turned the PUT into one, while 307 and 308 keep the
  // method and body. Authorization depends on the origin alone: it survives on the same host and
  // port and is dropped for the other port, even when the body is carried along.
  for (const Case& c :
       {Case{302, false, "GET", "GET", true, false}, Case{302, true, "GET", "GET", false, false},
        Case{307, true, "PUT", "PUT", false, true}, Case{308, false, "POST", "POST", true, true},
        Case{301, false, "POST", "GET", true, false}, Case{302, false, "POST", "GET", true, false},
        Case{303, false, "PUT", "GET", true, false}, Case{307, false, "DELETE", "DELETE", true, false}}) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method + (c.otherPort ? " to another port" : " same origin"));
    std::string target = c.otherPort ? peer().other("/echo") : "/echo";
    std::optional<std::string> body;
    // The DELETE case has no body, so its keepsBody is false although 307 would keep one.
    if (c.method == "POST" || c.method == "PUT") body = "payload";
    auto echo =
        client
            .request(c.method, peer().plain("/redirect?status=" + std::to_string(c.status) + "&to=" + target + "#f"),
                     {{"authorization", "Bearer t"}, {"content-type", "text/plain"}, {"cookie2", "c"}}, body)
            .json();
    EXPECT_EQ(echo["method"], c.expectedMethod);
    // cookie2 is given the same treatment as authorization, so both are checked against the same
    // flag.
    EXPECT_EQ(echoed(echo, "authorization").has_value(), c.keepsAuthorization);
    EXPECT_EQ(echoed(echo, "cookie2").has_value(), c.keepsAuthorization);
    EXPECT_EQ(echo["body"], c.keepsBody ? http::base64Encode("payload") : "");
    // Only a change to GET drops the headers that describe the body.
    EXPECT_EQ(echoed(echo, "content-type").has_value(), c.expectedMethod == c.method);
    // The referer is the redirecting address, cut before its query, so the target does not learn
    // the status and to parameters.
    EXPECT_EQ(echoed(echo, "referer"), peer().plain("/redirect"));  // no query, no fragment
    EXPECT_EQ(echoed(echo, "origin"), "quorvale://app");
  }
}

TEST_F(HttpService, CookiesComeBackAndOutliveTheService) {
  auto cookieFile = dir_ / ".cookies";
  {
    // The inner scope matters: the client's destructor runs the exit hook before restarted opens
    // the same folder, as two successive runs would.
    Client client(dir_);
    EXPECT_EQ(client.request("GET", peer().plain("/cookie/set")).status, 200);
    // Written after the reply, before any exit work.
    ASSERT_TRUE(std::filesystem::exists(cookieFile));
    // permissionBits may have nothing to give, in which case the mode is not checked. Where it
    // has, only the owner may read and write.
    if (auto bits = permissionBits(cookieFile)) {
      EXPECT_EQ(*bits, 0600u);
    }
    auto echo = client.request("GET", peer().plain("/echo")).json();
    auto cookies = echoed(echo, "cookie").value_or("");
    EXPECT_NE(cookies.find("sid=abc123"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("visit=1"), std::string::npos) << cookies;
    // Cookies belong to their host: another port on the same host shares them (RFC 6265).
    EXPECT_NE(echoed(client.request("GET", peer().other("/echo")).json(), "cookie").value_or("").find("sid"),
              std::string::npos);
  }
  Client restarted(dir_);
  auto echo = restarted.request("GET", peer().plain("/echo")).json();
  // Compared whole, not searched: a leftover visit cookie would make the header longer and fail
  // the test.
  EXPECT_EQ(echoed(echo, "cookie"), "sid=abc123");  // the session cookie ended with the run
}

TEST_F(HttpService, AnswersDataAddressesItself) {
  Client client(dir_);
  auto text = client.request("GET", "data:text/plain;charset=utf-8,caf%C3%A9 cr%C3%A8me");
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "café crème");
  EXPECT_EQ(text.header("content-type"), "text/plain;charset=utf-8");
  auto image = client.request("GET", "data:image/png;base64,iVBORw0KGgo=");
  // The base64 text decodes to the eight bytes of the PNG signature, with a first byte that is not
  // valid UTF-8 on its own. The body must therefore travel as bytes, not as text.
  EXPECT_EQ(image.body, "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(image.header("content-type"), "image/png");
  // start succeeds here: the bad base64 is discovered only when the request is sent, so the error
  // belongs to fetch_send.
  Json rid = client.start("GET", "data:text/plain;base64,%%%");
  EXPECT_EQ(client.failure("fetch_send", {{"rid", rid}}), "adresse data: invalide");
}

TEST_F(HttpService, RefusesOtherSchemesAndAddressesOutsideTheScope) {
  HttpOptions narrow;
  // The denied pattern lies inside an allowed one, so /allowed/denied matches both and shows that
  // a denial wins. /redirect must be allowed for the hop check further down to get past its first
  // address.
  narrow.allowed = {peer().plain("/allowed/*"), peer().plain("/redirect?*")};
  narrow.denied = {peer().plain("/allowed/denied*")};
  Client client(dir_, narrow);
  // These addresses are refused by fetch, before a handle exists, unlike the redirect below, which
  // fails only on sending.
  auto start = [&](const std::string& url) {
    return client.failure("fetch", {{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"body", nullptr}});
  };
  struct Case {
    std::string url;
    std::string text;
    ErrorKind kind;
  };
  const auto argument = ErrorKind::argument;
  const auto refused = ErrorKind::refused;
  // The kind separates an address that makes no sense to the service (argument) from a valid one
  // outside the scope (refused). The texts leave out the query and fragment, so the token never
  // shows in them.
  for (const Case& c : {Case{"ftp://h/x", "scheme ftp not supported", argument},
                        Case{"file:///etc/passwd", "scheme file not supported", argument},
                        Case{"javascript:alert(1)", "scheme javascript not supported", argument},
                        Case{peer().plain("/other?token=secret#f"),
                             "url not allowed on the configured scope: " + peer().plain("/other"), refused},
                        Case{peer().plain("/allowed/denied"),
                             "url not allowed on the configured scope: " + peer().plain("/allowed/denied"), refused},
                        Case{"http://", "adresse invalide : http://", argument},
                        Case{"/relative?x=1", "adresse invalide : /relative", argument}}) {
    EXPECT_EQ(start(c.url), c.text) << c.url;
    EXPECT_EQ(client.lastKind, c.kind) << c.url;
  }
  // Every hop is checked, redirects included.
  EXPECT_EQ(client.sendFailure(peer().plain("/redirect?status=302&to=/elsewhere?token=secret")),
            "url not allowed on the configured scope: " + peer().plain("/elsewhere"));
  EXPECT_EQ(client.lastKind, refused);
  Client program(dir_);  // the program's own scope: every http and https address
  EXPECT_EQ(program.request("GET", peer().plain("/echo")).status, 200);
}

TEST_F(HttpService, ReadsAChunkedBodyToTheEndMarker) {
  Client client(dir_);
  auto reply = client.request("GET", peer().plain("/chunked"));
  EXPECT_EQ(reply.body, "alpha-beta-gamma");
  // At least two reads, because a single one could not show that chunks are joined and the marker
  // of the first is taken off.
  EXPECT_GE(reply.reads, 2);
  // The handle is gone once the body is exhausted.
  Json sent = client.call("fetch_send", {{"rid", client.start("GET", peer().plain("/status/404"))}});
  // readAll drains the body to its end marker, which releases the handle; the same rid is then
  // unknown.
  client.readAll(sent);
  EXPECT_EQ(client.failure("fetch_read_body", {{"rid", sent["rid"]}}),
            "corps de réponse inconnu : " + std::to_string(sent["rid"].get<uint64_t>()));
}

TEST_F(HttpService, BodylessRepliesEndAtOnce) {
  Client client(dir_);
  for (int status : {204, 304}) {
    auto reply = client.request("GET", peer().plain("/status/" + std::to_string(status)));
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, "");
    // One read suffices: the first chunk holds nothing but the end marker.
    EXPECT_EQ(reply.reads, 1);
  }
  auto head = client.request("HEAD", peer().plain("/echo"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(HttpService, CancelStopsARequestInFlight) {
  Client client(dir_);
  Json rid = client.start("GET", peer().plain("/hang"));
  // The send blocks, so it needs a thread of its own to leave this one free to cancel.
  auto sending = std::async(std::launch::async, [&] { return client.failure("fetch_send", {{"rid", rid}}); });
  // Let the send reach the network wait; the outcome is the same if the cancel comes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(client.call("fetch_cancel", {{"rid", rid}}).is_null());
  // The wait is shorter than the 60 seconds inside call, so a cancel without effect is reported as
  // such and not as an answer that never came.
  ASSERT_EQ(sending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "cancel did not end the send";
  EXPECT_EQ(sending.get(), "requête annulée");
  // Cancelling used the handle up; a second send finds nothing and does not start the request
  // again.
  EXPECT_EQ(client.failure("fetch_send", {{"rid", rid}}), "requête inconnue : " + std::to_string(rid.get<uint64_t>()));

  // A body that stalls: its reader is released by fetch_cancel_body.
  Json sent = client.call("fetch_send", {{"rid", client.start("GET", peer().plain("/slow-body"))}});
  auto first = http::base64Decode(client.call("fetch_read_body", {{"rid", sent["rid"]}}).get<std::string>());
  // The marker is added as a character because a literal ending in \0 would lose it when turned
  // into a std::string. Its value 0 says that more should follow, which the peer then withholds.
  EXPECT_EQ(first, std::string("first") + '\0');
  auto reading = std::async(std::launch::async, [&] {
    return client.failure("fetch_read_body", {{"rid", sent["rid"]}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  client.call("fetch_cancel_body", {{"rid", sent["rid"]}});
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "cancel did not end the read";
  auto text = reading.get();
  // Both texts are right: the cancel may find the read waiting, or may remove the body before the
  // read looks for it.
  EXPECT_TRUE(text == "requête annulée" || text.starts_with("corps de réponse inconnu")) << text;
}

TEST_F(HttpService, OneCallRequestsStopTogetherByTheirKey) {
  Client client(dir_);
  // The key is captured by copy: it is a parameter of this lambda and would be gone while the task
  // still runs.
  auto hung = [&](const std::string& key) {
    return std::async(std::launch::async, [&client, key] {
      return client.failure(
          "fetch_whole",
          {{"method", "GET"}, {"url", peer().plain("/hang")}, {"headers", Json::array()}, {"cancelKey", key}});
    });
  };
  auto first = hung("refresh-1");
  auto second = hung("refresh-1");
  // The slow body: stopped while its body is awaited.
  auto body = std::async(std::launch::async, [&client] {
    return client.failure("fetch_whole", {{"method", "GET"},
                                          {"url", peer().plain("/slow-body")},
                                          {"headers", Json::array()},
                                          {"cancelKey", "refresh-1"}});
  });
  // Runs under another key during the same period, to show that a stop reaches only its own group.
  auto other = std::async(std::launch::async, [&client] {
    return client.call(
        "fetch_whole",
        {{"method", "GET"}, {"url", peer().plain("/echo")}, {"headers", Json::array()}, {"cancelKey", "refresh-2"}});
  });
  // Gives the three stuck requests time to be waiting, two for a reply and one for the rest of a
  // body. As the key stays stopped, one that arrives late ends with the same text.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(client.call("fetch_whole_cancel", {{"cancelKey", "refresh-1"}}).is_null());
  // Pointers, because a future cannot be copied into the list.
  for (auto* stopped : {&first, &second, &body}) {
    ASSERT_EQ(stopped->wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the stop did not end a request";
    EXPECT_EQ(stopped->get(), "requête annulée");
  }
  EXPECT_EQ(other.get()["status"], 200);
  // A request that reaches the service after the stop of its key is stopped at once.
  EXPECT_EQ(client.failure("fetch_whole", {{"method", "GET"}, {"url", "data:,x"}, {"cancelKey", "refresh-1"}}),
            "requête annulée");
  EXPECT_EQ(client.failure("fetch_whole_cancel", Json::object()), "Argument manquant : « cancelKey ».");
}

TEST_F(HttpService, RefusesASelfSignedServer) {
  // Where the system's TLS accepts unknown certificates, the refusal tested here cannot happen, so
  // the test is skipped rather than failed.
  if (!tlsRefusesUntrustedServers()) GTEST_SKIP() << "this system's TLS does not check certificates";
  Client client(dir_);
  EXPECT_EQ(client.sendFailure(peer().tls("/echo?token=secret#frag")),
            "error sending request for url (" + peer().tls("/echo") + ")");
  // The same server is reached once its certificate is trusted: the refusal is the verification.
  HttpOptions trusting;
  // Only the certificate bundle differs from the first client, so nothing else can explain the
  // success.
  trusting.caBundle = peer().certificate;
  Client trusted(dir_, trusting);
  auto reply = trusted.request("GET", peer().tls("/echo"));
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.url, peer().tls("/echo"));
}

TEST_F(HttpService, FailureTextsLeaveOutQueryAndCredentials) {
  Client client(dir_);
  // Nothing is expected to listen on port 1, so the connection is refused at once. User name,
  // password, query and fragment must all be missing from the text.
  EXPECT_EQ(client.sendFailure("http://user:pw@127.0.0.1:1/x?token=secret#frag"),
            "error sending request for url (http://127.0.0.1:1/x)");
  // Names under .invalid are reserved and do not resolve, so this fails in the name lookup, before
  // a connection is tried.
  EXPECT_EQ(client.sendFailure("http://name.invalid/y?authToken=abc"),
            "error sending request for url (http://name.invalid/y)");
  // No reply at all: the page may queue the change and send it later.
  EXPECT_EQ(client.lastKind, ErrorKind::transport);

  // A body cut short fails on reading, and frees its handle.
  Json sent = client.call("fetch_send", {{"rid", client.start("GET", peer().plain("/broken-body?authToken=abc#f"))}});
  // The status arrives before the body breaks, so the send succeeds and only a later read can
  // fail.
  EXPECT_EQ(sent["status"], 200);
  std::string text;
  // Some of the body may be delivered before the break is noticed, so the failing read need not be
  // the first. Ten tries keep a service that never fails from looping for ever.
  for (int reads = 0; text.empty() && reads < 10; ++reads) {
    try {
      client.call("fetch_read_body", {{"rid", sent["rid"]}});
    } catch (const OperationError& e) {
      text = e.what();
    }
  }
  EXPECT_EQ(text, "request or response body error for url (" + peer().plain("/broken-body") + ")");
  EXPECT_NE(client.failure("fetch_read_body", {{"rid", sent["rid"]}}).find("inconnu"), std::string::npos);
}

TEST_F(HttpService, ProxyFromUpperCaseEnvironment) {
  // The order counts: the variables must be set when options is built and are cleared right after,
  // so the proxy seen later comes from the stored options and does not leak into other tests.
  setVariable("HTTP_PROXY", peer().plain(""));
  setVariable("NO_PROXY", "bypassed.invalid");
  HttpOptions options;  // reads the environment now
  clearVariable("HTTP_PROXY");
  clearVariable("NO_PROXY");
  Client client(dir_, options);
  auto echo = client.request("GET", "http://proxied.invalid/x?y=1").json();
  // A proxy receives the full address as the request target, whereas a server reached directly
  // sees only the path. This shows that the request went through the peer as a proxy.
  EXPECT_EQ(echo["path"], "http://proxied.invalid/x?y=1");
  // The name cannot be resolved, so this failure shows that the service tried to reach it
  // directly.
  EXPECT_EQ(client.sendFailure("http://bypassed.invalid/z"),
            "error sending request for url (http://bypassed.invalid/z)");
}

// What a request comes to, whichever path it took: the reply, or the failure text.
struct Ending {
  // Present when the request was answered, whatever its status; when it is absent, failure holds
  // the text.
  std::optional<Response> reply;
  std::string failure;
};

// Shares its signature with throughOneCall, so that expectTheAnswers can go through both by
// pointer. Only OperationError is turned into an Ending; a timeout inside call still escapes and
// fails the test.
Ending throughStream(Client& client, const std::string& method, const std::string& url, const Headers& headers,
                     const std::optional<std::string>& body) {
  try {
    return {client.request(method, url, headers, body), {}};
  } catch (const OperationError& e) {
    return {std::nullopt, e.what()};
  }
}

Ending throughOneCall(Client& client, const std::string& method, const std::string& url, const Headers& headers,
                      const std::optional<std::string>& body) {
  try {
    return {client.whole(method, url, headers, body), {}};
  } catch (const OperationError& e) {
    return {std::nullopt, e.what()};
  }
}

// Limits short enough for a test: a server that stops answering ends the request soon.
HttpOptions shortLimits() {
  HttpOptions options;
  // Both are far below the 20 and 60 second waits of the tests, so a limit that does not work is
  // told apart from one that does.
  options.limits = http::TransferLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(400)};
  return options;
}

// One exchange and how it must end.
struct ExpectedAnswer {
  std::string label;
  std::string method;
  std::string url;
  std::optional<std::string> body;
  int status;                         // 0: the request fails
  std::string expected;               // body, or the failure text
  std::string finalUrl;               // empty: the address asked
  // Left empty, the header is not checked at all; it does not mean that the header must be absent.
  std::optional<std::string> header;  // the value of `headerName` in the reply
  std::string headerName = "content-type";
};

// Each case through both paths, streaming and one call.
void expectTheAnswers(Client& client, const std::vector<ExpectedAnswer>& cases) {
  for (const ExpectedAnswer& c : cases) {
    // Both functions have the same type, so their addresses fit in one list, and comparing the
    // pointer gives the trace its name.
    for (auto* path : {&throughStream, &throughOneCall}) {
      SCOPED_TRACE(c.label + (path == &throughStream ? " (streaming)" : " (one call)"));
      Ending ending = path(client, c.method, c.url, {}, c.body);
      // No real reply has status 0, so it can mark the cases that must fail. The fields for a
      // reply are then not looked at.
      if (c.status == 0) {
        EXPECT_FALSE(ending.reply.has_value());
        EXPECT_EQ(ending.failure, c.expected);
        continue;
      }
      // In this void function a failed assertion leaves the loop, so the remaining cases are not
      // tried, but the calling test goes on.
      ASSERT_TRUE(ending.reply.has_value()) << ending.failure;
      const Response& r = *ending.reply;
      EXPECT_EQ(r.status, c.status);
      // The label is more than a name here. This case expects a header and gives "" as its body,
      // while the route answers with an echo, so the comparison is skipped. Renaming the case in a
      // table without changing this line would make it fail.
      if (c.label != "reply header as Latin-1") {
        EXPECT_EQ(r.body, c.expected);
      }
      // An empty finalUrl stands for the address asked, so only redirect cases need to fill it in.
      EXPECT_EQ(r.url, c.finalUrl.empty() ? c.url : c.finalUrl);
      if (c.header) {
        EXPECT_EQ(r.header(c.headerName), c.header);
      }
      if (c.status == 404) {
        EXPECT_EQ(r.statusText, "Not Found");
      }
    }
  }
}

// A proxy is not the server: a proxy that wants credentials is reported as such,
// over a plain request or a tunnel; a 407 from a server reached directly stays a reply.
TEST_F(HttpService, AProxyAskingForCredentialsIsNotTheServersAnswer) {
  HttpOptions proxied;
  // The peer plays the proxy for both schemes: it forwards a plain request and opens a tunnel for
  // https.
  proxied.proxies.http = proxied.proxies.https = peer().plain("");
  proxied.caBundle = trustedRootsFor(peer().certificate);
  Client client(dir_, proxied);
  const std::string asked = "Le proxy demande une authentification (407).";
  // The host name does not resolve, so a reply can come only through the proxy. The port is the
  // peer's TLS port, where the tunnel must end.
  const std::string tunnelled = "https://tunnelled.invalid:" + std::to_string(peer().tlsPort);
  expectTheAnswers(
      client,
      {
          {"through a tunnel", "GET", tunnelled + "/chunked", {}, 200, "alpha-beta-gamma", "", std::nullopt},
          {"plain request, credentials asked",
           "GET",
           "http://proxy-auth.invalid/x?q=1",
           {},
           0,
           asked,
           "",
           std::nullopt},
          {"tunnel, credentials asked", "GET", "https://proxy-auth.invalid/x?q=1", {}, 0, asked, "", std::nullopt},
      });
  HttpOptions noProxy;
  // Empties the settings read from the environment, so the 407 below comes straight from the
  // server.
  noProxy.proxies = {};
  // Uses a subfolder, so the two clients do not share a cookie file.
  Client direct(dir_ / "direct", noProxy);
  expectTheAnswers(direct, {{"a server's 407", "GET", peer().plain("/status/407"), {}, 407, "", "", std::nullopt}});
}

TEST_F(HttpService, OneCallAndStreamingGiveTheSameAnswers) {
  // Added to addresses that must fail, whose expected texts lack it: each such case also checks
  // that query and fragment are left out.
  const std::string secret = "?token=secret#frag";
  std::vector<ExpectedAnswer> cases{
      {"chunked body", "GET", peer().plain("/chunked"), {}, 200, "alpha-beta-gamma", "", std::nullopt, "content-type"},
      {"reply header as Latin-1", "GET", peer().plain("/echo/latin1"), {}, 200, "", "", "été", "x-label"},
      {"no content", "GET", peer().plain("/status/204"), {}, 204, "", "", std::nullopt},
      {"not found", "GET", peer().plain("/status/404"), {}, 404, "", "", std::nullopt},
      {"head", "HEAD", peer().plain("/echo"), {}, 200, "", "", "application/json"},
      {"redirects", "GET", peer().plain("/chain/3"), {}, 200, "end", peer().plain("/chain/0"), std::nullopt},
      {"303 turns a POST into a GET", "POST", peer().plain("/redirect?status=303&to=/chain/0"), "x", 200, "end",
       peer().plain("/chain/0"), std::nullopt},
      {"data address", "GET", "data:text/plain,caf%C3%A9", {}, 200, "café", "data:text/plain,caf%C3%A9", "text/plain"},
      {"too many redirects",
       "GET",
       peer().plain("/chain/11" + secret),
       {},
       0,
       "error following redirect for url (" + peer().plain("/chain/1") + ")",
       "",
       std::nullopt},
      {"no server",
       "GET",
       "http://127.0.0.1:1/x" + secret,
       {},
       0,
       "error sending request for url (http://127.0.0.1:1/x)",
       "",
       std::nullopt},
      {"body cut short",
       "GET",
       peer().plain("/broken-body" + secret),
       {},
       0,
       "request or response body error for url (" + peer().plain("/broken-body") + ")",
       "",
       std::nullopt},
      // A server that stops answering: the stall limit ends the request with the transport failure.
      {"no answer",
       "GET",
       peer().plain("/hang" + secret),
       {},
       0,
       "error sending request for url (" + peer().plain("/hang") + ")",
       "",
       std::nullopt},
      {"body stops",
       "GET",
       peer().plain("/slow-body" + secret),
       {},
       0,
       "request or response body error for url (" + peer().plain("/slow-body") + ")",
       "",
       std::nullopt},
      // A slow body that keeps coming lasts longer than the stall limit and ends well.
      {"slow but steady", "GET", peer().plain("/trickle"), {}, 200, "0123456789", "", std::nullopt},
  };
  // Added only where the system checks certificates; elsewhere the request would succeed and
  // contradict the table.
  if (tlsRefusesUntrustedServers())
    cases.push_back({"untrusted certificate",
                     "GET",
                     peer().tls("/echo" + secret),
                     {},
                     0,
                     "error sending request for url (" + peer().tls("/echo") + ")",
                     "",
                     std::nullopt});
  // The short limits are what ends the /hang and /slow-body cases, which would otherwise last as
  // long as the normal limits allow. No certificate bundle is set, so the TLS case must be
  // refused.
  Client client(dir_, shortLimits());
  expectTheAnswers(client, cases);
  // Both paths send the same request.
  Headers headers{{"x-custom", "v"}, {"cookie", "stolen=1"}, {"content-type", "text/plain"}};
  // The two requests are the same but for the path taken. They include a cookie header the service
  // must drop, so the comparison also shows that both paths filter alike.
  auto streamed = throughStream(client, "PUT", peer().plain("/echo?id=1"), headers, std::string("abc"));
  auto oneCall = throughOneCall(client, "PUT", peer().plain("/echo?id=1"), headers, std::string("abc"));
  ASSERT_TRUE(streamed.reply && oneCall.reply);
  Json a = streamed.reply->json(), b = oneCall.reply->json();
  EXPECT_EQ(a["method"], b["method"]);
  EXPECT_EQ(a["body"], b["body"]);
  EXPECT_EQ(a["path"], b["path"]);
  for (const char* name : {"x-custom", "cookie", "content-type", "content-length", "origin", "user-agent", "accept"})
    EXPECT_EQ(echoed(a, name), echoed(b, name)) << name;
  // The same reply headers, but for the server's clock, which may have turned a second between the two.
  auto withoutDate = [](Json headers) {
    for (auto& h : headers)
      if (h[0] == "date") h[1] = "";
    return headers;
  };
  EXPECT_EQ(withoutDate(streamed.reply->headers), withoutDate(oneCall.reply->headers));
}

// The same exchanges over TLS (the TLS library reads and ends bodies its own way),
// with the peer's certificate trusted.
TEST_F(HttpService, TlsGivesTheSameAnswers) {
  const std::string secret = "?token=secret#frag";
  // Repeats the cases that depend on how a reply is read and ended. Those that never reach a TLS
  // server, such as the data address, are left to the plain test.
  const std::vector<ExpectedAnswer> cases{
      {"chunked body", "GET", peer().tls("/chunked"), {}, 200, "alpha-beta-gamma", "", std::nullopt, "content-type"},
      {"reply header as Latin-1", "GET", peer().tls("/echo/latin1"), {}, 200, "", "", "été", "x-label"},
      {"no content", "GET", peer().tls("/status/204"), {}, 204, "", "", std::nullopt},
      {"not found", "GET", peer().tls("/status/404"), {}, 404, "", "", std::nullopt},
      {"head", "HEAD", peer().tls("/echo"), {}, 200, "", "", "application/json"},
      {"redirects", "GET", peer().tls("/chain/3"), {}, 200, "end", peer().tls("/chain/0"), std::nullopt},
      {"303 turns a POST into a GET", "POST", peer().tls("/redirect?status=303&to=/chain/0"), "x", 200, "end",
       peer().tls("/chain/0"), std::nullopt},
      {"body cut short",
       "GET",
       peer().tls("/broken-body" + secret),
       {},
       0,
       "request or response body error for url (" + peer().tls("/broken-body") + ")",
       "",
       std::nullopt},
      {"no answer",
       "GET",
       peer().tls("/hang" + secret),
       {},
       0,
       "error sending request for url (" + peer().tls("/hang") + ")",
       "",
       std::nullopt},
      {"body stops",
       "GET",
       peer().tls("/slow-body" + secret),
       {},
       0,
       "request or response body error for url (" + peer().tls("/slow-body") + ")",
       "",
       std::nullopt},
      {"slow but steady", "GET", peer().tls("/trickle"), {}, 200, "0123456789", "", std::nullopt},
  };
  HttpOptions options = shortLimits();
  // With the peer's certificate among the roots, a failure in the table comes from the exchange
  // itself and not from the certificate check.
  options.caBundle = trustedRootsFor(peer().certificate);
  Client client(dir_, options);
  expectTheAnswers(client, cases);
  // The request arrives whole, body included.
  const Ending put = throughStream(client, "PUT", peer().tls("/echo?id=1"), {{"x-custom", "v"}}, std::string("abc"));
  ASSERT_TRUE(put.reply) << put.failure;
  const Json echo = put.reply->json();
  EXPECT_EQ(echo["method"], "PUT");
  EXPECT_EQ(echo["path"], "/echo?id=1");
  EXPECT_EQ(echo["body"], http::base64Encode("abc"));
  EXPECT_EQ(echoed(echo, "x-custom"), "v");
}

TEST_F(HttpService, AServerThatNeverAcceptsEndsAtTheConnectionLimit) {
  // Must live until the request has ended: once the listener is closed, a connection attempt would
  // be refused at once and the limit never tested.
  const UnacceptingListener listener;  // its connection attempts are never answered
  std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x";
  HttpOptions options = shortLimits();
  // Longer than the 20 seconds waited below, so a request ended by the stall limit would come too
  // late to pass.
  options.limits.stall = std::chrono::milliseconds(60'000);  // only the connection limit can end it
  Client client(dir_, options);
  // Runs apart so that the wait can be bounded. The lambda refers to locals of the test, which is
  // sound because the future's destructor waits for the task and ending is declared after them.
  auto ending = std::async(std::launch::async, [&] { return throughOneCall(client, "GET", url, {}, std::nullopt); });
  ASSERT_EQ(ending.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the connection limit did not end it";
  auto outcome = ending.get();
  EXPECT_FALSE(outcome.reply.has_value());
  EXPECT_EQ(outcome.failure, "error sending request for url (" + url + ")");
}

TEST_F(HttpService, RequestsToOneServerShareTheirConnection) {
  Client client(dir_);
  std::set<std::string> ports;
  // The calls follow one another, so each finds the previous connection idle. The set keeps
  // distinct answers only: five equal ports leave one entry, while a new connection would come
  // from another port and add a second.
  for (int i = 0; i < 5; ++i) ports.insert(client.whole("GET", peer().plain("/peer-port")).body);
  EXPECT_EQ(ports.size(), 1u);
}

}  // namespace
}  // namespace quorvale
