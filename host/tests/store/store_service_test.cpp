// The store service as the call bridge sees it: argument shapes, answers,
// refused names and the end-of-run save.

#include "store/store_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "../support/sanitizer_stack.h"
#include "lib/stack_thread.h"
#include "store/store_registry.h"
#include "test_support.h"

namespace quorvale {
namespace {

using namespace std::chrono_literals;
using store::testing::readWhole;
using store::testing::ScratchFolder;
using store::testing::writeWhole;

// Changes the save delay alone; the other options keep the defaults of StoreOptions.
store::StoreOptions slowSaves() {
  store::StoreOptions options;
  options.saveDelay = std::chrono::hours(1);
  return options;
}

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder
// object and a service on which it has opened nothing yet. Tests reach the operations through
// call(), with a name and JSON arguments.
class StoreServiceTest : public ::testing::Test {
 protected:
  // Must stay above service_: members are built in declaration order, and service_ takes its paths
  // from this one. Destruction runs in reverse, so the service goes before the folder object.
  ScratchFolder folder_;
  // A delay far beyond the test's duration: only explicit and exit saves write.
  Service service_ = makeStoreService(
      ServiceContext{folder_.path(), folder_.path(), "quorvale://app", "fr.altrevia.quorvale"}, slowSaves());
  // Operations answering with text are read back as the page reads them.
  Json call(const std::string& operation, const Json& args) {
    // A name missing from this table is not an error yet, since the operation may be in the other
    // one; hence find here and at below.
    if (auto text = service_.textOperations.find(operation); text != service_.textOperations.end()) {
      return Json::parse(text->second(args));
    }
    // For a name in neither table, at throws std::out_of_range. That is not an OperationError, so
    // a misspelt operation fails the test instead of passing for a refusal.
    return service_.operations.at(operation)(args);
  }
  // Answers the store's handle (rid), which the key operations, reload and save take instead of
  // the file name.
  Json load(const std::string& name) { return call("load", {{"path", name}}); }
  // The operation refuses the arguments with an error whose text starts with `start`.
  void expectRefused(const std::string& operation, const Json& args, const std::string& start) {
    try {
      call(operation, args);
      ADD_FAILURE() << operation << " accepted " << args.dump();
    } catch (const OperationError& error) {
      // With position 0, rfind can match only at the start: it gives 0 for a prefix and npos
      // otherwise. The rest of the message stays free to change.
      EXPECT_EQ(std::string(error.what()).rfind(start, 0), 0u) << error.what();
    }
  }
};

TEST_F(StoreServiceTest, NamesThatCouldLeaveTheFolderAreRefused) {
  // The last name needs its explicit length: 11 characters of "config.json", the NUL and the "x"
  // make 13. Built from the literal alone, the string would stop at the NUL and become the valid
  // name config.json.
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("../config.json"), std::string("/etc/passwd"),
        std::string("sub/config.json"), std::string("sub\\config.json"), std::string(".cookies"),
        std::string("config.json\0x", 13)}) {
    for (const char* operation : {"load", "get_store"}) {
      try {
        call(operation, {{"path", name}});
        ADD_FAILURE() << operation << " accepted " << name;
      } catch (const OperationError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Nom de fichier refusé", 0), 0u) << error.what();
      }
    }
  }
  // A missing path and one of the wrong type must also end in an OperationError, not in an
  // exception of the JSON library.
  EXPECT_THROW(call("load", Json::object()), OperationError);
  EXPECT_THROW(call("load", {{"path", 3}}), OperationError);
  // A refusal must come before anything is written: not even an empty file may appear in the
  // folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(StoreServiceTest, OpenAndLookUpByName) {
  // Looking up a name never opens it: the answer is null until load has been called for that name.
  EXPECT_EQ(call("get_store", {{"path", "config.json"}}), nullptr);
  const Json config = load("config.json");
  // No file exists yet, and the open still succeeds with a handle. ASSERT stops here otherwise, as
  // the comparisons below would mean nothing without one.
  ASSERT_TRUE(config.is_number_unsigned());
  EXPECT_EQ(load("config.json"), config) << "a second open gives the store already open";
  EXPECT_EQ(call("get_store", {{"path", "config.json"}}), config);
  EXPECT_NE(load("data.json"), config);
}

