// A store file of any bytes: read without a tree (store_file.h), compared
// with a reading of the whole file as one tree. Both must agree on whether the
// file is usable and on every member's value; what is kept must write back to
// a file that reads as the same contents, and the writer's own text is kept
// byte for byte.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "store/json_text.h"
#include "store/store_file.h"
#include "store/value_text.h"

using namespace quorvale;
using namespace quorvale::fuzz;

namespace {

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = scratchFolder() / "store.json";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << file;
  const store::FileRead read = store::readStoreFile(scratchFile());

  // A byte-order mark is accepted at the very start only.
  const std::string_view body = std::string_view(file).substr(file.starts_with("\xEF\xBB\xBF") ? 3 : 0);
  const Json reference = referenceValue(body);
  const bool usable = reference.is_object() && depthOf(reference) <= store::kMaxFileDepth;
  check((read.state == store::FileState::loaded) == usable, usable ? "a usable file refused" : "a damaged file loaded",
        file);
  if (!usable) return 0;

  check(read.contents.size() == reference.size(), "a different number of keys", file);
  for (const auto& [key, value] : read.contents) {
    const auto expected = reference.find(key);
    check(expected != reference.end(), "a key the file does not have", key);
    check(store::parsedValue(*value) == *expected, "a member read differently", key);
    check(store::isFileText(value->fileText, store::kMemberLevel), "a kept text that is not the writer's own",
          value->fileText);
  }
  // Written again, the file reads as the same contents, and its text is kept as it is.
  const std::string written = store::formatStoreText(read.contents);
  check(referenceValue(written) == reference, "the written file reads differently", written);
  std::ofstream(scratchFile(), std::ios::binary | std::ios::trunc) << written;
  const store::FileRead again = store::readStoreFile(scratchFile());
  check(again.state == store::FileState::loaded && store::formatStoreText(again.contents) == written,
        "the program's own file is not written back byte for byte", written);
  return 0;
}
