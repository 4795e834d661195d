// The one size cap of a WebSocket message, shared by both ends of our sockets: the client closes a socket
// whose peer sends a longer message (close code 1009), the server's sockets read none longer, and the family
// hub client parses no longer frame.
//
// Header only: the server uses it without linking the client.
#pragma once

#include <cstddef>

namespace qv::net {

inline constexpr std::size_t MAX_SOCKET_MESSAGE_BYTES = std::size_t(1) << 20;

}  // namespace qv::net
