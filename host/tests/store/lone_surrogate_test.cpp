// Texts holding half of a character beyond the basic plane (a server's text
// cut in the middle of an emoji): the page's JSON.stringify writes such a
// half as an escape, and the page must read back exactly what it stored,
// whichever way the value came in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/json_ascii.h"
#include "lib/lone_surrogates.h"
#include "lib/permissions.h"
#include "store/store_service.h"
#include "test_support.h"

namespace quorvale {
namespace {

using store::testing::readWhole;
using store::testing::ScratchFolder;
using store::testing::writeWhole;

// A string token as JSON.stringify writes it, and the escapes that must come
// back in every answer (the answers are ASCII: every other character escaped).
struct Text {
  const char* what;
  std::string token;
  std::string inAnswer;
};

const std::vector<Text>& texts() {
  static const std::vector<Text> rows = {
      {"a lone high surrogate at the end", R"("Vase \ud83d")", R"("Vase \ud83d")"},
      {"a lone low surrogate at the start", R"("\ude00 vase")", R"("\ude00 vase")"},
      {"a reversed pair", R"("\ude00\ud83d")", R"("\ude00\ud83d")"},
      {"two high surrogates", R"("\ud83d\ud83d")", R"("\ud83d\ud83d")"},
      {"a valid pair beside a lone half", "\"\xF0\x9F\x98\x80\\ud83d\"", R"("\ud83d\ude00\ud83d")"},
      {"an upper-case escape", R"("\uD83D")", R"("\ud83d")"},
      // The program's own mark for a lone surrogate, written by the page.
      {"U+FDD0 before what looks like a surrogate's digits",
       "\"\xEF\xB7\x90"
       "d83d\\ud83d\"",
       R"("\ufdd0d83d\ud83d")"},
      {"U+FDD0 as an escape, then 0", R"("\ufdd00\udc00")", R"("\ufdd00\udc00")"},
      {"an escaped backslash before u", R"("\\ud83d\ud83d")", R"("\\ud83d\ud83d")"},
  };
  return rows;
}

// The value the page stores: the text as a value and as a member name.
std::string valueText(const Text& text) { return "{\"label\":" + text.token + "," + text.token + ":[1]}"; }

class LoneSurrogates : public ::testing::Test {
 protected:
  ScratchFolder folder_;
  WorkerPool pool_{2};
  std::unique_ptr<Dispatcher> dispatcher_;
  Service service_;

  void startRun() {
    if (service_.atExit) service_.atExit();
    dispatcher_.reset();
    service_ =
        makeStoreService(ServiceContext{folder_.path(), folder_.path(), "quorvale://app", "fr.altrevia.quorvale"});
    dispatcher_ = std::make_unique<Dispatcher>(std::vector<Service>{service_}, defaultPermissions(), pool_);
  }
  void SetUp() override { startRun(); }
  void TearDown() override {
    if (service_.atExit) service_.atExit();
  }

  // Through the call bridge, as the page calls: the answer made ASCII.
  std::string call(const std::string& operation, const std::string& args) {
    const auto outcome =
        dispatcher_->call("main", R"({"service":"store","operation":")" + operation + R"(","args":)" + args + "}");
    EXPECT_TRUE(outcome.ok) << operation << " " << args << ": " << outcome.text;
    return asciiJsonText(outcome.text);
  }
  std::string load() { return call("load", R"({"path":"data.json"})"); }
};

// What JSON.parse in the page would give: compared as the lone surrogates' bytes.
Json asPageReads(const std::string& text) {
  Json value = parseAcceptingLoneSurrogates(text);
  EXPECT_FALSE(value.is_discarded()) << text;
  return value;
}

TEST_F(LoneSurrogates, EveryWayInGivesBackTheSameString) {
  for (const Text& text : texts()) {
    SCOPED_TRACE(text.what);
    const std::string value = valueText(text);
    const Json expected = asPageReads(value);
    const auto checkAnswers = [&](const std::string& rid) {
      const std::string answer = call("get", R"({"rid":)" + rid + R"(,"key":"k"})");
      EXPECT_EQ(asPageReads(answer), Json::array({expected, true}));
      EXPECT_NE(answer.find(text.inAnswer), std::string::npos) << answer;
      EXPECT_EQ(asPageReads(call("entries", R"({"rid":)" + rid + "}")), Json::array({Json::array({"k", expected})}));
    };

    // By value, by text (in two parts), and from a file in another layout.
    for (const char* way : {"set", "set_text", "file"}) {
      SCOPED_TRACE(way);
      std::filesystem::remove(folder_ / "data.json");
      if (std::string(way) == "file") writeWhole(folder_ / "data.json", "{\"k\": " + value + "}");
      startRun();
      const std::string rid = load();
      if (std::string(way) == "set") {
        call("set", R"({"rid":)" + rid + R"(,"key":"k","value":)" + value + "}");
      } else if (std::string(way) == "set_text") {
        const Json head = value.substr(0, value.size() / 2);
        const Json tail = value.substr(value.size() / 2);
        call("set_text", R"({"rid":)" + rid + R"(,"key":"k","part":0,"last":false,"text":)" + head.dump() + "}");
        call("set_text", R"({"rid":)" + rid + R"(,"key":"k","part":1,"text":)" + tail.dump() + "}");
      }
      checkAnswers(rid);
      call("save", R"({"rid":)" + rid + "}");
      const std::string saved = readWhole(folder_ / "data.json");
      EXPECT_EQ(saved.find('\xED'), std::string::npos) << "the file is UTF-8: " << saved;

      // The next run reads it back, and writes it again byte for byte.
      startRun();
      const std::string again = load();
      checkAnswers(again);
      call("set", R"({"rid":)" + again + R"(,"key":"other","value":1})");
      call("delete", R"({"rid":)" + again + R"(,"key":"other"})");
      call("save", R"({"rid":)" + again + "}");
      EXPECT_EQ(readWhole(folder_ / "data.json"), saved);
    }
  }
}

TEST_F(LoneSurrogates, OtherServicesStillRefuseThem) {
  Service app;
  app.name = "app";
  app.operations["name"] = [](const Json&) { return Json("Quorvale"); };
  Dispatcher dispatcher({service_, app}, defaultPermissions(), pool_);
  const auto refused = dispatcher.call("main", R"({"service":"app","operation":"name","args":{"x":"\ud83d"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text.rfind("Appel invalide", 0), 0u) << refused.text;
  const auto broken = dispatcher.call("main", R"({"service":"store","operation":"load","args":{"path":"\ud83d)");
  EXPECT_FALSE(broken.ok) << "text that is not JSON stays refused";
}

}  // namespace
}  // namespace quorvale
