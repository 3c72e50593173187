/*
 * Implements the tests' system differences with the Windows runtime and Winsock. The trust
 * functions first find out whether they run under Wine, and the choice of certificate file follows
 * from that answer. The listener starts Winsock, binds a loopback port and occupies its queue with
 * unaccepted connections, which it holds until destruction. winsock2.h has to precede windows.h,
 * which would otherwise bring in the older, conflicting winsock.h.
 */
#include "system_support.h"

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvale::testing_system {

void setVariable(const char* name, const std::string& value) { ::_putenv_s(name, value.c_str()); }
// An empty value removes the variable.
void clearVariable(const char* name) { ::_putenv_s(name, ""); }

std::optional<unsigned> permissionBits(const std::filesystem::path&) { return std::nullopt; }

bool tlsRefusesUntrustedServers() {
  // Wine's ntdll exports its own version function; Windows' does not.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Without a handle to ntdll there is no sign of Wine, so the answer is true.
  return !ntdll || !::GetProcAddress(ntdll, "wine_get_version");
}

std::string trustedRootsFor(const std::string& certificate) {
  return tlsRefusesUntrustedServers() ? certificate : std::string();
}

struct UnacceptingListener::Sockets {
  bool started = false;
  SOCKET listener = INVALID_SOCKET;
  std::vector<SOCKET> fillers;
  // Sockets are closed before WSACleanup, which ends the use of Winsock they depend on.
  ~Sockets() {
    for (SOCKET s : fillers) ::closesocket(s);
    if (listener != INVALID_SOCKET) ::closesocket(listener);
    if (started) ::WSACleanup();
  }
};

UnacceptingListener::UnacceptingListener() : sockets_(std::make_unique<Sockets>()) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
  // Set only after WSAStartup succeeds, since each successful start needs one matching cleanup and
  // a failed one needs none.
  sockets_->started = true;
  sockets_->listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sockets_->listener == INVALID_SOCKET) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(sockets_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(sockets_->listener, 0) != 0 ||
      ::getsockname(sockets_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("listener");
  for (int i = 0; i < 4; ++i) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Non-blocking mode makes connect return at once, even when the queue has no room left.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    sockets_->fillers.push_back(s);
  }
  // Gives the pending connections time to take their places before the port is handed out.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  port_ = ntohs(address.sin_port);
}

UnacceptingListener::~UnacceptingListener() = default;

}  // namespace quorvale::testing_system
