/*
 * Builds the service through which the page hands addresses and files to the desktop. Each
 * operation reads its JSON arguments and checks them before any hand-off; a failed check throws
 * OperationError, and success answers JSON null. Addresses are judged by the scope, revealed files
 * by being absolute and present, and local paths are refused outright.
 */
#include "opener/opener_service.h"

#include <filesystem>
#include <optional>
#include <string>

#include "lib/arguments.h"
#include "lib/utf8_path.h"
#include "opener/desktop_handoff.h"
#include "opener/link_click_script.h"
#include "opener/url_scope.h"

namespace quorvale {

namespace {

// The program name under which the default handler is asked for explicitly.
constexpr const char* inAppBrowser = "inAppBrowser";

std::string refusal(const char* what, const std::string& target, const std::optional<std::string>& program) {
  std::string text = std::string("Not allowed to open ") + what + " " + target;
  if (program) text += " with " + *program;
  return text;
}

Json openUrl(const OpenScope& scope, const Json& args) {
  const std::string address = textArgument(args, "url");
  const std::optional<std::string> program = optionalTextArgument(args, "with");
  // The scope judges the address and the program together, before either reaches the desktop.
  if (!isOpenAllowed(scope, address, program))
    throw OperationError(ErrorKind::refused, refusal("url", address, program));
  if (!program || *program == inAppBrowser) {
    openWithDefaultHandler(address);
  } else {
    startProgram(*program, address);
  }
  return nullptr;
}

Json revealItemInDir(const Json& args) {
  const std::filesystem::path path = pathFromUtf8(textArgument(args, "path"));
  if (!path.is_absolute()) throw OperationError(ErrorKind::argument, "chemin non absolu : " + utf8Text(path));
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined is also reported as
  // an argument error.
  if (!std::filesystem::exists(path, error))
    throw OperationError(ErrorKind::argument, "chemin introuvable : " + utf8Text(path));
  // Normalising is purely textual: "/a/./b.txt" becomes "/a/b.txt".
  showInFolder(path.lexically_normal());
  return nullptr;
}

// Local paths have no scope in this program: nothing may be opened this way,
// whatever the permission set says.
Json openPath(const Json& args) {
  throw OperationError(ErrorKind::refused,
                       refusal("path", textArgument(args, "path"), optionalTextArgument(args, "with")));
}

}  // namespace

Service makeOpenerService(const ServiceContext&) {
  Service service;
  service.name = "opener";
  // The scope is built once here and kept in the closure, so every call is judged by the same
  // copy.
  service.operations["open_url"] = [scope = defaultOpenScope()](const Json& args) { return openUrl(scope, args); };
  service.operations["reveal_item_in_dir"] = revealItemInDir;
  service.operations["open_path"] = openPath;
  service.documentStartScripts.push_back(linkClickScript());
  return service;
}

}  // namespace quorvale
