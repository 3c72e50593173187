/*
 * Reads one named member of a call's JSON arguments and turns a missing or mistyped one into an
 * OperationError of kind argument. The typed readers go through argument() or optionalArgument()
 * first, so absence is settled before the type is checked.
 */
#include "lib/arguments.h"

namespace quorvale {

void refuseArgument(std::string_view name, std::string_view expected) {
  throw OperationError(ErrorKind::argument, "Argument « " + std::string(name) + " » : " + std::string(expected) + ".");
}

const Json& argument(const Json& args, const char* name) {
  if (!args.is_object() || !args.contains(name)) {
    throw OperationError(ErrorKind::argument, std::string("Argument manquant : « ") + name + " ».");
  }
  return args.at(name);
}

const Json* optionalArgument(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(name);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

const std::string& textArgument(const Json& args, const char* name) {
  const Json& value = argument(args, name);
  if (!value.is_string()) refuseArgument(name, "texte attendu");
  // The reference points into `args`, so it holds only while that JSON value lives unchanged.
  return value.get_ref<const std::string&>();
}

std::optional<std::string> optionalTextArgument(const Json& args, const char* name) {
  const Json* value = optionalArgument(args, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) refuseArgument(name, "texte attendu");
  return value->get<std::string>();
}

std::uint64_t handleArgument(const Json& args, const char* name, std::string_view expected) {
  const Json& value = argument(args, name);
  // A parsed whole number without a sign returns here; -1 and 5.0 both end in the refusal below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A number built in C++ from a signed type is "integer", not "unsigned".
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  refuseArgument(name, expected);
}

}  // namespace quorvale
