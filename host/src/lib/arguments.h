#pragma once
// Readers of an operation's arguments. Every service refuses a missing or
// mistyped argument in the same words, naming the argument:
// "Argument manquant : « N »." and "Argument « N » : <ce qui est attendu>.".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/service.h"

namespace quorvale {

// Refuses argument `name`: "Argument « name » : expected.".
[[noreturn]] void refuseArgument(std::string_view name, std::string_view expected);

// The argument, whatever its type (null included); refused when absent.
const Json& argument(const Json& args, const char* name);

// The argument, or nullptr when it is absent or null.
const Json* optionalArgument(const Json& args, const char* name);

const std::string& textArgument(const Json& args, const char* name);

// Absent or null: nothing; otherwise a text.
std::optional<std::string> optionalTextArgument(const Json& args, const char* name);

// A handle the service gave out: a whole number, not negative. `expected` names
// it in the refusal ("numéro de requête attendu").
std::uint64_t handleArgument(const Json& args, const char* name, std::string_view expected);

}  // namespace quorvale
