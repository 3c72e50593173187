// Opening store files of every kind, keeping unusable ones aside, and what a
// save leaves in the folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "lib/utf8_path.h"
#include "store/store_file.h"
#include "store/store_registry.h"
#include "test_support.h"

namespace quorvale::store {
namespace {

using testing::readWhole;
using testing::ScratchFolder;
using testing::writeWhole;

// Directory iteration has no defined order, so the names are sorted to let the cases compare them
// by position.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(utf8Text(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// nested(2) gives {"k": [[]]}: valid JSON whose only possible fault is its depth.
std::string nested(int depth) { return "{\"k\": " + std::string(depth, '[') + std::string(depth, ']') + "}"; }

TEST(StoreFiles, OpeningKeepsUsableFilesAndSetsUnusableOnesAside) {
  // contentsAfterOpen is what the registry shows right after load; keptAside tells whether the
  // first save must leave the original bytes under a second name. An unusable file opens as an
  // empty store, not as an error.
  struct Case {
    const char* what;
    std::optional<std::string> file;  // nullopt: no file
    Json contentsAfterOpen;
    bool keptAside;
  };
  // Rows holding a NUL give their length explicitly, since a plain literal would end at the NUL:
  // 10 characters of {"a": true, the NUL, and 16 more make 27. When editing such a row, recount
  // it, or the part after the NUL is no longer tested.
  const Case cases[] = {
      {"missing", std::nullopt, Json::object(), false},
      {"object", "{\"b\": [1, 2], \"a\": null}", Json{{"a", nullptr}, {"b", {1, 2}}}, false},
      {"repeated key, the later wins", "{\"x\": 1, \"x\": 2}", Json{{"x", 2}}, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"x\": 1}", Json{{"x", 1}}, false},
      {"array", "[1, 2, 3]", Json::object(), true},
      {"text", "\"config\"", Json::object(), true},
      {"truncated", "{\n  \"campaigns\": [\n    {\"id\": 1", Json::object(), true},
      {"empty", "", Json::object(), true},
      {"not UTF-8", "{\"x\": \"\xFF\"}", Json::object(), true},
      {"nested too deep", nested(5000), Json::object(), true},
      // Read without a parser's pass over the whole file: every fault still shows.
      {"a name that is not UTF-8", "{\"\xFF\": 1}", Json::object(), true},
      {"a name with a bad escape", "{\"\\x\": 1}", Json::object(), true},
      {"a name that is not a text", "{x: 1}", Json::object(), true},
      {"no colon", "{\"x\" 1}", Json::object(), true},
      {"a comma before the end", "{\"x\": 1,}", Json::object(), true},
      {"no comma", "{\"x\": 1 \"y\": 2}", Json::object(), true},
      {"more after the object", "{\"x\": 1} x", Json::object(), true},
      {"two objects", "{}{}", Json::object(), true},
      {"an unclosed object", "{\"x\": 1", Json::object(), true},
      {"a leading zero", "{\"x\": 01}", Json::object(), true},
      {"a cut literal", "{\"x\": tru}", Json::object(), true},
      {"brackets that do not pair", "{\"x\": [1, 2}", Json::object(), true},
      {"a cut escape", "{\"x\": \"a\\u00\"}", Json::object(), true},
      {"a line break inside a text", "{\n  \"x\": \"a\nb\"\n}", Json::object(), true},
      {"a bad member after a good one", "{\n  \"a\": [\n    1\n  ],\n  \"b\": [1,]\n}", Json::object(), true},
      // A NUL ends a parser's input: what follows it would be lost unseen.
      {"a NUL after a value", std::string("{\"a\": true\0garbage, \"b\": 2}", 27), Json::object(), true},
      {"a NUL after the object", std::string("{\"a\": 1}\0{\"b\": 2}", 17), Json::object(), true},
      {"a NUL in the program's own layout", std::string("{\n  \"a\": 1\0\n}", 13), Json::object(), true},
      {"a bad escape beside a lone surrogate", "{\"a\": \"\\ud?e00\\ud83d\"}", Json::object(), true},
      {"a byte-order mark before a value",
       "{\"a\": \xEF\xBB\xBF"
       "1}",
       Json::object(), true},
      {"a byte-order mark before a nested value",
       "{\"a\": [\xEF\xBB\xBF"
       "1]}",
       Json::object(), true},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"x\": 1}", Json::object(), true},
      {"the program's own layout", "{\n  \"a\": [\n    1\n  ],\n  \"b\": \"\\u0001\"\n}",
       Json{{"a", {1}}, {"b", "\u0001"}}, false},
      {"space around everything", " \r\n\t{ \"a\" : [ 1 , {} ] , \"b\" :\"\\/\" }\n ",
       Json{{"a", {1, Json::object()}}, {"b", "/"}}, false},
      {"brackets inside texts do not nest", "{\"x\": \"\\\"" + std::string(600, '[') + "\"}",
       Json{{"x", "\"" + std::string(600, '[')}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    const auto path = folder / "config.json";
    if (c.file) writeWhole(path, *c.file);

    // A new registry and folder for each row, so no contents or leftover files carry over from the
    // previous one.
    StoreRegistry registry;
    const Rid rid = registry.load(path);
    Json seen = Json::object();
    // Values are held as stored text, so they are parsed before comparing; member order and layout
    // in the source file then do not matter.
    for (const auto& [key, value] : registry.entries(rid)) seen[key] = parsedValue(*value);
    EXPECT_EQ(seen, c.contentsAfterOpen);
    // Even a corrupt file is still in place here: it is set aside by the first save, not by the
    // load, so merely opening a store loses nothing.
    if (c.file) {
      EXPECT_EQ(readWhole(path), *c.file) << "opening must not touch the file";
    }

    registry.set(rid, "saved", true);
    registry.save(rid);
    registry.save(rid);  // a second save keeps nothing aside again

    // For an unusable file this is just {"saved": true}; for a usable one the members read at load
    // must survive beside the new one.
    Json expected = c.contentsAfterOpen;
    expected["saved"] = true;
    EXPECT_EQ(Json::parse(readWhole(path)), expected);

    const auto names = namesIn(folder.path());
    if (c.keptAside) {
      // Exactly two names: a second kept file from the second save, or a forgotten temporary,
      // would make it three. "config.json" is a prefix of the kept name and therefore sorts first.
      ASSERT_EQ(names.size(), 2u);
      EXPECT_EQ(names[0], "config.json");
      EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(config\.json\.corrupt-\d{8}T\d{6}Z)"))) << names[1];
      EXPECT_EQ(readWhole(folder / names[1]), *c.file) << "the unusable bytes are kept intact";
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"config.json"}) << "no temporary or kept-aside file left";
    }
  }
}

TEST(StoreFiles, KeepingAsideNeverReplacesAnEarlierKeptFile) {
  ScratchFolder folder;
  const auto path = folder / "data.json";
  // The time is passed in, and sys_days counts from midnight UTC, so 12:34:56 must appear in the
  // name as T123456Z whatever the machine's time zone.
  const auto now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + std::chrono::hours(12) +
                   std::chrono::minutes(34) + std::chrono::seconds(56);
  writeWhole(path, "first");
  EXPECT_EQ(keepAside(path, now).filename(), "data.json.corrupt-20261215T123456Z");
  writeWhole(path, "second");
  // The same second gives the same base name, so the second call must add "-2"; the check of the
  // first file below shows that it was not overwritten.
  EXPECT_EQ(keepAside(path, now).filename(), "data.json.corrupt-20261215T123456Z-2");
  EXPECT_EQ(readWhole(folder / "data.json.corrupt-20261215T123456Z"), "first");
  // The previous call moved the file away, so there is nothing at the path, and an empty path is
  // returned instead of an error.
  EXPECT_TRUE(keepAside(path, now).empty()) << "nothing left to keep aside";
}

TEST(StoreFiles, OpeningRemovesOnlyOldTemporariesOfItsOwnFile) {
  ScratchFolder folder;
  // Backdated by an hour to count as abandoned; the fresh temporary keeps the time of its writing
  // just now.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // One name for each rule: an old temporary of data.json goes, a fresh one of the same file
  // stays, and an old one of config.json stays because another store owns it.
  for (const char* name : {".data.json.tmp-old123", ".data.json.tmp-new456", ".config.json.tmp-old789"}) {
    writeWhole(folder / name, "{\"partial\": ");
  }
  std::filesystem::last_write_time(folder / ".data.json.tmp-old123", old);
  std::filesystem::last_write_time(folder / ".config.json.tmp-old789", old);

  StoreRegistry registry;
  // The cleanup happens on load, even though data.json itself does not exist.
  registry.load(folder / "data.json");
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{".config.json.tmp-old789", ".data.json.tmp-new456"}));
}

