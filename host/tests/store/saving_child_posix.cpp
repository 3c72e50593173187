/*
 * Forks a child that runs saveForever and ends it with SIGKILL, which it cannot catch, so a save
 * stops wherever it happens to be.
 */
#include "saving_child.h"
#include "test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quorvale::store::testing {

std::optional<std::string> readDuringSaves(const std::filesystem::path& path) { return readWhole(path); }

struct SavingChild::Process {
  pid_t pid = -1;
};

SavingChild::SavingChild(const std::filesystem::path& path, Sending sending) : process_(std::make_unique<Process>()) {
  process_->pid = ::fork();
  if (process_->pid == -1) throw std::system_error(errno, std::generic_category(), "fork");
  // Only the child enters here; _exit keeps it from returning into the test run.
  if (process_->pid == 0) {
    try {
      saveForever(path, sending);
    } catch (...) {
      ::_exit(2);
    }
  }
}

SavingChild::~SavingChild() {
  if (process_->pid > 0) kill();
}

std::string SavingChild::kill() {
  ::kill(process_->pid, SIGKILL);
  int status = 0;
  ::waitpid(process_->pid, &status, 0);
  // Once reaped, the pid may be reused; -1 stops the destructor from signalling it.
  process_->pid = -1;
  if (WIFSIGNALED(status)) return {};
  return "the child stopped on its own: " + std::to_string(status);
}

}  // namespace quorvale::store::testing
