#include "store/value_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "lib/lone_surrogates.h"
#include "lib/utf8.h"
#include "store/json_scan.h"
#include "store/json_text.h"
#include "store/store_file.h"

namespace quorvale::store {
namespace {

void appendIndent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Growing by doubling may leave up to half of a large text unused.
void releaseSpare(std::string& text) {
  if (text.capacity() - text.size() > text.size() / 8 + 4096) text.shrink_to_fit();
}

// Writes the file text while the parser reads: each object's members are
// held (as their own file texts) until the object ends, to be sorted; arrays
// are written straight into their place. The largest extra memory is the
// largest object's text, not a tree.
class FileTextWriter final : public nlohmann::json_sax<Json> {
 public:
  // `shielded`: the text read is shieldLoneSurrogates' form.
  FileTextWriter(int level, bool shielded) : baseLevel_(level), shielded_(shielded) {}

  bool tooDeep() const { return tooDeep_; }
  std::string& result() { return result_; }

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(value); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(formatDouble(value)); }
  bool string(string_t& value) override {
    if (shielded_) unshieldString(value);
    appendJsonString(beforeValue(), value);
    return true;
  }
  bool binary(binary_t&) override { return false; }  // never produced by the text parser

  bool start_object(std::size_t) override { return open(Kind::object); }
  bool key(string_t& name) override {
    if (shielded_) unshieldString(name);
    frames_.back().members.emplace_back(std::move(name), std::string());
    return true;
  }
  bool end_object() override {
    Frame& frame = frames_.back();
    auto& members = frame.members;
    // A repeated member: the later one wins, as a parser building a tree does.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string& out = *frame.out;
    if (members.empty()) {
      out.append("{}");
    } else {
      out.append("{\n");
      bool first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        if (!first) out.append(",\n");
        first = false;
        appendIndent(out, frame.level + 1);
        appendJsonString(out, members[i].first);
        out.append(": ");
        out.append(members[i].second);
        std::string().swap(members[i].second);
      }
      out.push_back('\n');
      appendIndent(out, frame.level);
      out.push_back('}');
    }
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Kind::array); }
  bool end_array() override {
    Frame& frame = frames_.back();
    std::string& out = *frame.out;
    if (frame.empty) {
      out.push_back(']');
    } else {
      out.push_back('\n');
      appendIndent(out, frame.level);
      out.push_back(']');
    }
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Kind { array, object };
  struct Frame {
    Kind kind;
    int level;
    std::string* out;  // where this container's text goes
    bool empty = true;
    std::vector<std::pair<std::string, std::string>> members;  // objects: name, file text
  };

  int levelOfNext() const { return frames_.empty() ? baseLevel_ : frames_.back().level + 1; }

  // Where the next value goes, its separator and indentation written.
  std::string& beforeValue() {
    if (frames_.empty()) return result_;
    Frame& frame = frames_.back();
    if (frame.kind == Kind::object) return frame.members.back().second;
    std::string& out = *frame.out;
    out.append(frame.empty ? "\n" : ",\n");
    frame.empty = false;
    appendIndent(out, frame.level + 1);
    return out;
  }

  bool open(Kind kind) {
    // The value's own levels: a stored value may nest kMaxFileDepth - 1.
    if (static_cast<int>(frames_.size()) + 1 >= kMaxFileDepth) {
      tooDeep_ = true;
      return false;
    }
    const int level = levelOfNext();
    std::string& out = beforeValue();
    // `out` may be a member text of the frame below: the frames are moved
    // when the stack grows, but the member strings stay where they are.
    if (kind == Kind::array) out.push_back('[');  // an object is written whole at its end
    frames_.push_back(Frame{kind, level, &out, true, {}});
    return true;
  }

  bool scalar(std::string_view text) {
    beforeValue().append(text);
    return true;
  }

  template <typename Integer>
  bool integer(Integer value) {
    std::array<char, 24> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return scalar(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
  }

  const int baseLevel_;
  const bool shielded_;
  std::string result_;
  std::vector<Frame> frames_;
  bool tooDeep_ = false;
};

bool isSpaces(std::string_view text, std::size_t at, int level) {
  const std::size_t count = static_cast<std::size_t>(level) * 2;
  if (text.size() - at < count) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A lone surrogate's escape as appendJsonString writes it ("\udxxx", lower
// case, a high one not followed by a low one) at text[at]: answers its end, or 0.
std::size_t loneSurrogateEscapeEnd(std::string_view text, std::size_t at) {
  const auto escapeKind = [&](std::size_t from) -> char {  // 'h' high, 'l' low, 0 neither
    if (text.size() - from < 6 || text.compare(from, 3, "\\ud") != 0) return 0;
    const char third = text[from + 3];
    if (!isLowerHex(text[from + 4]) || !isLowerHex(text[from + 5])) return 0;
    if (third == '8' || third == '9' || third == 'a' || third == 'b') return 'h';
    if (third >= 'c' && third <= 'f') return 'l';
    return 0;
  };
  const char kind = escapeKind(at);
  if (kind == 0) return 0;
  if (kind == 'h' && escapeKind(at + 6) == 'l') return 0;  // a pair: written as its character
  return at + 6;
}

// A string token as appendJsonString writes it, starting at text[at]; answers
// its end, or 0 when it is not.
std::size_t fileStringEnd(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '"') return 0;
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      const std::uint64_t word = eightBytesAt(text, i);
      if (!((word & kHighBits) | hasByteBelow(word, 0x20) | hasByte(word, '"') | hasByte(word, '\\'))) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    if (c < 0x20) return 0;
    if (c < 0x80 && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(text, i);
      if (length == 0) return 0;
      i += length;
      continue;
    }
    if (i + 1 >= text.size()) return 0;
    switch (text[i + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': i += 2; continue;
      case 'u': break;
      default: return 0;  // "\/" and the like: not written
    }
    if (const std::size_t loneEnd = loneSurrogateEscapeEnd(text, i)) {
      i = loneEnd;
      continue;
    }
    // Only the other control characters are written as \u00xx, in lower case.
    if (text.size() - i < 6 || text[i + 2] != '0' || text[i + 3] != '0') return 0;
    const char high = text[i + 4];
    const char low = text[i + 5];
    const bool lowHex = isLowerHex(low);
    if ((high != '0' && high != '1') || !lowHex) return 0;
    const int code = (high - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10);
    if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return 0;
    i += 6;
  }
  return 0;
}

// A number token as appendJsonText writes it; answers its end, or 0.
std::size_t fileNumberEnd(std::string_view text, std::size_t at) {
  std::size_t end = at;
  bool plainInteger = true;
  while (end < text.size()) {
    const char c = text[end];
    if (c >= '0' && c <= '9') {
      ++end;
    } else if (c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      if (c != '-' || end != at) plainInteger = false;
      ++end;
    } else {
      break;
    }
  }
  const std::string_view token = text.substr(at, end - at);
  const std::size_t digits = token.size() - (token.starts_with('-') ? 1 : 0);
  // The common case: an integer that surely fits in 64 bits, no leading zero, not "-0".
  if (plainInteger && digits >= 1 && digits <= 18) {
    const char lead = token[token.size() - digits];
    if (lead != '0' || (digits == 1 && token.size() == 1)) return end;
    return 0;
  }
  // Anything else is read as the parser reads it and written again.
  const Json number = Json::parse(token, nullptr, /*allow_exceptions=*/false);
  if (!number.is_number()) return 0;
  std::string written;
  appendJsonText(written, number, 0);
  return written == token ? end : 0;
}

bool matchesAt(std::string_view text, std::size_t at, std::string_view expected) {
  return text.substr(at, expected.size()) == expected;
}

}  // namespace

