#pragma once
// The in-memory image of one store file: key to JSON value. Values are
// immutable once stored and shared, so that a save or a get can take a
// consistent snapshot under the store's lock in time proportional to the
// number of keys, not to the size of the values, and do the heavy work
// (serialising, copying into an answer) after releasing it.

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvale::store {

using Json = nlohmann::json;
using SharedValue = std::shared_ptr<const Json>;
using StoreContents = std::map<std::string, SharedValue>;

}  // namespace quorvale::store
