/*
 * Runs the Windows save dialog modally and returns once the user has answered. Cancelling gives
 * nullopt, while a failure to create or show the dialog or to read its result throws.
 */
#include "platform/save_dialog_windows.h"

#include <shobjidl.h>

#include <stdexcept>

#include "lib/utf8_path.h"
#include "platform/com_ptr.h"

namespace quorvale {

std::optional<std::filesystem::path> runSaveDialog(HWND owner, const std::string& suggestedName) {
  ComPtr<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.put())))) {
    throw std::runtime_error("la boîte d’enregistrement n’a pas pu être ouverte");
  }
  const std::filesystem::path name = pathFromUtf8(suggestedName);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the dialog's own defaults. FOS_FORCEFILESYSTEM limits the choice to items with a real
  // path, which SIGDN_FILESYSPATH below needs.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN);
  dialog->SetFileName(name.filename().wstring().c_str());
  const std::wstring extension = name.extension().wstring();
  // For "data.json" the pattern is "*.json" and the default extension "json", without its dot. A
  // name ending in a bare dot has the extension ".", of size 1, and gets no filter.
  if (extension.size() > 1) {
    // One file type, the suggested name's, so that a name typed without it gets it.
    const std::wstring pattern = L"*" + extension;
    const COMDLG_FILTERSPEC types[] = {{extension.c_str() + 1, pattern.c_str()}};
    dialog->SetFileTypes(1, types);
    dialog->SetDefaultExtension(extension.c_str() + 1);
  }
  const HRESULT shown = dialog->Show(owner);
  // Cancelling is itself a failure code, so it is tested before FAILED.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(shown)) throw std::runtime_error("la boîte d’enregistrement a échoué");
  ComPtr<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put())) || !chosen) throw std::runtime_error("aucun fichier choisi");
  LPWSTR raw = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &raw)) || !raw) throw std::runtime_error("aucun fichier choisi");
  std::filesystem::path path(raw);
  ::CoTaskMemFree(raw);
  return path;
}

}  // namespace quorvale