TEST_F(StoreServiceTest, SecondOpenKeepsTheMemoryAndDoesNotReadTheFileAgain) {
  const Json rid = load("config.json");
  call("set", {{"rid", rid}, {"key", "inMemory"}, {"value", 1}});
  // Written behind the store's back. With saves delayed by an hour, the pending save of "inMemory"
  // cannot overwrite it, so a second read of the file would show up as the key "onDisk".
  writeWhole(folder_ / "config.json", R"({"onDisk": 2})");
  EXPECT_EQ(load("config.json"), rid);
  EXPECT_EQ(call("keys", {{"rid", rid}}), Json::array({"inMemory"}));
}

TEST_F(StoreServiceTest, KeyOperations) {
  const Json rid = load("config.json");
  // get answers a pair, the value and whether the key exists. The flag is what separates an absent
  // key, [null, false], from a stored null, [null, true].
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "baseUrl"}}), Json::array({nullptr, false}));
  call("set", {{"rid", rid}, {"key", "baseUrl"}, {"value", nullptr}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "baseUrl"}}), Json::array({nullptr, true})) << "a stored null exists";
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "baseUrl"}}), true);

  call("set", {{"rid", rid}, {"key", "user"}, {"value", "marie"}});
  // Setting a key that exists replaces its value and adds no entry, which is why length is 2 after
  // three different set calls on two keys.
  call("set", {{"rid", rid}, {"key", "baseUrl"}, {"value", "https://ca.example/"}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "baseUrl"}}), Json::array({"https://ca.example/", true}));
  EXPECT_EQ(call("length", {{"rid", rid}}), 2);
  EXPECT_EQ(call("keys", {{"rid", rid}}), Json::array({"baseUrl", "user"}));
  EXPECT_EQ(call("values", {{"rid", rid}}), Json::array({"https://ca.example/", "marie"}));
  EXPECT_EQ(call("entries", {{"rid", rid}}), Json::parse(R"([["baseUrl", "https://ca.example/"], ["user", "marie"]])"));

  // delete tells whether the key was there: true the first time, false when repeated. Deleting an
  // absent key is not an error.
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "user"}}), true);
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "user"}}), false);
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "user"}}), false);

  call("save", {{"rid", rid}});
  // Fixes the exact bytes of a saved file: two spaces of indentation and no newline after the
  // closing brace.
  EXPECT_EQ(readWhole(folder_ / "config.json"), "{\n  \"baseUrl\": \"https://ca.example/\"\n}");

  for (const char* operation : {"clear", "reset"}) {
    // Set again in each round, so that the second operation also has something to remove and
    // cannot pass on the emptiness left by the first.
    call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    call(operation, {{"rid", rid}});
    EXPECT_EQ(call("length", {{"rid", rid}}), 0) << operation;
  }
}

TEST_F(StoreServiceTest, UnknownHandlesAndBadArgumentsFail) {
  const Json rid = load("config.json");
  // In turn: a handle never given, a negative one, one sent as a string, no handle, no key, and a
  // key that is not a string.
  for (const Json& args :
       {Json{{"rid", 999}, {"key", "k"}}, Json{{"rid", -1}, {"key", "k"}}, Json{{"rid", "1"}, {"key", "k"}},
        Json{{"key", "k"}}, Json{{"rid", rid}}, Json{{"rid", rid}, {"key", 5}}}) {
    EXPECT_THROW(call("get", args), OperationError) << args.dump();
  }
  // Leaving the value out differs from sending null: KeyOperations shows that an explicit null is
  // stored.
  EXPECT_THROW(call("set", {{"rid", rid}, {"key", "k"}}), OperationError) << "no value";
  try {
    call("save", {{"rid", 999}});
    FAIL();
  } catch (const OperationError& error) {
    // The whole message is compared here, including the handle it names, where the cases above
    // check only the type of the error.
    EXPECT_STREQ(error.what(), "Aucun fichier de données n’est ouvert sous le numéro 999.");
  }
}

