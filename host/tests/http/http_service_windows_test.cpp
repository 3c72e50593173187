// The http service built for Windows (libcurl with Schannel) against the
// loopback peer on the build machine: requests and answers over TLS with the
// system's own certificate store, cookies kept across runs. Wine's Schannel
// does not verify certificates, so http_service_test.cpp skips their refusal
// under wine.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include "http/base64.h"
#include "http/http_service.h"
#include "internet_settings_support.h"
#include "peer.h"
#include "system_support.h"

namespace quorvale {
namespace {

using testing_peer::peer;

struct Answer {
  int status = 0;
  std::string body;
  Json headers;
};

// The service as the program makes it, but without proxies: the peer is on loopback.
HttpOptions direct() {
  HttpOptions options;
  options.proxies = {};
  return options;
}

class Client {
 public:
  explicit Client(const std::filesystem::path& dir, HttpOptions options = direct()) {
    service_ = makeHttpService(ServiceContext{dir / "roaming", dir, "quorvale://app", "fr.altrevia.quorvale"},
                               std::move(options));
  }
  ~Client() {
    if (service_.atExit) service_.atExit();
  }

  Answer whole(const std::string& method, const std::string& url, const std::optional<std::string>& body = {}) {
    auto outcome = std::make_shared<std::promise<Outcome>>();
    auto answered = outcome->get_future();
    service_.deferredOperations.at("fetch_whole")({{"method", method},
                                                   {"url", url},
                                                   {"headers", Json::array({{"x-custom", "v"}})},
                                                   {"body", body ? Json(http::base64Encode(*body)) : Json(nullptr)}},
                                                  [outcome](Outcome o) { outcome->set_value(std::move(o)); });
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no answer");
    Outcome o = answered.get();
    if (auto* failure = std::get_if<OperationError>(&o)) throw *failure;
    const Json r = std::get<Json>(std::move(o));
    return Answer{r["status"], http::base64Decode(r["body"].get<std::string>()).value_or(""), r["headers"]};
  }

 private:
  Service service_;
};

std::optional<std::string> echoed(const Json& echo, const std::string& name) {
  for (const auto& h : echo["headers"])
    if (h[0] == name) return h[1].get<std::string>();
  return std::nullopt;
}

class HttpServiceWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = peer().workDir / ("windows-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(HttpServiceWindows, PlainAndTlsRequestsCarryTheirHeadersAndBody) {
  // The system's store, as the program uses it: Wine lets the peer's self-signed
  // certificate through (on Windows it would be refused, as on Linux).
  Client client(dir_);
  for (const std::string& url : {peer().plain("/echo?q=1"), peer().tls("/echo?q=1")}) {
    SCOPED_TRACE(url);
    const Answer answer = client.whole("POST", url, "corps é");
    ASSERT_EQ(answer.status, 200);
    const Json echo = Json::parse(answer.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["path"], "/echo?q=1");
    EXPECT_EQ(http::base64Decode(echo["body"].get<std::string>()), "corps é");
    EXPECT_EQ(echoed(echo, "x-custom"), "v");
    EXPECT_EQ(echoed(echo, "origin"), "quorvale://app");
  }
  EXPECT_EQ(client.whole("GET", peer().plain("/status/404")).status, 404);
}

TEST_F(HttpServiceWindows, AnUnreachableServerIsASendFailure) {
  Client client(dir_);
  try {
    client.whole("GET", "http://127.0.0.1:9/x?secret=1");
    FAIL() << "no failure";
  } catch (const OperationError& error) {
    EXPECT_STREQ(error.what(), "error sending request for url (http://127.0.0.1:9/x)");
  }
}

TEST_F(HttpServiceWindows, LastingCookiesAreWrittenAtomicallyAndComeBackNextRun) {
  {
    Client client(dir_);
    EXPECT_EQ(client.whole("GET", peer().plain("/cookie/set")).status, 200);
    ASSERT_TRUE(std::filesystem::exists(dir_ / ".cookies"));
    const std::string cookies =
        echoed(Json::parse(client.whole("GET", peer().plain("/echo")).body), "cookie").value_or("");
    EXPECT_NE(cookies.find("sid=abc123"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("visit=1"), std::string::npos) << cookies;
  }
  Client nextRun(dir_);
  EXPECT_EQ(echoed(Json::parse(nextRun.whole("GET", peer().plain("/echo")).body), "cookie"), "sid=abc123");
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "a temporary file was left";
  }
}

// The proxy set in Windows, as a museum's IT sets it: the service reads it when
// it is made. The peer serves as the proxy; its exceptions go direct.
TEST_F(HttpServiceWindows, RequestsGoThroughTheProxyOfInternetSettings) {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    testing_system::clearVariable(name);
  const testing_system::ScopedInternetSettings museum(
      {1u, "127.0.0.1:" + std::to_string(peer().plainPort), "<local>;*.direct.invalid"});
  Client client(dir_, HttpOptions{});
  const Answer proxied = client.whole("GET", "http://collections.invalid/service.php?q=1");
  ASSERT_EQ(proxied.status, 200);
  EXPECT_EQ(Json::parse(proxied.body)["path"], "http://collections.invalid/service.php?q=1");
  for (const std::string direct : {"http://a.direct.invalid/x", "http://intranet/x"}) {
    try {
      client.whole("GET", direct);
      ADD_FAILURE() << direct << " reached the proxy";
    } catch (const OperationError& error) {
      EXPECT_EQ(error.what(), "error sending request for url (" + direct + ")");
    }
  }
  try {
    client.whole("GET", "https://proxy-auth.invalid/");
    ADD_FAILURE() << "no failure";
  } catch (const OperationError& error) {
    EXPECT_STREQ(error.what(), "Le proxy demande une authentification (407).");
  }
}

}  // namespace
}  // namespace quorvale
