// The test socket "/__ws": a peer that does on command what a client must cope with. Commands are text
// messages:
//   "headers"     -> {"headers": [[name, value], ...]}: the upgrade request's headers in the order received
//   "echo:TEXT"   -> TEXT
//   "binary:N"    -> a binary message of N bytes, then the text "after-binary"
//   "big:N"       -> a text message of N bytes of "x" (N up to 4 MiB)
//   "badutf8"     -> a text message that is not UTF-8, then the text "after-badutf8"
//   "close:CODE"  -> the server closes with CODE
// When the client closes, the server logs "[ws] /__ws closed by the client with code N".
#pragma once

#include "server/socket_routes.h"

namespace qavrin::server {

asio::awaitable<void> run_test_socket(Socket& socket, const Request& request, ServerState& state);

}  // namespace qavrin::server