TEST_F(StoreServiceTest, ReloadReadsTheFileAgainButRefusesAnUnusableOne) {
  const Json rid = load("config.json");
  call("set", {{"rid", rid}, {"key", "old"}, {"value", 1}});
  writeWhole(folder_ / "config.json", R"({"new": 2})");
  // Reloading replaces the memory and does not merge: "old" was never saved, so it is gone and
  // only "new" remains.
  call("reload", {{"rid", rid}});
  EXPECT_EQ(call("entries", {{"rid", rid}}), Json::parse(R"([["new", 2]])"));

  // An array left open is not valid JSON, so this reload has to fail without touching the entries
  // read before.
  writeWhole(folder_ / "config.json", "[");
  EXPECT_THROW(call("reload", {{"rid", rid}}), OperationError);
  EXPECT_EQ(call("entries", {{"rid", rid}}), Json::parse(R"([["new", 2]])")) << "memory unchanged";
  // The store stays usable after the failed reload, and saving puts its memory back over the bad
  // file.
  call("save", {{"rid", rid}});
  EXPECT_EQ(readWhole(folder_ / "config.json"), "{\n  \"new\": 2\n}");
  // The unreadable text must not be lost when the file is replaced: exactly one copy, with its
  // original bytes, stands beside it under a name starting with config.json.corrupt-.
  int keptAside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().filename().string().starts_with("config.json.corrupt-")) {
      ++keptAside;
      EXPECT_EQ(readWhole(entry.path()), "[");
    }
  }
  EXPECT_EQ(keptAside, 1);
}

TEST_F(StoreServiceTest, ExitSavesEveryOpenStoreAndSkipsFailures) {
  // First run: both stores opened, nothing changed.
  load("config.json");
  const Json data = load("data.json");
  // A folder that is not empty takes the place of the file, so no save can write or rename a file
  // onto that path. Opening the store still succeeds; only its save is bound to fail.
  std::filesystem::create_directories(folder_ / "blocked.json" / "inside");
  load("blocked.json");
  call("set", {{"rid", data}, {"key", "syncedAt"}, {"value", "2026-12-15T12:00:00.000Z"}});  // still pending

  // Must not throw for blocked.json, and must still write the two other stores.
  service_.atExit();
  // This store was opened and never changed, yet the exit save writes it, as an empty object.
  EXPECT_EQ(readWhole(folder_ / "config.json"), "{}");
  EXPECT_EQ(readWhole(folder_ / "data.json"), "{\n  \"syncedAt\": \"2026-12-15T12:00:00.000Z\"\n}");
}

TEST_F(StoreServiceTest, NumbersFromThePageKeepTheirKind) {
  const Json rid = load("data.json");
  // 12345678901234567890 is above the largest signed 64-bit integer but fits an unsigned one;
  // passing through a double would change its digits. 1.0 comes out as 1 and 1e-7 without a padded
  // exponent, the forms JavaScript also writes.
  call("set", {{"rid", rid}, {"key", "n"}, {"value", Json::parse("[1, -3, 1.0, 1.5, 1e-7, 12345678901234567890]")}});
  call("save", {{"rid", rid}});
  EXPECT_EQ(readWhole(folder_ / "data.json"),
            "{\n  \"n\": [\n    1,\n    -3,\n    1,\n    1.5,\n    1e-7,\n    12345678901234567890\n  ]\n}");
}