Json parsedValue(const StoredValue& value) { return parseAcceptingLoneSurrogates(value.fileText); }

StoredValue storedValueOf(const Json& value) {
  StoredValue stored;
  appendJsonText(stored.fileText, value, kMemberLevel);
  releaseSpare(stored.fileText);
  return stored;
}

namespace {

StoredText storedValueOfText(std::string_view text, bool shielded) {
  FileTextWriter writer(kMemberLevel, shielded);
  if (Json::sax_parse(text, &writer)) {
    StoredText stored{TextFault::none, {std::move(writer.result())}};
    releaseSpare(stored.value.fileText);
    return stored;
  }
  // Said as the tree's parse then depth check would: text that is not JSON
  // first, however deep.
  if (writer.tooDeep() && Json::accept(text)) return {TextFault::tooDeep, {}};
  return {TextFault::notJson, {}};
}

}  // namespace

StoredText storedValueOfText(std::string_view text) {
  // The parser takes a NUL byte for the end of the text.
  if (text.find('\0') != std::string_view::npos) return {TextFault::notJson, {}};
  StoredText stored = storedValueOfText(text, /*shielded=*/false);
  if (stored.fault != TextFault::notJson) return stored;
  // Lone surrogate escapes are rare: looked for only once the parser refused.
  if (const auto shielded = shieldLoneSurrogates(text)) return storedValueOfText(*shielded, /*shielded=*/true);
  return stored;
}