TEST(StoreFiles, SaveCreatesMissingFoldersAndReportsWriteFailures) {
  ScratchFolder folder;
  StoreRegistry registry;
  // Loading below missing folders succeeds with an empty store; the folders appear only with the
  // save. Nothing was set, yet the explicit save still writes "{}".
  const Rid deep = registry.load(folder / "a" / "b" / "config.json");
  registry.save(deep);
  EXPECT_EQ(readWhole(folder / "a" / "b" / "config.json"), "{}");

  // A non-empty folder where the file should be: no rename can replace it,
  // not even for root.
  std::filesystem::create_directories(folder / "blocked.json" / "inside");
  // Loading a path occupied by a folder does not throw either; the problem surfaces at the save.
  const Rid blocked = registry.load(folder / "blocked.json");
  registry.set(blocked, "kept", 1);
  // A try block rather than EXPECT_THROW, because the message is checked too. FAIL() covers a save
  // that returns normally, and any other exception type escapes and fails the test.
  try {
    registry.save(blocked);
    FAIL() << "the save should fail";
  } catch (const OperationError& error) {
    // The file name, not its folder, and the operating system's own text.
    EXPECT_EQ(std::string(error.what()),
              "Impossible d’enregistrer « blocked.json » : " + std::generic_category().message(EISDIR));
  }
  EXPECT_EQ(parsedValue(*registry.get(blocked, "kept")), 1) << "memory is unaffected by a failed save";
  // The blocking folder was not renamed to a kept-aside name either, and its content, checked
  // next, is still there.
  EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"a", "blocked.json"})) << "no temporary file left";
  EXPECT_TRUE(std::filesystem::exists(folder / "blocked.json" / "inside"));
}

}  // namespace
}  // namespace quorvale::store