// A store file may nest 512 levels, its top object included: a value of 511
// levels is the deepest that reads back. A deeper one would be written, then
// refused at the next start and replaced by "{}" with every other key.
TEST_F(StoreServiceTest, ValuesTooDeepToReadBackAreRefusedAtSet) {
  // arrays(3) gives "[[[]]]": the innermost, empty array counts as a level.
  auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // objects(2) gives {"a":{"a":1}}: the scalar at the centre adds no level, so depth is the number
  // of objects.
  auto objects = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
  };
  struct Case {
    const char* what;
    std::string value;  // JSON text, parsed as the call bridge parses a message
    bool accepted;
  };
  // In the mixed cases the outer array and the object each add a level: 2 + 509 = 511 is accepted
  // and 2 + 510 = 512 refused. The scalars beside the branch make sure that the deepest branch is
  // measured, not the first or last element.
  const Case cases[] = {
      {"arrays at the limit", arrays(511), true},
      {"objects at the limit", objects(511), true},
      {"a deep branch beside scalars, at the limit", "[1, {\"b\": " + arrays(509) + "}, \"x\"]", true},
      {"arrays one past the limit", arrays(512), false},
      {"objects one past the limit", objects(512), false},
      {"a deep branch beside scalars, past the limit", "[1, {\"b\": " + arrays(510) + "}, \"x\"]", false},
      {"100,000 levels", arrays(100'000), false},
  };
  const Json rid = load("data.json");
  // A neighbour of the deep value, read back at the end of each accepted case to show that the
  // file kept its other keys.
  call("set", {{"rid", rid}, {"key", "other"}, {"value", "kept"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed before the thread starts, so the small stack carries the call alone and not the
    // building of its arguments.
    const Json args = {{"rid", rid}, {"key", "deep"}, {"value", Json::parse(c.value)}};
    // Removes what an earlier accepted case stored; otherwise the has check after a refusal would
    // find that old value.
    call("delete", {{"rid", rid}, {"key", "deep"}});
    // A worker's stack is not the test's: a small one shows any walk that
    // recurses once per level.
    std::string refusal;
    // The requested 256 KiB spread over 100,000 levels is under 3 bytes a level, far less than a
    // call frame needs. ASSERT, because refusal says nothing unless the call ran to its end.
    ASSERT_EQ(runOnThreadWithStack(testing::smallStack(256 * 1024),
                                   [&] {
                                     // An exception cannot be caught from another thread, so it is
                                     // caught here and its text handed out through refusal.
                                     try {
                                       call("set", args);
                                     } catch (const OperationError& error) {
                                       refusal = error.what();
                                     }
                                   }),
              0);
    if (!c.accepted) {
      EXPECT_EQ(refusal,
                "Valeur refusée pour la clé « deep » : elle imbrique plus de 511 niveaux de tableaux ou d’objets, et "
                "le fichier ne pourrait plus être relu.");
      // A refused set stores nothing, not even a null under the key.
      EXPECT_FALSE(call("has", {{"rid", rid}, {"key", "deep"}}).get<bool>());
      continue;
    }
    EXPECT_EQ(refusal, "");
    call("save", {{"rid", rid}});
    // A registry of its own shares no memory with the service, so what it returns can only come
    // from the saved file.
    store::StoreRegistry nextRun;
    const store::Rid reread = nextRun.load(folder_ / "data.json");
    // get gives a null pointer for an absent key; stop here rather than dereference it on the next
    // line.
    ASSERT_NE(nextRun.get(reread, "deep"), nullptr) << "the file reads back";
    EXPECT_EQ(store::parsedValue(*nextRun.get(reread, "deep")), args["value"]);
    EXPECT_EQ(store::parsedValue(*nextRun.get(reread, "other")), "kept");
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

// A value sent as its JSON text, whole or in parts, gives the file the same
// value sent whole gives, byte for byte: the page may use either.
TEST_F(StoreServiceTest, ValueSentAsTextWritesTheSameFileAsTheValue) {
  // Gathers what could be written differently on the two ways in: accented text, an escaped quote,
  // a newline, a control character, a small exponent, empty containers, and members not in
  // alphabetical order.
  const Json record = {
      {"id", 1},
      {"label", "Fiche n° 1 — « vase »"},
      {"detailLoaded", true},
      {"object", {{"id", 5}, {"media", Json::array()}, {"thumbDataUrl", "data:image/png;base64,iVBO="}}},
      {"attributes", {{"z", Json::array({"a\"b\n\u0001", nullptr, 1.5e-7, -3})}, {"a", Json::object()}}}};
  const std::vector<std::pair<std::string, Json>> shapes = {
      {"no campaign", Json::array()},
      {"one campaign without records",
       Json::array({{{"id", 1}, {"fiches", Json::array()}, {"attributes", Json::object()}}})},
      {"records with and without objects",
       Json::array({{{"id", 2}, {"fiches", Json::array({record, {{"id", 2}, {"label", ""}}})}}})},
  };
  for (const auto& [name, value] : shapes) {
    // From the second shape on, both stores are already open and load gives the same handles; the
    // set calls replace the values of the round before.
    const Json whole = load("whole.json");
    const Json parts = load("parts.json");
    call("set", {{"rid", whole}, {"key", "campaigns"}, {"value", value}});
    call("set", {{"rid", whole}, {"key", "syncedAt"}, {"value", "2026-12-15T10:00:00.000Z"}});
    const std::string text = value.dump();
    // The cut counts bytes and ignores the syntax, so it may fall inside a string, a number or a
    // UTF-8 character. For "[]" it is 1, which makes the parts "[" and "]": neither has to be JSON
    // alone.
    const std::size_t cut = text.size() / 2;
    call("set_text",
         {{"rid", parts}, {"key", "campaigns"}, {"text", text.substr(0, cut)}, {"part", 0}, {"last", false}});
    call("set_text", {{"rid", parts}, {"key", "campaigns"}, {"text", text.substr(cut)}, {"part", 1}, {"last", true}});
    // Without part and last, one call carries the whole text. A string is sent as JSON text too,
    // with its own quotes inside.
    call("set_text", {{"rid", parts}, {"key", "syncedAt"}, {"text", "\"2026-12-15T10:00:00.000Z\""}});
    call("save", {{"rid", whole}});
    call("save", {{"rid", parts}});
    EXPECT_EQ(readWhole(folder_ / "parts.json"), readWhole(folder_ / "whole.json")) << name;
  }
}

TEST_F(StoreServiceTest, ValuesSetAtPathsGiveTheFileOfTheWholeValueSet) {
  const Json campaigns = Json::parse(R"([{"id": 1, "fiches": [{"id": 10, "label": "a"}, {"id": 11}]},
                                          {"id": 2, "fiches": [{"id": 12, "label": "b"}]}])");
  const Json record = Json::parse(R"({"id": 12, "label": "Vase \u00e9", "done": true})");
  const Json whole = load("whole.json");
  const Json atPaths = load("at-paths.json");
  // The expected value: the same two changes made directly on the tree.
  Json changed = campaigns;
  changed[1]["fiches"][0] = record;
  changed[0]["fiches"][0]["label"] = "c";
  call("set", {{"rid", whole}, {"key", "campaigns"}, {"value", changed}});
  call("set", {{"rid", atPaths}, {"key", "campaigns"}, {"value", campaigns}});
  // One call carries both changes, listed against the order of the value: the second campaign
  // first, then the first. One replaces a whole record, the other a single label deeper down.
  call("set_at", {{"rid", atPaths},
                  {"key", "campaigns"},
                  {"changes", Json::array({{{"path", {1, "fiches", 0}}, {"value", record}},
                                           {{"path", {0, "fiches", 0, "label"}}, {"value", "c"}}})}});
  call("save", {{"rid", whole}});
  call("save", {{"rid", atPaths}});
  EXPECT_EQ(readWhole(folder_ / "at-paths.json"), readWhole(folder_ / "whole.json"));

  // A path that leads nowhere, a missing key, a malformed change: refused, nothing changed.
  const auto refused = [&](const Json& args, const std::string& start) { expectRefused("set_at", args, start); };
  // The first change is valid, but the second points at record 2 of a campaign holding only
  // records 0 and 1. The list is taken whole or not at all, so the first must not be applied
  // either.
  const Json oneChange =
      Json::array({{{"path", {0, "fiches", 0}}, {"value", 1}}, {{"path", {0, "fiches", 2}}, {"value", 2}}});
  refused({{"rid", atPaths}, {"key", "campaigns"}, {"changes", oneChange}},
          "Modification refusée pour la clé « campaigns »");
  refused({{"rid", atPaths}, {"key", "absente"}, {"changes", oneChange}}, "Modification refusée : la clé « absente »");
  // A negative index and an empty path are malformed arguments, reported as such and not as paths
  // that lead nowhere.
  refused({{"rid", atPaths}, {"key", "campaigns"}, {"changes", Json::array({{{"path", {-1}}, {"value", 1}}})}},
          "Argument « changes »");
  refused({{"rid", atPaths}, {"key", "campaigns"}, {"changes", Json::array({{{"path", Json::array()}, {"value", 1}}})}},
          "Argument « changes »");
  refused({{"rid", atPaths}, {"key", "campaigns"}, {"changes", Json::object()}}, "Argument « changes »");
  // Still the value from before the refused calls, with both accepted changes in it.
  EXPECT_EQ(call("get", {{"rid", atPaths}, {"key", "campaigns"}}), Json::array({changed, true}));
}

TEST_F(StoreServiceTest, TextThatIsNotJsonOrOutOfOrderIsRefusedAndChangesNothing) {
  const Json rid = load("data.json");
  call("set", {{"rid", rid}, {"key", "campaigns"}, {"value", Json::array({1})}});
  const auto refused = [&](const Json& args, const std::string& start) { expectRefused("set_text", args, start); };
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", "[1, 2"}}, "Texte refusé pour la clé « campaigns »");
  // A parser takes a NUL for the end of its input; the text after it would be lost.
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", std::string("[1]\0[2]", 7)}},
          "Texte refusé pour la clé « campaigns »");
  // Here the NUL stands unescaped inside a string, nine bytes in all: the refusal does not depend
  // on the NUL following a complete value.
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", std::string("[1, \"a\0\"]", 9)}},
          "Texte refusé pour la clé « campaigns »");
  // A part that does not follow the one before drops the text under way.
  call("set_text", {{"rid", rid}, {"key", "campaigns"}, {"text", "[1,"}, {"part", 0}, {"last", false}});
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", "2]"}, {"part", 2}}, "Texte refusé pour la clé « campaigns »");
  // Part 1 would have completed "[1,2]" had part 0 still been waiting; its refusal proves that the
  // text was dropped.
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", "2]"}, {"part", 1}}, "Texte refusé pour la clé « campaigns »");
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", "[]"}, {"part", -1}}, "Argument « part »");
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", "[]"}, {"last", "oui"}}, "Argument « last »");
  // 600 levels of valid JSON: the text parses, then meets the same depth limit as a value given to
  // set.
  refused({{"rid", rid}, {"key", "campaigns"}, {"text", std::string(600, '[') + std::string(600, ']')}},
          "Valeur refusée");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "campaigns"}}), Json::array({Json::array({1}), true}));
  // A new text starts over at part 0.
  call("set_text", {{"rid", rid}, {"key", "campaigns"}, {"text", "[3,"}, {"part", 0}, {"last", false}});
  call("set_text", {{"rid", rid}, {"key", "campaigns"}, {"text", "4]"}, {"part", 1}, {"last", true}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "campaigns"}}), Json::array({Json::array({3, 4}), true}));
}

