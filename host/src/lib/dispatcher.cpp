/*
 * Turns a JSON call message into the outcome of one operation. The constructor flattens the
 * services into one map, which the const methods then only read, so workers can share it without a
 * lock. dispatch() queues run() on the pool, while call() uses it on the current thread. run()
 * parses the message, checks the permission, finds the operation and hands the outcome to the
 * completion.
 */
#include "lib/dispatcher.h"

#include <future>
#include <memory>

#include "lib/lone_surrogates.h"

namespace quorvale {

Dispatcher::Dispatcher(const std::vector<Service>& services, PermissionSet permissions, WorkerPool& pool)
    : permissions_(std::move(permissions)), pool_(pool) {
  for (const auto& service : services) {
    for (const auto& [name, operation] : service.operations) {
      // emplace keeps the entry already present, so when two operations share a command name the
      // first one registered stays.
      operations_.emplace(commandName(service.name, name), operation);
    }
    for (const auto& [name, operation] : service.deferredOperations) {
      operations_.emplace(commandName(service.name, name), operation);
    }
    for (const auto& [name, operation] : service.textOperations) {
      operations_.emplace(commandName(service.name, name), operation);
    }
  }
}

void Dispatcher::dispatch(std::string window, std::string message, Completion done) const {
  // Shared between the queued task and the refusal below, which still needs the completion after
  // the task has been given to submit(). The task also holds `this`, so the dispatcher must
  // outlive the queued work.
  auto shared = std::make_shared<Completion>(std::move(done));
  const bool queued = pool_.submit(
      [this, window = std::move(window), message = std::move(message), shared] { run(window, message, *shared); });
  if (!queued) (*shared)({false, "L’hôte n’accepte plus d’appel : le programme se termine.", ErrorKind::unavailable});
}

namespace {

std::string textMember(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) {
    throw OperationError(ErrorKind::argument,
                         std::string("Appel invalide : le champ « ") + key + " » manque ou n’est pas un texte.");
  }
  return it->get<std::string>();
}

// Lone surrogate escapes are accepted in the store's calls only, which keep
// them and give them back as they came; the other services refuse the call.
Json parsedMessage(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    const auto shielded = shieldLoneSurrogates(text);
    if (!shielded) throw;
    // A second failure yields a discarded value instead of an exception, which leaves the first
    // parse error as the one to rethrow.
    Json message = Json::parse(*shielded, nullptr, /*allow_exceptions=*/false);
    const auto service = message.is_object() ? message.find("service") : message.end();
    // Rethrows the error of the first parse, whose position refers to the message as it was sent,
    // not to its shielded form.
    if (message.is_discarded() || service == message.end() || *service != "store") throw;
    unshieldValue(message);
    return message;
  }
}

// Texts that are not valid UTF-8 must not make the whole answer fail.
std::string answerText(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

CallOutcome Dispatcher::call(std::string_view window, std::string_view text) const {
  std::promise<CallOutcome> outcome;
  auto answered = outcome.get_future();
  run(window, text, [&outcome](CallOutcome result) { outcome.set_value(std::move(result)); });
  // Blocks until the completion has run, so the calling thread must not be one that a deferred
  // operation needs in order to answer.
  return answered.get();
}

void Dispatcher::run(std::string_view window, std::string_view text, const Completion& done) const {
  CallOutcome outcome;
  try {
    Json message = parsedMessage(text);
    if (!message.is_object())
      throw OperationError(ErrorKind::argument, "Appel invalide : le message n’est pas un objet JSON.");
    const auto command = commandName(textMember(message, "service"), textMember(message, "operation"));
    auto operation = operations_.find(command);
    // Permission is tested before existence: a command that is not granted gets the refusal text
    // whether or not it is registered.
    if (!isGranted(permissions_, window, command)) {
      outcome = {false, refusalText(command), ErrorKind::refused};
    } else if (operation == operations_.end()) {
      outcome = {false, "Opération indisponible : " + command, ErrorKind::refused};
    } else {
      Json args = Json::object();
      // Missing or null arguments become an empty object; another type passes through for the
      // operation to judge.
      if (auto it = message.find("args"); it != message.end() && !it->is_null()) args = std::move(*it);
      // The callback copies `done`, since the answer may come after run() has returned. If the
      // operation throws while starting, the handlers below answer the call, so it must not both
      // answer and throw.
      if (const auto* deferred = std::get_if<DeferredOperation>(&operation->second)) {
        (*deferred)(args, [done](Outcome result) {
          if (const auto* failure = std::get_if<OperationError>(&result)) {
            return done({false, failure->what(), failure->kind});
          }
          done({true, answerText(std::get<Json>(result))});
        });
        return;  // answered by the operation
      }
      if (const auto* text = std::get_if<TextOperation>(&operation->second)) {
        // Sent as it stands, without dump(), so the operation must return finished JSON text.
        outcome = {true, (*text)(args)};
      } else {
        outcome = {true, answerText(std::get<Operation>(operation->second)(args))};
      }
    }
  } catch (const Json::parse_error& e) {
    outcome = {false, std::string("Appel invalide : ") + e.what(), ErrorKind::argument};
  } catch (const OperationError& e) {
    outcome = {false, e.what(), e.kind};
  } catch (const std::exception& e) {
    outcome = {false, e.what(), ErrorKind::internal};
  } catch (...) {
    outcome = {false, "Erreur inconnue de l’hôte.", ErrorKind::internal};
  }
  // Outside the try block, so an exception from this completion does not lead to a second answer.
  done(std::move(outcome));
}

}  // namespace quorvale
