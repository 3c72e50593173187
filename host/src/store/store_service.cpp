#include "store/store_service.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/arguments.h"
#include "store/json_text.h"
#include "store/store_name.h"
#include "store/store_registry.h"
#include "store/value_paths.h"

namespace quorvale {
namespace {

using store::Rid;
using store::StoreRegistry;

// {path: [index or name, …], value}, … : what set_at puts where.
std::vector<store::ValueChange> changesArgument(const Json& args) {
  const Json& changes = argument(args, "changes");
  if (!changes.is_array()) throw OperationError(ErrorKind::argument, "Argument « changes » : liste attendue.");
  std::vector<store::ValueChange> read;
  read.reserve(changes.size());
  for (const Json& change : changes) {
    if (!change.is_object() || !change.contains("path") || !change.contains("value") || !change.at("path").is_array() ||
        change.at("path").empty()) {
      throw OperationError(ErrorKind::argument,
                           "Argument « changes » : chaque modification a un chemin non vide et une valeur.");
    }
    store::ValueChange made;
    for (const Json& step : change.at("path")) {
      if (step.is_number_unsigned() || (step.is_number_integer() && step.get<std::int64_t>() >= 0)) {
        made.path.emplace_back(step.get<std::size_t>());
      } else if (step.is_string()) {
        made.path.emplace_back(step.get<std::string>());
      } else {
        throw OperationError(ErrorKind::argument,
                             "Argument « changes » : un pas de chemin est un indice ou un nom de membre.");
      }
    }
    made.value = change.at("value");
    read.push_back(std::move(made));
  }
  return read;
}

Rid ridArgument(const Json& args) { return handleArgument(args, "rid", "numéro de fichier de données attendu"); }

// Answers made of the keys' and values' texts, not of trees: a lone surrogate
// goes back to the page as the escape it came as.
template <typename AppendEntry>
std::string listText(const store::StoreContents& contents, AppendEntry appendEntry) {
  std::string text = "[";
  for (const auto& [key, value] : contents) {
    if (text.size() > 1) text.push_back(',');
    appendEntry(text, key, value ? std::string_view(value->fileText) : std::string_view("null"));
  }
  text.push_back(']');
  return text;
}

// A non-empty list of steps: a member name, "*" for every element or member,
// or a non-empty list of the member names the step takes.
store::PathPattern patternArgument(const Json& args, const char* name) {
  const Json& value = argument(args, name);
  const auto refused = [name] {
    return OperationError(ErrorKind::argument, std::string("Argument « ") + name + " » : liste de noms attendue.");
  };
  if (!value.is_array() || value.empty()) throw refused();
  store::PathPattern pattern;
  pattern.reserve(value.size());
  for (const Json& step : value) {
    if (step.is_string()) {
      pattern.emplace_back(step.get_ref<const std::string&>());
      continue;
    }
    if (!step.is_array() || step.empty()) throw refused();
    std::vector<std::string> names;
    names.reserve(step.size());
    for (const Json& member : step) {
      if (!member.is_string()) throw refused();
      names.push_back(member.get_ref<const std::string&>());
    }
    pattern.push_back(store::namesStep(std::move(names)));
  }
  return pattern;
}

}  // namespace

Service makeStoreService(const ServiceContext& context) { return makeStoreService(context, {}); }

Service makeStoreService(const ServiceContext& context, store::StoreOptions options) {
  auto registry = std::make_shared<StoreRegistry>(std::move(options));
  const std::filesystem::path folder = context.programDataDir;
  auto resolve = [folder](const Json& args) { return store::resolveStoreFile(folder, textArgument(args, "path")); };

  Service service;
  service.name = "store";
  auto& ops = service.operations;
  ops["load"] = [registry, resolve](const Json& args) -> Json { return registry->load(resolve(args)); };
  ops["get_store"] = [registry, resolve](const Json& args) -> Json {
    auto rid = registry->find(resolve(args));
    return rid ? Json(*rid) : Json(nullptr);
  };
  // Answered from the value's file text, without a tree: no copy of a
  // museum's cache. With `without`, the members that pattern reaches are left
  // out of the answer.
  service.textOperations["get"] = [registry](const Json& args) -> std::string {
    const Rid rid = ridArgument(args);
    const std::string& key = textArgument(args, "key");
    const auto pattern = optionalArgument(args, "without") ? patternArgument(args, "without") : store::PathPattern{};
    auto value = registry->get(rid, key);
    if (!value) return "[null,false]";
    return "[" + store::jsonTextWithout(value->fileText, pattern) + ",true]";
  };
  // What `pattern` reaches in the value, as [[steps, member], …]; [] for an absent key.
  service.textOperations["get_matches"] = [registry](const Json& args) -> std::string {
    const Rid rid = ridArgument(args);
    const std::string& key = textArgument(args, "key");
    const auto pattern = patternArgument(args, "pattern");
    auto value = registry->get(rid, key);
    return value ? store::matchesJsonText(value->fileText, pattern) : "[]";
  };
  ops["set"] = [registry](const Json& args) -> Json {
    // The argument is const: the registry checks it, then makes one copy before any lock.
    registry->set(ridArgument(args), textArgument(args, "key"), argument(args, "value"));
    return nullptr;
  };
  // The value as its JSON text, possibly in parts: {rid, key, text, part = 0, last = true}.
  ops["set_text"] = [registry](const Json& args) -> Json {
    std::uint64_t part = 0;
    if (args.contains("part")) {
      const Json& value = args.at("part");
      if (value.is_number_unsigned()) {
        part = value.get<std::uint64_t>();
      } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        part = static_cast<std::uint64_t>(value.get<std::int64_t>());
      } else {
        throw OperationError(ErrorKind::argument, "Argument « part » : nombre entier positif attendu.");
      }
    }
    store::TextPart end = store::TextPart::last;
    if (args.contains("last")) {
      const Json& value = args.at("last");
      if (!value.is_boolean()) throw OperationError(ErrorKind::argument, "Argument « last » : booléen attendu.");
      if (!value.get<bool>()) end = store::TextPart::more;
    }
    registry->setText(ridArgument(args), textArgument(args, "key"), part, textArgument(args, "text"), end);
    return nullptr;
  };
  // Values deep inside a key's value, the rest kept: {rid, key, changes: [{path, value}, …]}.
  ops["set_at"] = [registry](const Json& args) -> Json {
    registry->setAt(ridArgument(args), textArgument(args, "key"), changesArgument(args));
    return nullptr;
  };
  ops["has"] = [registry](const Json& args) -> Json {
    return registry->has(ridArgument(args), textArgument(args, "key"));
  };
  ops["delete"] = [registry](const Json& args) -> Json {
    return registry->remove(ridArgument(args), textArgument(args, "key"));
  };
  // Without initial values given at open, a reset empties the store as clear does.
  for (const char* name : {"clear", "reset"}) {
    ops[name] = [registry](const Json& args) -> Json {
      registry->clear(ridArgument(args));
      return nullptr;
    };
  }
  service.textOperations["keys"] = [registry](const Json& args) -> std::string {
    return listText(registry->entries(ridArgument(args)), [](std::string& text, const std::string& key,
                                                             std::string_view) { store::appendJsonString(text, key); });
  };
  service.textOperations["values"] = [registry](const Json& args) -> std::string {
    return listText(registry->entries(ridArgument(args)),
                    [](std::string& text, const std::string&, std::string_view value) { text.append(value); });
  };
  service.textOperations["entries"] = [registry](const Json& args) -> std::string {
    return listText(registry->entries(ridArgument(args)),
                    [](std::string& text, const std::string& key, std::string_view value) {
                      text.push_back('[');
                      store::appendJsonString(text, key);
                      text.push_back(',');
                      text.append(value);
                      text.push_back(']');
                    });
  };
  ops["length"] = [registry](const Json& args) -> Json { return registry->entries(ridArgument(args)).size(); };
  ops["reload"] = [registry](const Json& args) -> Json {
    registry->reload(ridArgument(args));
    return nullptr;
  };
  ops["save"] = [registry](const Json& args) -> Json {
    registry->save(ridArgument(args));
    return nullptr;
  };
  service.atExit = [registry] { registry->saveAllQuietly(); };
  return service;
}

}  // namespace quorvale