// The start-up read of a museum's cache: the records without their objects,
// then the objects alone, which put together give the stored value back.
TEST_F(StoreServiceTest, ReadsAValueWithoutSomeMembersThenThoseMembers) {
  const Json rid = load("data.json");
  // Covers a record with an object, one without, one whose object is null, an empty list, and a
  // "fiches" that is no list at all.
  const Json campaigns = Json::parse(R"([
    {"id": 1, "fiches": [{"id": 10, "object": {"thumb": "é"}}, {"id": 11}, {"id": 12, "object": null}]},
    {"id": 2, "fiches": []},
    {"id": 3, "fiches": "pas une liste"},
    {"id": 4, "fiches": [{"id": 40, "object": {"media": [1]}}]}
  ])");
  call("set", {{"rid", rid}, {"key", "campaigns"}, {"value", campaigns}});
  const Json pattern = {"*", "fiches", "*", "object"};

  const Json without = call("get", {{"rid", rid}, {"key", "campaigns"}, {"without", pattern}});
  ASSERT_EQ(without[1], true);
  const Json matches = call("get_matches", {{"rid", rid}, {"key", "campaigns"}, {"pattern", pattern}});
  // Each match is the steps taken by "*", then the value; steps given by name are left out. [0, 2]
  // is the third record of the first campaign. Its null is a match, while record 1, having no such
  // member, gives none.
  EXPECT_EQ(matches, Json::parse(R"([[[0, 0], {"thumb": "é"}], [[0, 2], null], [[3, 0], {"media": [1]}]])"));

  Json joined = without[0];
  for (const Json& match : matches) {
    // Puts each object back at its campaign and record index. Null and absent members were told
    // apart above, so the result can equal the original exactly.
    joined[match[0][0].get<std::size_t>()]["fiches"][match[0][1].get<std::size_t>()]["object"] = match[1];
  }
  EXPECT_EQ(joined, campaigns);
  EXPECT_FALSE(without[0][0]["fiches"][0].contains("object"));
  EXPECT_EQ(without[0][2], campaigns[2]) << "a step meeting another shape reaches nothing";

  // Object members by "*", and the absent key.
  call("set", {{"rid", rid}, {"key", "byName"}, {"value", {{"a", {{"x", 1}, {"y", 2}}}, {"b", 3}}}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "byName"}, {"without", {"*", "x"}}}),
            Json::parse(R"([{"a": {"y": 2}, "b": 3}, true])"));
  // On an object, "*" records the member's name where an array gives an index. "b" holds a number,
  // so the step "x" finds nothing there.
  EXPECT_EQ(call("get_matches", {{"rid", rid}, {"key", "byName"}, {"pattern", {"*", "x"}}}),
            Json::parse(R"([[["a"], 1]])"));
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "absent"}, {"without", pattern}}), Json::array({nullptr, false}));
  // An absent key answers like a pattern without matches; only get tells the two apart, by its
  // flag.
  EXPECT_EQ(call("get_matches", {{"rid", rid}, {"key", "absent"}, {"pattern", pattern}}), Json::array());

  // A pattern is a non-empty array whose steps are strings or non-empty lists of strings. Each
  // entry breaks one of these rules, and both operations must refuse it.
  for (const Json& bad :
       {Json::array(), Json("object"), Json::array({"*", 3}), Json::array({"*", Json::array()}),
        Json::array({Json::array({"object", 3})}), Json::array({"*", Json::array({Json::array({"object"})})}),
        Json::array({"*", Json::object()}), Json::array({nullptr}), Json::array({"*", true})}) {
    EXPECT_THROW(call("get_matches", {{"rid", rid}, {"key", "campaigns"}, {"pattern", bad}}), OperationError)
        << bad.dump();
    EXPECT_THROW(call("get", {{"rid", rid}, {"key", "campaigns"}, {"without", bad}}), OperationError) << bad.dump();
  }
  EXPECT_THROW(call("get_matches", {{"rid", rid}, {"key", "campaigns"}}), OperationError) << "the pattern is required";
}

