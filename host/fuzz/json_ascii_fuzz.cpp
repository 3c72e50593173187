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

// Appends the UTF-8 bytes of a code point beyond the Basic Multilingual Plane.
void appendFourBytes(std::string& out, std::uint32_t point) {
  out.push_back(static_cast<char>(0xF0 | (point >> 18)));
  out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
}

// The bytes as the page must read them: each lone surrogate kept, every other
// byte that starts no UTF-8 sequence read as U+FFFD. A high surrogate written
// just before a low one is no longer lone: as escapes they read back as the one
// character they make together, as JSON.parse reads them.
std::string expectedString(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::uint32_t unit = surrogateAt(bytes, at);
    const std::uint32_t next = unit != 0 ? surrogateAt(bytes, at + 3) : 0;
    if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
      appendFourBytes(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      at += 6;
    } else if (unit != 0) {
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
    // nlohmann escapes DEL (U+007F) too; it is ASCII, and the answers keep it as it is.
    std::string reference = value.dump(-1, ' ', true);
    for (std::size_t at = 0; (at = reference.find("\\u007f", at)) != std::string::npos;) {
      reference.replace(at, 6, "\x7f");
    }
    check(asciiJsonText(value.dump()) == reference, "differs from nlohmann's ASCII text", bytes);
  }
  return 0;
}
