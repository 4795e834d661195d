// The family hub socket "/api/family/ws": JSON text messages keyed by "t", and the bare "ping" answered by
// "pong". Each handshake's "Origin" goes to the record's "wsOrigin".
//
// The one-shot guest creation: a "join" with "tk" 1 and a fresh 10-character id ("a"-"z", "0"-"9") is
// answered by {"t": "dtok", "tok": a new 48-character token}, and that id and token become a guest identity
// of the account book; the app then closes the socket. An id that is malformed or already in use gets
// {"t": "err", "c": "bad"}. How the hub answers can be changed for tests (GuestReply, "/__guest_reply").
// Guest creations are not listed in the record's "joins".
//
// The hub connection: any other "join" goes to the hub world (HubWorld), which checks the identity and from
// then on answers the connection's messages; messages before a good join are ignored. Everything the
// connection sends, its replies and what the world or a control route pushes to it, leaves through one queue
// with one write in flight. Binary messages and text that is not a JSON object are ignored and logged.
#pragma once

#include "server/socket_routes.h"

namespace qavrin::server {

asio::awaitable<void> run_hub_socket(Socket& socket, const Request& request, ServerState& state);

}  // namespace qavrin::server
