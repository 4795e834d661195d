// Listener: takes connections on one address and port and gives each its own session coroutine.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>

#include "engine/core/error.h"
#include "server/http_types.h"
#include "server/state.h"

namespace qavrin::server {

class Listener {
 public:
  Listener(asio::io_context& io, ServerState& state);

  // Binds and listens; port 0 lets the system pick a free one. Returns the port bound.
  qv::Result<int> listen(const std::string& address, int port);
  // Starts accepting (after listen).
  void start();
  // Stops accepting; sessions already running go on until the io_context stops.
  void stop();

 private:
  asio::awaitable<void> accept_loop();

  asio::io_context& _io;
  ServerState& _state;
  asio::ip::tcp::acceptor _acceptor;
};

}  // namespace qavrin::server
