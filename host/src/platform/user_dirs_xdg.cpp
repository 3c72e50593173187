/*
 * Works out the program's data folders on XDG systems. userDirsFromEnvironment gathers the values
 * and hands them to resolveUserDirs, which depends on its arguments alone; its nullopt becomes an
 * exception there.
 */
#include "platform/user_dirs.h"

#include <cstdlib>
#include <stdexcept>

#include <glib.h>

namespace quorvale {

namespace {

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // namespace

std::optional<UserDirs> resolveUserDirs(std::string_view applicationId, const char* xdgDataHome, const char* home) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and must be ignored.
  if (isAbsolute(xdgDataHome)) {
    base = xdgDataHome;
  } else if (isAbsolute(home)) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  const auto folder = base / std::string(applicationId);
  // One folder serves both purposes here: home "/home/u" and id "app" give
  // "/home/u/.local/share/app" for both, with the profile in its "webview" subfolder.
  return UserDirs{.programData = folder, .localData = folder, .webViewProfile = folder / "webview"};
}

UserDirs userDirsFromEnvironment(std::string_view applicationId) {
  const char* home = std::getenv("HOME");
  if (!isAbsolute(home)) home = g_get_home_dir();
  auto dirs = resolveUserDirs(applicationId, std::getenv("XDG_DATA_HOME"), home);
  if (!dirs) throw std::runtime_error("dossier de données de l’utilisateur introuvable (ni XDG_DATA_HOME ni HOME)");
  return *dirs;
}

}  // namespace quorvale
