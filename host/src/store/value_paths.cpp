#include "store/value_paths.h"

#include <cstddef>
#include <cstring>

#include "lib/large_buffer.h"
#include "store/json_scan.h"
#include "store/json_text.h"

namespace quorvale::store {
namespace {

// The value's text as a compact JSON writer gives it, every token as it is.
// A file text's layout is line breaks, indentation at the start of lines and
// the space after a member's name; strings hold no line break (it is
// escaped), so the text is taken a line at a time.
void appendCompact(std::string& out, std::string_view value) {
  std::size_t at = 0;
  while (at < value.size()) {
    const void* found = std::memchr(value.data() + at, '\n', value.size() - at);
    const std::size_t lineEnd =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - value.data()) : value.size();
    std::size_t from = at;
    while (from < lineEnd && value[from] == ' ') ++from;
    if (from < lineEnd && value[from] == '"') {
      const std::size_t stringStop = stringEnd(value, from);
      if (stringStop + 1 < lineEnd && value[stringStop] == ':' && value[stringStop + 1] == ' ') {
        out.append(value.substr(from, stringStop + 1 - from));
        from = stringStop + 2;
      }
    }
    out.append(value.substr(from, lineEnd - from));
    at = lineEnd + 1;
  }
}

bool stepTakes(const PathStep& step, std::string_view nameToken) {
  if (step.kind == PathStep::Kind::any) return true;
  for (const std::string& name : step.names) {
    if (stringTokenIs(nameToken, name)) return true;
  }
  return false;
}

// The end of the value at text[at], written at `level`. An array or object
// of a file text ends on the first line indented as its level and closed by
// its bracket (the lines inside are indented deeper, and no string holds a
// line break): the search goes from line break to line break, across a
// thumbnail at once.
std::size_t fileValueEnd(std::string_view text, std::size_t at, std::size_t level) {
  const char open = text[at];
  if (open != '[' && open != '{') return valueEnd(text, at);
  const char close = open == '[' ? ']' : '}';
  if (at + 1 < text.size() && text[at + 1] == close) return at + 2;
  const std::size_t indent = level * 2;
  for (std::size_t from = at + 1; from < text.size();) {
    const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
    if (!found) break;
    const std::size_t lineStart = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    if (lineStart + indent < text.size() && text[lineStart + indent] == close &&
        text.substr(lineStart, indent).find_first_not_of(' ') == std::string_view::npos) {
      return lineStart + indent + 1;
    }
    from = lineStart;
  }
  return valueEnd(text, at);  // not laid out as a file text: found the long way
}

// The values the walk meets at pattern step `step` are nested that deep in
// the stored value, which is written at the members' level.
std::size_t valueLevel(std::size_t step) { return static_cast<std::size_t>(kMemberLevel) + step; }

// Copies the value at text[at], written at `level`, and answers its end.
std::size_t appendValue(std::string& out, std::string_view text, std::size_t at, std::size_t level) {
  const std::size_t end = fileValueEnd(text, at, level);
  appendCompact(out, text.substr(at, end - at));
  return end;
}

// Writes the value at text[at] without what the pattern reaches from `level`
// on, and answers its end. The recursion goes no deeper than the value,
// which a store file bounds.
std::size_t appendWithout(std::string& out, std::string_view text, std::size_t at, const PathPattern& pattern,
                          std::size_t level) {
  const PathStep& step = pattern[level];
  const bool last = level + 1 == pattern.size();
  if (text[at] == '[' && step.kind == PathStep::Kind::any && !last) {
    out += '[';
    bool first = true;
    const std::size_t end = walkElements(text, at, [&](std::size_t element) {
      if (!first) out += ',';
      first = false;
      return appendWithout(out, text, element, pattern, level + 1);
    });
    out += ']';
    return end;
  }
  if (text[at] != '{') return appendValue(out, text, at, valueLevel(level));
  out += '{';
  bool first = true;
  const std::size_t end = walkMembers(text, at, [&](std::string_view name, std::size_t member) {
    const bool taken = stepTakes(step, name);
    if (last && taken) return fileValueEnd(text, member, valueLevel(level + 1));
    if (!first) out += ',';
    first = false;
    out += name;
    out += ':';
    return !last && taken ? appendWithout(out, text, member, pattern, level + 1)
                          : appendValue(out, text, member, valueLevel(level + 1));
  });
  out += '}';
  return end;
}

// Writes what the pattern reaches from `level` on in the value at text[at];
// answers the value's end. `steps`: the tokens taken at the any and names
// steps so far (indexes, name tokens).
std::size_t appendMatches(std::string& out, bool& first, std::string_view text, std::size_t at,
                          const PathPattern& pattern, std::size_t level, std::vector<std::string>& steps) {
  if (level == pattern.size()) {
    if (!first) out += ',';
    first = false;
    out += "[[";
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) out += ',';
      out += steps[i];
    }
    out += "],";
    const std::size_t end = appendValue(out, text, at, valueLevel(level));
    out += ']';
    return end;
  }
  const PathStep& step = pattern[level];
  if (step.kind == PathStep::Kind::name) {
    if (text[at] != '{') return fileValueEnd(text, at, valueLevel(level));
    bool found = false;  // members are unique: the first is the one
    return walkMembers(text, at, [&](std::string_view name, std::size_t member) {
      if (found || !stepTakes(step, name)) return fileValueEnd(text, member, valueLevel(level + 1));
      found = true;
      return appendMatches(out, first, text, member, pattern, level + 1, steps);
    });
  }
  if (text[at] == '[' && step.kind == PathStep::Kind::any) {
    std::size_t index = 0;
    return walkElements(text, at, [&](std::size_t element) {
      steps.push_back(std::to_string(index++));
      const std::size_t end = appendMatches(out, first, text, element, pattern, level + 1, steps);
      steps.pop_back();
      return end;
    });
  }
  if (text[at] == '{') {
    return walkMembers(text, at, [&](std::string_view name, std::size_t member) {
      if (!stepTakes(step, name)) return fileValueEnd(text, member, valueLevel(level + 1));
      steps.emplace_back(name);
      const std::size_t end = appendMatches(out, first, text, member, pattern, level + 1, steps);
      steps.pop_back();
      return end;
    });
  }
  return fileValueEnd(text, at, valueLevel(level));
}

}  // namespace

std::string jsonTextWithout(std::string_view fileText, const PathPattern& pattern) {
  std::string out;
  if (fileText.empty()) return out;
  // Never more than the text: reserved once, no copy as it grows. Only the
  // pages written are taken from the system.
  reserveLarge(out, fileText.size());
  if (pattern.empty()) {
    appendCompact(out, fileText);
  } else {
    appendWithout(out, fileText, 0, pattern, 0);
  }
  return out;
}

std::string matchesJsonText(std::string_view fileText, const PathPattern& pattern) {
  std::string out;
  reserveLarge(out, fileText.size());
  out += '[';
  bool first = true;
  std::vector<std::string> steps;
  if (!fileText.empty()) appendMatches(out, first, fileText, 0, pattern, 0, steps);
  out += ']';
  return out;
}

}  // namespace quorvale::store
