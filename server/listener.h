// Listener: takes connections on one address and port and gives each its own session coroutine.
//
// It caps the connections it holds, in all and per client address, so that clients that keep their
// connections open (idle sockets that answer pings never time out) cannot take every descriptor of the
// process. A connection over a cap is closed as soon as it is accepted; the first refusal of a burst is
// logged, and the end of the burst says how many were refused.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "engine/core/error.h"
#include "server/http_types.h"
#include "server/state.h"

namespace qavrin::server {

struct ConnectionCaps {
  // Open connections of every client together. Well above our own loopback loads (1,000 hub connections
  // and their openings in the hub benchmark).
  int total = 4096;
  // Open connections from one client address; on loopback every local client shares one.
  int per_address = 2048;
};

struct ConnectionTally;

class Listener {
 public:
  Listener(asio::io_context& io, ServerState& state, ConnectionCaps caps = {});

  // Binds and listens; port 0 lets the system pick a free one. Returns the port bound.
  qv::Result<int> listen(const std::string& address, int port);
  // Starts accepting (after listen).
  void start();
  // Stops accepting; sessions already running go on until the io_context stops.
  void stop();

  // Connections open now (accepted and not yet ended).
  int open_connections() const;

 private:
  asio::awaitable<void> accept_loop();
  // Whether a connection from `from` fits under the caps; logs the first refusal of a burst.
  bool _admit(const asio::ip::address& from);

  asio::io_context& _io;
  ServerState& _state;
  ConnectionCaps _caps;
  asio::ip::tcp::acceptor _acceptor;
  // What the sessions count themselves in and out of; shared, since a session may outlive the listener.
  std::shared_ptr<ConnectionTally> _tally;
};

}  // namespace qavrin::server
