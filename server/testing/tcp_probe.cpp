/*
 * Walks the process's own descriptors in /proc/self/fd and keeps the stream sockets whose IPv4
 * ports match, so that a test can then ask one of them for its TCP_NODELAY setting. The
 * descriptors still belong to the code that opened them, so a caller must not close them.
 */
#include "server/testing/tcp_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>

namespace qavrin::server::testing {

namespace {

// The port of an IPv4 address that `get` (getsockname or getpeername) gives for `fd`, or -1.
template <class Get>
int port_of(int fd, Get get) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (get(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return -1;
  return ntohs(addr.sin_port);
}

}  // namespace

std::vector<int> connected_sockets(int local_port, int peer_port) {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    int type = 0;
    socklen_t len = sizeof type;
    // getsockopt() fails on files and pipes, which drops the descriptors that are not sockets.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    // A listening socket has no peer, so getpeername() fails and port_of gives -1, which matches
    // no real port.
    if (port_of(fd, ::getpeername) != peer_port) continue;
    if (local_port != 0 && port_of(fd, ::getsockname) != local_port) continue;
    found.push_back(fd);
  }
  return found;
}

bool sends_at_once(int fd) {
  int on = 0;
  socklen_t len = sizeof on;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len) == 0 && on != 0;
}

}  // namespace qavrin::server::testing
