#include "lib/dispatcher.h"

#include <memory>

namespace quorvale {

Dispatcher::Dispatcher(const std::vector<Service>& services, PermissionSet permissions, WorkerPool& pool)
    : permissions_(std::move(permissions)), pool_(pool) {
  for (const auto& service : services) {
    for (const auto& [name, operation] : service.operations) {
      operations_.emplace(commandName(service.name, name), operation);
    }
  }
}

void Dispatcher::dispatch(std::string window, std::string message, Completion done) const {
  auto shared = std::make_shared<Completion>(std::move(done));
  const bool queued = pool_.submit(
      [this, window = std::move(window), message = std::move(message), shared] { (*shared)(call(window, message)); });
  if (!queued) (*shared)({false, "L’hôte n’accepte plus d’appel : le programme se termine."});
}

namespace {

std::string textMember(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) {
    throw OperationError(std::string("Appel invalide : le champ « ") + key + " » manque ou n’est pas un texte.");
  }
  return it->get<std::string>();
}

}  // namespace

CallOutcome Dispatcher::call(std::string_view window, std::string_view text) const {
  try {
    Json message = Json::parse(text);
    if (!message.is_object()) throw OperationError("Appel invalide : le message n’est pas un objet JSON.");
    const auto command = commandName(textMember(message, "service"), textMember(message, "operation"));
    if (!isGranted(permissions_, window, command)) return {false, refusalText(command)};
    auto operation = operations_.find(command);
    if (operation == operations_.end()) {
      return {false, "Opération indisponible : " + command};
    }
    Json args = Json::object();
    if (auto it = message.find("args"); it != message.end() && !it->is_null()) args = std::move(*it);
    Json answer = operation->second(args);
    // Texts that are not valid UTF-8 must not make the whole answer fail.
    return {true, answer.dump(-1, ' ', false, Json::error_handler_t::replace)};
  } catch (const Json::parse_error& e) {
    return {false, std::string("Appel invalide : ") + e.what()};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "Erreur inconnue de l’hôte."};
  }
}

}  // namespace quorvale