bool isFileText(std::string_view text, int level) {
  struct Open {
    bool isObject;
    int level;
    std::string lastName;  // objects: the previous member's name, decoded
  };
  std::vector<Open> open;
  std::size_t at = 0;
  int valueLevel = level;
  for (;;) {
    // A value at `valueLevel` starts at `at`.
    if (at >= text.size()) return false;
    const char c = text[at];
    bool startedContainer = false;
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      if (at + 1 < text.size() && text[at + 1] == close) {
        at += 2;
      } else {
        if (!matchesAt(text, at + 1, "\n") || !isSpaces(text, at + 2, valueLevel + 1)) return false;
        open.push_back({c == '{', valueLevel, {}});
        at += 2 + static_cast<std::size_t>(valueLevel + 1) * 2;
        startedContainer = true;
      }
    } else if (c == '"') {
      at = fileStringEnd(text, at);
      if (at == 0) return false;
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (!matchesAt(text, at, literal)) return false;
      at += literal.size();
    } else {
      at = fileNumberEnd(text, at);
      if (at == 0) return false;
    }

    // After a value: the next member or element, or the ends of containers.
    bool next = startedContainer;
    while (!next) {
      if (open.empty()) return at == text.size();
      Open& top = open.back();
      if (matchesAt(text, at, ",\n") && isSpaces(text, at + 2, top.level + 1)) {
        at += 2 + static_cast<std::size_t>(top.level + 1) * 2;
        next = true;
      } else if (matchesAt(text, at, "\n") && isSpaces(text, at + 1, top.level) &&
                 matchesAt(text, at + 1 + static_cast<std::size_t>(top.level) * 2, top.isObject ? "}" : "]")) {
        at += 2 + static_cast<std::size_t>(top.level) * 2;
        open.pop_back();
      } else {
        return false;
      }
    }
    Open& top = open.back();
    valueLevel = top.level + 1;
    if (top.isObject) {
      const std::size_t nameEnd = fileStringEnd(text, at);
      if (nameEnd == 0) return false;
      std::string name = decodedString(text.substr(at, nameEnd - at));
      // Strictly increasing: a repeated member is not written twice.
      const bool firstMember = startedContainer;
      if (!firstMember && !(top.lastName < name)) return false;
      top.lastName = std::move(name);
      if (!matchesAt(text, nameEnd, ": ")) return false;
      at = nameEnd + 2;
    }
  }
}

std::optional<StoredValue> storedValueOfFileText(std::string_view text) {
  if (isFileText(text, kMemberLevel)) return StoredValue{std::string(text)};
  // The parser would skip a byte-order mark: inside the file it is damage.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
  const Json value = parseAcceptingLoneSurrogates(text);
  if (value.is_discarded()) return std::nullopt;
  return storedValueOf(value);
}

}  // namespace quorvale::store
