#pragma once
// Putting new values deep inside a stored value's file text without a tree
// of the whole: a few records of a museum's cache are rewritten this way
// rather than the whole cache sent again.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/store_contents.h"

namespace quorvale::store {

// One step into a value: an array's element by index, an object's member by name.
using SpliceStep = std::variant<std::size_t, std::string>;

struct ValueChange {
  std::vector<SpliceStep> path;  // never empty
  Json value;
};

enum class SpliceFault {
  none,
  noSuchPath,   // a path leads past an array's end, to a missing member or into a scalar
  nestedPaths,  // one path leads into the value another replaces, or two are the same
  tooDeep,      // the file would nest deeper than a store file may
};

struct SplicedText {
  SpliceFault fault = SpliceFault::none;
  std::string text;  // meaningful when fault is none
};

// `text` is a member's value as the file holds it (json_text.h, at
// kMemberLevel). Answers that text with each change's value written in
// place of the one at its path, in the file's layout: the same text as the
// whole value changed and written again. One pass over the text.
SplicedText splicedFileText(std::string_view text, const std::vector<ValueChange>& changes);

}  // namespace quorvale::store
