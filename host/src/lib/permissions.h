#pragma once
// The permission set: which "service|operation" names the page may call, and
// from which window.

#include <set>
#include <string>
#include <string_view>

namespace quorvale {

struct PermissionSet {
  std::string window;             // the only window whose calls are granted
  std::set<std::string> granted;  // "service|operation"
};

PermissionSet defaultPermissions();

std::string commandName(std::string_view service, std::string_view operation);

bool isGranted(const PermissionSet& permissions, std::string_view window, std::string_view command);

// The page's rejection text for a refused call.
std::string refusalText(std::string_view command);

}  // namespace quorvale
