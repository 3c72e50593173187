#pragma once
// The store file's text: pretty-printed JSON with two spaces per level,
// object members sorted bytewise, strings escaped minimally (only the
// quotation mark, the backslash and control characters), integers as
// integers, other numbers in their shortest round-trip decimal form, no
// trailing line break.

#include <string>

#include "store/store_contents.h"

namespace quorvale::store {

std::string formatStoreText(const StoreContents& contents);

// One value at the given nesting level (used for the members' values).
void appendJsonText(std::string& out, const Json& value, int level);

// The shortest decimal text that reads back as `value`, laid out as the
// page's own number-to-text conversion does ("0.1", "1e-7", "1.5e+300").
std::string formatDouble(double value);

}  // namespace quorvale::store