// A step naming several members takes any of them, in the value's member
// order, and gives the name taken in the steps, as a "*" step does.
TEST_F(StoreServiceTest, PatternStepsNamingSeveralMembers) {
  const Json rid = load("data.json");
  // Holds traps for the patterns: a member really named "*", an array among the records whose text
  // is a member name, and a "fiches" that is an object in the second campaign.
  const Json campaigns = Json::parse(R"([
    {"id": 1, "fiches": [{"id": 10, "attributes": {"a": 1}, "related": [2], "object": {"thumb": "é"}, "*": 0},
                         {"id": 11, "related": []}, ["attributes"]]},
    {"id": 2, "fiches": {"attributes": 3}}
  ])");
  call("set", {{"rid", rid}, {"key", "campaigns"}, {"value", campaigns}});
  struct Case {
    const char* name;
    Json pattern;
    // Null stands for "nothing removed": the answer is then compared with the stored value itself.
    const char* without;
    const char* matches;
  };
  // The first case names "related" before "attributes", yet the matches come in member order. With
  // ["*", ["id"]] the steps are [0, "id"], where the plain string "id" would record [0]. The name
  // "0" in a list does not index an array.
  const Case cases[] = {
      {"a list as the last step", Json::parse(R"(["*", "fiches", "*", ["related", "attributes"]])"),
       R"([{"fiches": [{"*": 0, "id": 10, "object": {"thumb": "é"}}, {"id": 11}, ["attributes"]], "id": 1},
           {"fiches": {"attributes": 3}, "id": 2}])",
       R"([[[0, 0, "attributes"], {"a": 1}], [[0, 0, "related"], [2]], [[0, 1, "related"], []]])"},
      {"a list at an intermediate step", Json::parse(R"(["*", ["fiches", "absent"], "*", "related"])"),
       R"([{"fiches": [{"*": 0, "attributes": {"a": 1}, "id": 10, "object": {"thumb": "é"}}, {"id": 11}, ["attributes"]], "id": 1},
           {"fiches": {"attributes": 3}, "id": 2}])",
       R"([[[0, "fiches", 0], [2]], [[0, "fiches", 1], []]])"},
      {"one name in a list is recorded, unlike the same name as a string", Json::parse(R"(["*", ["id"]])"),
       R"([{"fiches": [{"*": 0, "attributes": {"a": 1}, "id": 10, "object": {"thumb": "é"}, "related": [2]},
                       {"id": 11, "related": []}, ["attributes"]]},
           {"fiches": {"attributes": 3}}])",
       R"([[[0, "id"], 1], [[1, "id"], 2]])"},
      {"a list on an array reaches nothing", Json::parse(R"([["0", "attributes"]])"), nullptr, "[]"},
      {"a list on an array within reaches nothing", Json::parse(R"(["*", "fiches", ["attributes"]])"),
       R"([{"fiches": [{"*": 0, "attributes": {"a": 1}, "id": 10, "object": {"thumb": "é"}, "related": [2]},
                       {"id": 11, "related": []}, ["attributes"]], "id": 1},
           {"fiches": {}, "id": 2}])",
       R"([[[1, "attributes"], 3]])"},
      {"a \"*\" in a list is the member of that name", Json::parse(R"(["*", "fiches", "*", ["*"]])"),
       R"([{"fiches": [{"attributes": {"a": 1}, "id": 10, "object": {"thumb": "é"}, "related": [2]},
                       {"id": 11, "related": []}, ["attributes"]], "id": 1},
           {"fiches": {"attributes": 3}, "id": 2}])",
       R"([[[0, 0, "*"], 0]])"},
      {"names absent", Json::parse(R"(["*", "fiches", "*", ["absent", "ailleurs"]])"), nullptr, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json without = call("get", {{"rid", rid}, {"key", "campaigns"}, {"without", c.pattern}});
    EXPECT_EQ(without, Json::array({c.without ? Json::parse(c.without) : campaigns, true}));
    const Json matches = call("get_matches", {{"rid", rid}, {"key", "campaigns"}, {"pattern", c.pattern}});
    EXPECT_EQ(matches, Json::parse(c.matches));
  }
}

}  // namespace
}  // namespace quorvale
