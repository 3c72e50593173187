#pragma once
// The page names a store by a bare file name ("config.json"); it must stay a
// file of the program data folder. Anything that could reach elsewhere — a
// folder separator, "..", an absolute path — is refused, and so are names
// starting with "." (hidden files of the folder, such as the HTTP service's
// cookie file and the store's own temporary files).

#include <filesystem>
#include <string_view>

namespace quorvale::store {

// Answers `folder / name`, or throws OperationError with a French text.
std::filesystem::path resolveStoreFile(const std::filesystem::path& folder, std::string_view name);

}  // namespace quorvale::store
