#pragma once
// Per-user folders of the program: XDG base directories (user_dirs_xdg.cpp), the
// known folders RoamingAppData and LocalAppData on Windows (user_dirs_windows.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale {

struct UserDirs {
  std::filesystem::path programData;     // config.json, data.json
  std::filesystem::path localData;       // .cookies and the web view's profile
  std::filesystem::path webViewProfile;  // inside localData
};

// XDG: $XDG_DATA_HOME/<id> when XDG_DATA_HOME is an absolute path, else
// <home>/.local/share/<id>. Nullopt when neither gives an absolute path.
std::optional<UserDirs> resolveUserDirs(std::string_view applicationId, const char* xdgDataHome, const char* home);

// The folders for this process's user: on XDG systems the rule above from the
// environment (home from the password database when HOME is unset); on Windows
// <RoamingAppData>/<id> and <LocalAppData>/<id>. Throws std::runtime_error
// when no folder can be found.
UserDirs userDirsFromEnvironment(std::string_view applicationId);

}  // namespace quorvale
