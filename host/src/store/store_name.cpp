/*
 * Joins a store name to the data folder once the name has passed its checks.
 */
#include "store/store_name.h"

#include <string>

#include "lib/service.h"
#include "lib/utf8_path.h"

namespace quorvale::store {

std::filesystem::path resolveStoreFile(const std::filesystem::path& folder, std::string_view name) {
  if (folder.empty()) {
    throw OperationError(ErrorKind::store, "Le dossier des données du programme est introuvable.");
  }
  // The explicit length 3 keeps the NUL among the refused characters; a plain literal would end
  // before it. The first-character test also stops "..".
  const bool plainName = !name.empty() && name.front() != '.' &&
                         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!plainName) {
    throw OperationError(ErrorKind::refused,
                         "Nom de fichier refusé : « " + std::string(name) +
                             " ». Seul un nom de fichier simple du dossier des données est accepté.");
  }
  return folder / pathFromUtf8(name);
}

}  // namespace quorvale::store
