// The route table: which handler answers which method and path. A new route is one line in route_table()
// (routes.cpp) and a handler in the file of its area (app_routes, control_routes, ...). The control and test
// routes ("/__...") exist only on the test server.
//
// Paths are matched on the request's path before percent-decoding, without the query: exactly, or by prefix
// for a folder of files (the handler gets the rest as `tail`). A path that no route knows is 404; a known
// path asked with another method is 405.
#pragma once

#include <span>
#include <string_view>

#include "server/http_types.h"
#include "server/state.h"

namespace qavrin::server {

// What a handler gets for one request.
struct Exchange {
  const Request& request;
  std::string_view path;   // percent-encoded, no query
  std::string_view query;  // without the '?'
  std::string_view tail;   // for a prefix route: the path after the prefix, still percent-encoded
  ServerState& state;
};

using Handler = asio::awaitable<Response> (*)(Exchange&);

enum class Match { Exact, Prefix };

// A route for any method (test routes that echo what they get).
inline constexpr http::verb ANY_METHOD = http::verb::unknown;

// The servers that have a route (see ServerMode); on the others its path is unknown (404).
// Always: both servers; TestServer: only the checks' test server; AppServer: only the app's server.
enum class Exposure { Always, TestServer, AppServer };

struct Route {
  http::verb method;
  std::string_view path;
  Match match;
  Handler handler;
  Exposure exposure = Exposure::Always;
};

// Whether a server in `mode` has a route of `exposure`.
constexpr bool has_route(ServerMode mode, Exposure exposure) {
  switch (exposure) {
    case Exposure::Always:
      return true;
    case Exposure::TestServer:
      return mode == ServerMode::TestServer;
    case Exposure::AppServer:
      return mode == ServerMode::App;
  }
  return false;
}

std::span<const Route> route_table();

// Finds the route and runs it. A handler that throws gives a 500 reply; nothing escapes.
asio::awaitable<Response> dispatch(const Request& request, ServerState& state);

}  // namespace qavrin::server
