#include "lib/permissions.h"

namespace quorvale {

PermissionSet defaultPermissions() {
  PermissionSet permissions{.window = "main", .granted = {}};
  auto grant = [&](std::string_view service, std::initializer_list<std::string_view> operations) {
    for (auto operation : operations) permissions.granted.insert(commandName(service, operation));
  };
  grant("store", {"load", "get_store", "get", "get_matches", "set", "set_text", "set_at", "has", "delete", "clear",
                  "reset", "keys", "values", "entries", "length", "reload", "save"});
  grant("http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body", "fetch_whole",
                 "fetch_whole_cancel"});
  // Opening a local path stays refused: the page has no business with local files.
  grant("opener", {"open_url", "reveal_item_in_dir"});
  grant("credentials", {"get", "set", "delete"});
  grant("app", {"name", "version", "identifier"});
  // Printing and saving go through the desktop's dialogs: the user picks the printer and the file.
  grant("document", {"print", "save_text"});
  return permissions;
}

std::string commandName(std::string_view service, std::string_view operation) {
  std::string name;
  name.reserve(service.size() + operation.size() + 1);
  name.append(service).append("|").append(operation);
  return name;
}

bool isGranted(const PermissionSet& permissions, std::string_view window, std::string_view command) {
  return window == permissions.window && permissions.granted.contains(std::string(command));
}

std::string refusalText(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

}  // namespace quorvale
