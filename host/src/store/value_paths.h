#pragma once
// Reading parts of a large stored value from its file text, without a tree
// or a copy of the value: the value with some members left out, and those
// members on their own. The page reads a museum's cache this way at start-up
// (the records first, their bulky members once the overview is drawn).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvale::store {

inline constexpr const char* anyStep = "*";

// One step from a value into its nested arrays and objects.
struct PathStep {
  enum class Kind {
    any,    // every element of an array, every member of an object
    name,   // the member of that name
    names,  // the members of those names (taken literally: "*" is a name)
  };
  Kind kind;
  // The one name of a name step, the names of a names step; none for any.
  std::vector<std::string> names;

  // A step written as one string: "*" for any, else a member name.
  PathStep(std::string step) : kind(Kind::name) {
    if (step == anyStep) {
      kind = Kind::any;
    } else {
      names.push_back(std::move(step));
    }
  }
  PathStep(const char* step) : PathStep(std::string(step)) {}
  PathStep(Kind stepKind, std::vector<std::string> stepNames) : kind(stepKind), names(std::move(stepNames)) {}
};

// A step taking the members of any of these names.
inline PathStep namesStep(std::vector<std::string> names) { return {PathStep::Kind::names, std::move(names)}; }

using PathPattern = std::vector<PathStep>;

// `fileText` is a stored value's file text (json_text.h): its strings are
// already escaped as a compact JSON writer escapes them, and its members are
// unique and in order, so the answers are made of its tokens as they are.
// A name or names step that meets an array, or any step that meets a value of
// another shape, reaches nothing.

// The compact JSON text of the value with every member the pattern reaches
// left out (the pattern's last step names those members). Members and
// elements are in the value's own order. An empty pattern leaves nothing out.
std::string jsonTextWithout(std::string_view fileText, const PathPattern& pattern);

// The compact JSON text of the list of what the pattern reaches, in the
// value's order: one [steps, member] pair each, `steps` giving the array index
// or member name taken at each any step and the member name taken at each
// names step (a name step adds nothing).
std::string matchesJsonText(std::string_view fileText, const PathPattern& pattern);

}  // namespace quorvale::store
