// One HTTP connection: read a request, answer it, and again while the client keeps the connection alive.
//
// The whole session is one coroutine. Every read has a time-out, so an idle or stalled client is dropped;
// replies are written one at a time, in request order. A request the parser refuses gets a 400 (413 for a
// body over the limit, 431 for oversized headers) and the connection closes. Each answered request is logged
// as one line: method, path without its query, status.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>

#include "server/http_types.h"
#include "server/state.h"

namespace qavrin::server {

asio::awaitable<void> run_http_session(beast::tcp_stream stream, ServerState& state);

}  // namespace qavrin::server
