#pragma once
// Reading parts of a large stored value from its file text, without a tree
// or a copy of the value: the value with some members left out, and those
// members on their own. The page reads a museum's cache this way at start-up
// (the records first, their objects once the overview is drawn).

#include <string>
#include <string_view>
#include <vector>

namespace quorvale::store {

// Steps from a value into its nested arrays and objects: a member name, or "*"
// for every element of an array or every member of an object.
using PathPattern = std::vector<std::string>;

inline constexpr const char* anyStep = "*";

// `fileText` is a stored value's file text (json_text.h): its strings are
// already escaped as a compact JSON writer escapes them, and its members are
// unique and in order, so the answers are made of its tokens as they are.

// The compact JSON text of the value with every member the pattern reaches
// left out (the pattern's last step names that member). Members and elements
// are in the value's own order; a step that meets a value of another shape
// reaches nothing. An empty pattern leaves nothing out.
std::string jsonTextWithout(std::string_view fileText, const PathPattern& pattern);

// The compact JSON text of the list of what the pattern reaches, in the
// value's order: one [steps, member] pair each, `steps` giving the array index
// or member name taken at each "*" step.
std::string matchesJsonText(std::string_view fileText, const PathPattern& pattern);

}  // namespace quorvale::store
