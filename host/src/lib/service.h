#pragma once
// What every host service hands to the call bridge: a name and a table of
// operations. An operation runs on a worker thread of the pool, receives the
// page's JSON arguments and returns a JSON answer; it fails by throwing
// OperationError, whose kind and text the page receives as the rejection
// (`lib/rejection.h`).

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvale {

using Json = nlohmann::json;

// What kind of failure an operation met, a closed set the page decides on
// (only `transport` means "try again later"); chosen where the error is made.
enum class ErrorKind {
  transport,    // no reply: not sent, connection or name lookup failed, broke off, time limit
  cancelled,    // stopped by the page
  refused,      // outside the permission set or a service's scope
  argument,     // a missing, mistyped or unusable argument, or a malformed call
  store,        // a data file could not be read or written, or a value was refused
  unavailable,  // the service cannot serve now (no keyring, the run is ending)
  system,       // the desktop or the operating system failed the operation
  internal,     // a failure the host did not foresee
};

// The kind's name on the wire: "transport", "cancelled"…
std::string_view kindName(ErrorKind kind);

struct OperationError : std::runtime_error {
  OperationError(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind(kind) {}
  ErrorKind kind;
};

using Operation = std::function<Json(const Json& args)>;

// An operation whose answer is already JSON text: large stored values are
// written straight from where they are kept instead of being copied into an
// answer value first. The text must be valid compact JSON.
using TextOperation = std::function<std::string(const Json& args)>;

// What a deferred operation hands back: its answer or its failure.
using Outcome = std::variant<Json, OperationError>;
using AnswerSink = std::function<void(Outcome)>;

// An operation that waits on something outside the host (the network) without
// holding a worker: it starts the work and returns; `answer` is called once,
// later, from any thread. It may also throw OperationError before returning.
using DeferredOperation = std::function<void(const Json& args, AnswerSink answer)>;

struct Service {
  std::string name;                               // "store", "http", "opener", "credentials", "app"
  std::map<std::string, Operation> operations;    // by operation name
  std::function<void()> atExit;                   // exit work, run once on the main thread after the loop ends
  std::vector<std::string> documentStartScripts;  // injected in every page before its own scripts
  std::map<std::string, DeferredOperation> deferredOperations;  // by operation name, beside `operations`
  std::map<std::string, TextOperation> textOperations;          // by operation name, beside `operations`
};

// Where the services keep their files and who the page is.
struct ServiceContext {
  std::filesystem::path programDataDir;  // config.json, data.json
  std::filesystem::path localDataDir;    // web view profile, .cookies
  std::string pageOrigin;                // e.g. "quorvale://app"
  std::string applicationId;             // "fr.altrevia.quorvale"
};

}  // namespace quorvale
