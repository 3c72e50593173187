#pragma once
// The in-memory image of one store file: key to stored value. A value is kept
// as its text in the file, not as a tree: a museum's cache is some forty
// megabytes of text but ten times that as a tree. Values are immutable once
// stored and shared, so that a save or a get can take a consistent snapshot
// under the store's lock in time proportional to the number of keys, not to
// the size of the values, and do the heavy work (writing, copying into an
// answer) after releasing it.

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvale::store {

using Json = nlohmann::json;

// A member's value exactly as the store file writes it (json_text.h, at the
// level of the top object's members): the file is the keys and these texts.
struct StoredValue {
  std::string fileText;
};

using SharedValue = std::shared_ptr<const StoredValue>;
using StoreContents = std::map<std::string, SharedValue>;

// The value as a tree, for the small values that are read whole (settings).
Json parsedValue(const StoredValue& value);

}  // namespace quorvale::store
