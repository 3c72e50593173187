/*
 * Sweeps the target's folder for old temporary files, matching them by the name prefix derived
 * from the target path and using error codes instead of exceptions for file system failures.
 */
#include "store/atomic_write.h"

#include <string>
#include <system_error>

#include "lib/utf8_path.h"
#include "store/temporary_name.h"

namespace quorvale::store {

void removeStaleTemporaries(const std::filesystem::path& path, std::chrono::seconds age) {
  std::error_code error;
  const std::string prefix = temporaryPrefix(path);
  const auto cutoff = std::filesystem::file_time_type::clock::now() - age;
  std::filesystem::directory_iterator entries(path.parent_path(), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = utf8Text(entries->path().filename());
    if (!name.starts_with(prefix) || !entries->is_regular_file(error)) continue;
    // A failed time query sets the error, which blocks the removal; clearing it afterwards lets
    // the loop go on.
    if (entries->last_write_time(error) < cutoff && !error) std::filesystem::remove(entries->path(), error);
    error.clear();
  }
}

}  // namespace quorvale::store
