#pragma once
// Reading parts of a large stored value without copying it: the value with
// some members left out, and those members on their own. The page reads a
// museum's cache this way at start-up (the records first, their objects once
// the overview is drawn).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvale::store {

using Json = nlohmann::json;

// Steps from a value into its nested arrays and objects: a member name, or "*"
// for every element of an array or every member of an object.
using PathPattern = std::vector<std::string>;

inline constexpr const char* anyStep = "*";

// The compact JSON text of `value` with every member the pattern reaches left
// out (the pattern's last step names that member). Members and elements are in
// the value's own order; a step that meets a value of another shape reaches nothing.
std::string jsonTextWithout(const Json& value, const PathPattern& pattern);

// The compact JSON text of the list of what the pattern reaches, in the
// value's order: one [steps, member] pair each, `steps` giving the array index
// or member name taken at each "*" step.
std::string matchesJsonText(const Json& value, const PathPattern& pattern);

}  // namespace quorvale::store
