#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "peer.h"

// Under wine the peer runs on the build machine: scripts/test-windows starts
// peer.py and hands its READY line (and its folder) over in
// QUORVALE_HTTP_PEER. Wine shows that machine's root as drive Z:.

namespace quorvale::testing_peer {
namespace {

Peer fromEnvironment() {
  const char* line = std::getenv("QUORVALE_HTTP_PEER");
  if (!line) throw std::runtime_error("QUORVALE_HTTP_PEER is not set: run the tests through scripts/test-windows");
  std::istringstream words(line);
  std::string ready, certificate, folder;
  Peer info;
  words >> ready >> info.plainPort >> info.otherPort >> info.tlsPort >> certificate >> folder;
  if (ready != "READY" || folder.empty()) throw std::runtime_error(std::string("peer: ") + line);
  info.certificate = "Z:" + certificate;
  info.workDir = std::filesystem::path("Z:" + folder);
  return info;
}

}  // namespace

std::string Peer::plain(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plainPort) + path;
}
std::string Peer::other(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(otherPort) + path;
}
std::string Peer::tls(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(tlsPort) + path; }

const Peer& peer() {
  static const Peer info = fromEnvironment();
  return info;
}

}  // namespace quorvale::testing_peer
