// TcpProbe: how a test checks an option of a TCP socket that another part of its own process opened or
// accepted, found by its ports among the process's descriptors.
#pragma once

#include <vector>

namespace qavrin::server::testing {

// The connected TCP sockets (IPv4) of this process whose own port is `local_port` (0: any) and whose peer's
// port is `peer_port`, as descriptors.
std::vector<int> connected_sockets(int local_port, int peer_port);
// Whether the socket `fd` sends each write at once (TCP_NODELAY).
bool sends_at_once(int fd);

}  // namespace qavrin::server::testing
