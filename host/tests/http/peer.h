#pragma once
// The loopback peer (peer.py) for the HTTP service's tests: started once for
// the test program, stopped at its end.

#include <filesystem>
#include <string>

namespace quorvale::testing_peer {

struct Peer {
  int plainPort = 0;              // plain HTTP
  int otherPort = 0;              // a second plain HTTP server: another port on the same host
  int tlsPort = 0;                // TLS with a self-signed certificate
  std::string certificate;        // that certificate (PEM)
  std::filesystem::path workDir;  // temporary folder of the test program

  std::string plain(const std::string& path) const;
  std::string other(const std::string& path) const;
  std::string tls(const std::string& path) const;
};

// Starts the peer on first use; it stops when the program ends.
const Peer& peer();

}  // namespace quorvale::testing_peer
