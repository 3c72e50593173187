// The ASCII answers (lib/json_ascii.h): any bytes as the text of a string,
// and any JSON text. The answer must be ASCII and read back as the same
// value; for valid UTF-8 it must be exactly what nlohmann writes with every
// character beyond ASCII escaped.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lib/json_ascii.h"
#include "lib/utf8.h"
#include "store/json_text.h"

using namespace quorvale;
using namespace quorvale::fuzz;

namespace {

bool isAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The bytes as the page must read them: each lone surrogate kept, every other
// byte that starts no UTF-8 sequence read as U+FFFD.
std::string expectedString(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    if (surrogateAt(bytes, at) != 0) {
      out.append(bytes.substr(at, 3));
      at += 3;
    } else if (const std::size_t length = utf8SequenceLength(bytes, at)) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++at;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as a string, as the store writes it.
  std::string token;
  store::appendJsonString(token, bytes);
  const std::string ascii = asciiJsonText(token);
  check(isAscii(ascii), "an answer that is not ASCII", ascii);
  const Json read = parseAcceptingLoneSurrogates(ascii);
  check(read.is_string() && read.get<std::string>() == expectedString(bytes), "a string read back differently", ascii);

  // The bytes as a JSON text: where they are one, the same as nlohmann's own ASCII writing.
  const Json value = Json::parse(bytes, nullptr, false);
  if (!value.is_discarded() && bytes.find('\0') == std::string::npos) {
    check(asciiJsonText(value.dump()) == value.dump(-1, ' ', true), "differs from nlohmann's ASCII text", bytes);
  }
  return 0;
}
