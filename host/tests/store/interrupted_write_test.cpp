// A save killed at any moment leaves the old file or the new one, never a
// truncated one: a child process saves a large store in a loop and is killed
// at random moments, while the parent reads the file.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "saving_child.h"
#include "store/store_registry.h"
#include "test_support.h"

namespace quorvale::store {
namespace testing {
namespace {

// About 2 MB of records, marked with the round that wrote them.
Json bigValue(int round) {
  Json records = Json::array();
  for (int i = 0; i < 4000; ++i) {
    records.push_back(Json{
        {"id", i}, {"round", round}, {"label", "Fiche de récolement n° " + std::to_string(i) + std::string(400, 'x')}});
  }
  return records;
}

}  // namespace

[[noreturn]] void saveForever(const std::filesystem::path& path, Sending sending) {
  StoreRegistry registry;
  const Rid rid = registry.load(path);
  for (int round = 0;; ++round) {
    if (sending == Sending::wholeValues) {
      registry.set(rid, "records", bigValue(round));
    } else {
      // Cut anywhere, as the host allows: three parts, the last one stores the value.
      const std::string text = bigValue(round).dump();
      const std::size_t third = text.size() / 3;
      registry.setText(rid, "records", 0, std::string_view(text).substr(0, third), TextPart::more);
      registry.setText(rid, "records", 1, std::string_view(text).substr(third, third), TextPart::more);
      registry.setText(rid, "records", 2, std::string_view(text).substr(2 * third), TextPart::last);
    }
    registry.set(rid, "round", round);
    registry.save(rid);
  }
}

namespace {

void killSavesAtRandomMoments(Sending sending) {
  ScratchFolder folder;
  const auto path = folder / "data.json";
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(20, 150);

  for (int attempt = 0; attempt < 12; ++attempt) {
    SavingChild child(path, sending);
    // Wait for a first complete file, then kill the child somewhere later.
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Meanwhile, a reader never sees a half-written file either.
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause(random));
    while (std::chrono::steady_clock::now() < killAt) {
      const std::optional<std::string> read = readDuringSaves(path);
      if (!read) continue;  // a replacement under way refused the open (Windows)
      const std::string& text = *read;
      if (text.empty() || text.front() != '{' || text.back() != '}') {  // cheap, to read often
        child.kill();
        FAIL() << "a reader saw an incomplete file of " << text.size() << " bytes";
      }
    }
    const std::string end = child.kill();
    ASSERT_EQ(end, "");

    const Json saved = Json::parse(readWhole(path), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << "attempt " << attempt << ": the file is not a whole JSON object";
    EXPECT_EQ(saved.at("records"), bigValue(saved.at("round").get<int>()));
  }
}

TEST(InterruptedWrite, KilledSaveNeverLeavesATruncatedFile) { killSavesAtRandomMoments(Sending::wholeValues); }

TEST(InterruptedWrite, KilledSaveOfATextSentInPartsNeverLeavesATruncatedFile) {
  killSavesAtRandomMoments(Sending::textInParts);
}

}  // namespace
}  // namespace testing
}  // namespace quorvale::store
