/*
 * Serves two operations, "print" and "save_text", by passing them to the desk's dialogs. Both
 * closures share one state, so a single mutex keeps their dialogs apart. Failures reach the caller
 * as an OperationError, while a cancelled dialog is an ordinary answer: false for a print, null
 * for a save.
 */
#include "document/document_service.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "lib/arguments.h"
#include "store/atomic_write.h"

namespace quorvale {

namespace {

// One dialog at a time: a second call waits for the first to end.
struct DocumentState {
  DocumentDesk& desk;
  DocumentOptions options;
  std::mutex dialog;
};

// A variable set to an empty text counts as unset, so the dialog is still shown.
std::optional<std::filesystem::path> pathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// For a system error, gives the code's message alone: what() may add context such as the path,
// which saveText already names.
std::string failureReason(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return error.what();
}

Json print(DocumentState& state) {
  const std::lock_guard lock(state.dialog);
  try {
    return state.desk.printPage(state.options.printToFile) == PrintEnd::printed;
  } catch (const OperationError&) {
    // Rethrown as it is, so that its own kind and text survive instead of being wrapped as a
    // system error below.
    throw;
  } catch (const std::exception& e) {
    throw OperationError(ErrorKind::system, std::string("Impression impossible : ") + e.what());
  }
}

Json saveText(DocumentState& state, const Json& args) {
  const std::string name = safeFileName(textArgument(args, "suggestedName"));
  const std::string& text = textArgument(args, "text");
  std::optional<std::filesystem::path> path;
  {
    // Held for the dialog only: the write below runs unlocked, so a slow disk does not delay the
    // next dialog.
    const std::lock_guard lock(state.dialog);
    path = state.options.saveToFile ? state.options.saveToFile : state.desk.askSavePath(name);
  }
  if (!path) return nullptr;  // cancelled: nothing written, nothing to say
  try {
    store::writeFileAtomically(*path, text);
  } catch (const std::exception& e) {
    throw OperationError(ErrorKind::system,
                         "Enregistrement impossible dans « " + path->string() + " » : " + failureReason(e));
  }
  return path->string();
}

}  // namespace

// Works on bytes: those of 0x80 and above pass, so UTF-8 letters stay whole. "../a" becomes
// "..-a", and the result may be empty.
std::string safeFileName(std::string_view name) {
  std::string safe;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      safe += '-';
    } else if (byte >= 0x20 && byte != 0x7f) {
      safe += c;
    }
  }
  if (safe == "." || safe == "..") safe.clear();
  return safe;
}

DocumentOptions documentOptionsFromEnvironment(Automation automation) {
  if (automation == Automation::off) return {};
  return {.printToFile = pathFromEnvironment("QUORVALE_PRINT_TO_FILE"),
          .saveToFile = pathFromEnvironment("QUORVALE_SAVE_TO_FILE")};
}

Service makeDocumentService(DocumentDesk& desk, DocumentOptions options) {
  // Shared because the mutex cannot be copied; the state lives as long as either operation does.
  auto state = std::make_shared<DocumentState>(desk, std::move(options));
  Service service;
  service.name = "document";
  service.operations["print"] = [state](const Json&) { return print(*state); };
  service.operations["save_text"] = [state](const Json& args) { return saveText(*state, args); };
  return service;
}

}  // namespace quorvale
