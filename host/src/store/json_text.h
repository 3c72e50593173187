#pragma once
// The store file's text: pretty-printed JSON with two spaces per level,
// object members sorted bytewise, strings escaped minimally (only the
// quotation mark, the backslash and control characters), integers as
// integers, other numbers in their shortest round-trip decimal form, no
// trailing line break.

#include <string>
#include <string_view>

#include "store/store_contents.h"

namespace quorvale::store {

// The nesting level of the top object's members: a stored value's file text
// is written at this level.
inline constexpr int kMemberLevel = 1;

std::string formatStoreText(const StoreContents& contents);

// One value at the given nesting level (used for the members' values).
void appendJsonText(std::string& out, const Json& value, int level);

// A string token: quotation mark, backslash and control characters escaped,
// a lone surrogate written as its escape (lib/lone_surrogates.h), other
// bytes that are not UTF-8 replaced by U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// The shortest decimal text that reads back as `value`, laid out as the
// page's own number-to-text conversion does ("0.1", "1e-7", "1.5e+300").
std::string formatDouble(double value);

}  // namespace quorvale::store
