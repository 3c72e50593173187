#pragma once
// Making a stored value's file text (json_text.h: a member's value at the
// level of the top object's members) from what the page sends and from what
// the file holds, building a tree only where it cannot be avoided.

#include <optional>
#include <string>
#include <string_view>

#include "store/store_contents.h"

namespace quorvale::store {

// From a value the caller has checked with fitsInStoreFile.
StoredValue storedValueOf(const Json& value);

enum class TextFault {
  none,
  notJson,
  tooDeep,  // valid JSON, but deeper than a store file may be (fitsInStoreFile)
};

struct StoredText {
  TextFault fault = TextFault::none;
  StoredValue value;  // meaningful when fault is none
};

// From a value's JSON text (the page's, compact), written as it is read:
// no tree of the whole value is built.
StoredText storedValueOfText(std::string_view text);

// Whether `text` (a value without surrounding space) is exactly what
// appendJsonText writes for it at `level`: the layout, bytewise order of
// unique members, minimal string escapes, numbers in their written form.
bool isFileText(std::string_view text, int level);

// From a member's value as a file holds it: kept as it is when it already is
// the file text (which is valid JSON), otherwise that member alone is parsed
// and written. Nothing when it is not JSON.
std::optional<StoredValue> storedValueOfFileText(std::string_view text);

}  // namespace quorvale::store
