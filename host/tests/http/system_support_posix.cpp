/*
 * Implements the tests' system differences with POSIX calls. The listener binds a loopback port
 * with the smallest backlog and fills its queue with connections of its own that it never accepts,
 * so that a later attempt stays pending. Its sockets stay open until the object is destroyed.
 */
#include "system_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvale::testing_system {

void setVariable(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
void clearVariable(const char* name) { ::unsetenv(name); }

std::optional<unsigned> permissionBits(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("stat " + file.string());
  // Keeps the nine rwx bits and drops the file type.
  return info.st_mode & 0777;
}

bool tlsRefusesUntrustedServers() { return true; }

std::string trustedRootsFor(const std::string& certificate) { return certificate; }

struct UnacceptingListener::Sockets {
  int listener = -1;
  std::vector<int> fillers;
  ~Sockets() {
    for (int s : fillers) ::close(s);
    if (listener >= 0) ::close(listener);
  }
};

// The holder exists before the first call that can fail, so a throw from here still closes the
// listener.
UnacceptingListener::UnacceptingListener() : sockets_(std::make_unique<Sockets>()) {
  sockets_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sockets_->listener < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname writes the chosen port back into address, for the
  // fillers and port_.
  socklen_t length = sizeof address;
  if (::bind(sockets_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sockets_->listener, 0) != 0 ||
      ::getsockname(sockets_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("listener");
  // A backlog of 0 may still admit a connection, hence several attempts; they are non-blocking
  // because the surplus ones would wait.
  for (int i = 0; i < 4; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockets_->fillers.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  port_ = ntohs(address.sin_port);
}

// Defined here, where Sockets is complete, as unique_ptr's deleter requires.
UnacceptingListener::~UnacceptingListener() = default;

}  // namespace quorvale::testing_system
