#include "platform/user_dirs.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <stdexcept>

#include "lib/utf8_path.h"

// Windows: the known folders RoamingAppData (what follows the user from
// machine to machine: the settings and the cache files) and LocalAppData
// (this machine's: the web view's profile and the cookies).

namespace quorvale {
namespace {

struct TaskMemoryFree {
  void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};

std::filesystem::path knownFolder(const KNOWNFOLDERID& id, const char* name) {
  wchar_t* raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &raw);
  const std::unique_ptr<wchar_t, TaskMemoryFree> folder(raw);  // freed even on failure
  if (FAILED(result) || !folder) {
    throw std::runtime_error(std::string("dossier connu ") + name + " introuvable (" +
                             std::to_string(static_cast<unsigned long>(result)) + ")");
  }
  return std::filesystem::path(folder.get());
}

}  // namespace

UserDirs userDirsFromEnvironment(std::string_view applicationId) {
  const std::filesystem::path id = pathFromUtf8(applicationId);
  const auto roaming = knownFolder(FOLDERID_RoamingAppData, "RoamingAppData") / id;
  const auto local = knownFolder(FOLDERID_LocalAppData, "LocalAppData") / id;
  return UserDirs{.programData = roaming, .localData = local, .webViewProfile = local / "webview"};
}

}  // namespace quorvale
