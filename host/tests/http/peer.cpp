/*
 * Runs a Python script as a child process and turns the one line it prints into the ports and
 * certificate path that the tests address. The first call to peer() starts the child and waits for
 * that line; later calls return the same details. Destroying the function's static stops the
 * child, then deletes its folder.
 */
#include "peer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorvale::testing_peer {
namespace {

struct RunningPeer {
  Peer info;
  pid_t pid = -1;

  RunningPeer() {
    char pattern[] = "/tmp/quorvale-http-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    info.workDir = pattern;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string script = QUORVALE_HTTP_PEER;
    std::string dir = info.workDir.string();
    char* argv[] = {const_cast<char*>("python3"), script.data(), dir.data(), nullptr};
    int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its own write end, so a child that exits without printing gives fgets an
    // end of file instead of an endless wait.
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start python3");
    std::unique_ptr<FILE, int (*)(FILE*)> out(fdopen(fds[0], "r"), fclose);
    char line[1024] = {};
    if (!out || !fgets(line, sizeof line, out.get())) throw std::runtime_error("peer did not start");
    std::istringstream words(line);
    std::string ready;
    // Words are split at blanks, so the certificate's path must contain none.
    words >> ready >> info.plainPort >> info.otherPort >> info.tlsPort >> info.certificate;
    if (ready != "READY") throw std::runtime_error(std::string("peer: ") + line);
  }

  ~RunningPeer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Waiting reaps the child and ensures it has ended before its folder goes.
      waitpid(pid, nullptr, 0);
    }
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(info.workDir, ec);
  }
};

}  // namespace

std::string Peer::plain(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plainPort) + path;
}
std::string Peer::other(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(otherPort) + path;
}
std::string Peer::tls(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(tlsPort) + path; }

const Peer& peer() {
  static RunningPeer running;
  return running.info;
}

}  // namespace quorvale::testing_peer
