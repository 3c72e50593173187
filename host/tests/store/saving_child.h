#pragma once
// The other process of the interrupted-write tests: it saves a large store in
// a loop until it is killed. Started with fork on POSIX systems, and on
// Windows as this test program again (CreateProcessW), killed with
// TerminateProcess there.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvale::store::testing {

enum class Sending { wholeValues, textInParts };

// Saves `path` again and again, each round's records marked with the round.
[[noreturn]] void saveForever(const std::filesystem::path& path, Sending sending);

// The file's whole text as a reader sees it while the child replaces it.
// Nothing when the system refused the open because a replacement was under
// way (Windows: a file being replaced may be briefly unopenable, never
// truncated); on POSIX systems the path always opens.
std::optional<std::string> readDuringSaves(const std::filesystem::path& path);

class SavingChild {
 public:
  SavingChild(const std::filesystem::path& path, Sending sending);  // throws std::system_error
  ~SavingChild();                                                   // kills it if still running
  SavingChild(const SavingChild&) = delete;
  SavingChild& operator=(const SavingChild&) = delete;

  // Kills it and waits for its end. Empty when it was still running and the
  // kill ended it; otherwise how it had ended on its own.
  std::string kill();

 private:
  struct Process;  // the platform's own record
  std::unique_ptr<Process> process_;
};

}  // namespace quorvale::store::testing
