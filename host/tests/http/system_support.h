#pragma once
// What the HTTP service's tests do differently on each system: environment
// variables, file permissions, a server that never accepts, and whether TLS
// checks certificates at all.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvale::testing_system {

void setVariable(const char* name, const std::string& value);
void clearVariable(const char* name);

// A file's permission bits, where files have them (not on Windows).
std::optional<unsigned> permissionBits(const std::filesystem::path& file);

// Whether the system's TLS refuses a server it does not trust. Wine's Schannel
// accepts every certificate, so refusals can only be checked elsewhere.
bool tlsRefusesUntrustedServers();

// The certificate file under which a server with the self-signed `certificate`
// is trusted: that file, or none (the system's store) where TLS checks nothing.
// With a file, libcurl's Schannel checks the chain itself, which Wine refuses.
std::string trustedRootsFor(const std::string& certificate);

// A loopback listener whose queue is full: connection attempts to it are
// never answered.
class UnacceptingListener {
 public:
  UnacceptingListener();
  ~UnacceptingListener();
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  int port() const { return port_; }

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
  int port_ = 0;
};

}  // namespace quorvale::testing_system
