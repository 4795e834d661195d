// The party room socket "/api/party/ws" of the app's server: each connection is handed to the party rooms
// (server/party_rooms.h), which answer it through its one queue and one writer. Frames are capped at the
// protocol's frame size while they are read; binary frames are ignored. A reader too slow to take what its
// room sends (MAX_OUTBOX messages waiting) is closed rather than let the queue grow. The socket runs without
// Nagle's delay, so that a relayed position leaves at once.
#pragma once

#include "server/socket_routes.h"

namespace qavrin::server {

asio::awaitable<void> run_party_socket(Socket& socket, const Request& request, ServerState& state);

}  // namespace qavrin::server
