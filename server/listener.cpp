/*
 * Accepts TCP connections and runs an HTTP session for each one that fits under the total and
 * per-address caps. A successful listen() must come before start(), since the accept loop ends at
 * once on an acceptor that is not open. The loop counts a connection in a shared tally before
 * spawning its session, and the session takes itself out again when it ends. Stopping closes only
 * the acceptor; sessions already running go on.
 */
#include "server/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <exception>
#include <map>

#include "engine/core/log.h"
#include "server/http_session.h"

namespace qavrin::server {

// Shared by the accept loop and the sessions without a lock, so all of them must run on one
// thread. `open` equals the sum of the per-address counts, and an address is listed only while it
// has a connection.
struct ConnectionTally {
  int open = 0;
  std::map<asio::ip::address, int> per_address;
  // Connections refused since the last one accepted.
  int refused = 0;
};

namespace {

// Hands errors back as values, so that a failed accept can be handled in the loop instead of
// ending it by an exception.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Called when a spawned coroutine ends, with a null pointer if it ended normally. Logging here
// keeps one failed session's exception from reaching the others.
void log_if_failed(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    qv::log_error("server", "a session ended by an exception: {}", e.what());
  } catch (...) {
    qv::log_error("server", "a session ended by an unknown exception");
  }
}

// Runs one connection's session, counted in `tally` from its acceptance to its end.
asio::awaitable<void> counted_session(asio::ip::tcp::socket socket, asio::ip::address from,
                                      std::shared_ptr<ConnectionTally> tally, ServerState& state) {
  // A destructor gives the place back however the session ends, by return or by exception. Its
  // references stay valid because they point to what the coroutine's own parameters hold.
  struct Release {
    ConnectionTally& tally;
    const asio::ip::address& from;
    ~Release() {
      --tally.open;
      // With two connections from an address, the first to end leaves a count of 1 and the second
      // removes the entry, so the map does not grow with every address ever seen.
      if (auto it = tally.per_address.find(from); it != tally.per_address.end() && --it->second == 0)
        tally.per_address.erase(it);
    }
  } release{*tally, from};
  co_await run_http_session(beast::tcp_stream(std::move(socket)), state);
}

}  // namespace

Listener::Listener(asio::io_context& io, ServerState& state, ConnectionCaps caps)
    : _io(io), _state(state), _caps(caps), _acceptor(io), _tally(std::make_shared<ConnectionTally>()) {}

// Each step runs only if the one before succeeded, so `ec` holds the first failure. The port
// returned is the bound one: given port 0, the system picks it.
qv::Result<int> Listener::listen(const std::string& address, int port) {
  beast::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return qv::fail("not an IP address: " + address);
  const asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
  _acceptor.open(endpoint.protocol(), ec);
  if (!ec) _acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) _acceptor.bind(endpoint, ec);
  if (!ec) _acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return qv::fail(fmt::format("cannot listen on {}:{}: {}", address, port, ec.message()));
  return static_cast<int>(_acceptor.local_endpoint().port());
}

void Listener::start() {
  asio::co_spawn(_io, accept_loop(), log_if_failed);
}

// Closing cancels the pending accept, which then completes with operation_aborted and ends the
// loop.
void Listener::stop() {
  beast::error_code ignored;
  _acceptor.close(ignored);
}

asio::awaitable<void> Listener::accept_loop() {
  while (_acceptor.is_open()) {
    auto [ec, socket] = co_await _acceptor.async_accept(use_tuple);
    if (ec == asio::error::operation_aborted || !_acceptor.is_open()) break;
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning on the same error.
      qv::log_warning("server", "accept failed: {}", ec.message());
      asio::steady_timer pause(_io, std::chrono::milliseconds(100));
      co_await pause.async_wait(use_tuple);
      continue;
    }
    beast::error_code ignored;
    // A peer that has already gone has no remote endpoint. Its socket is closed before _admit is
    // asked, so it is never counted.
    const auto peer = socket.remote_endpoint(ignored);
    if (ignored || !_admit(peer.address())) {
      socket.close(ignored);
      continue;
    }
    // Each write leaves at once: a reply that follows another in the same turn (a join's three answers)
    // must not wait for the peer's delayed acknowledgement of the first.
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    asio::co_spawn(_io, counted_session(std::move(socket), peer.address(), _tally, _state), log_if_failed);
  }
}

// A true result has already counted the connection, and the caller must start the session that
// releases it.
bool Listener::_admit(const asio::ip::address& from) {
  ConnectionTally& tally = *_tally;
  // Looked up with find, because operator[] would leave an entry behind for a refused address.
  const auto mine = tally.per_address.find(from);
  const int from_there = mine == tally.per_address.end() ? 0 : mine->second;
  if (tally.open < _caps.total && from_there < _caps.per_address) {
    if (tally.refused > 0) {
      qv::log_info("server", "accepting connections again; {} were refused", tally.refused);
      tally.refused = 0;
    }
    ++tally.open;
    ++tally.per_address[from];
    return true;
  }
  // Only the first refusal in a row is logged: after three, the log has one warning, and the next
  // accepted connection reports 3 and resets the count.
  if (tally.refused++ == 0) {
    if (tally.open >= _caps.total) {
      qv::log_warning("server", "{} connections are open, the most allowed: refusing new ones", tally.open);
    } else {
      qv::log_warning("server",
                      "{} connections are open from {}, the most allowed from one address: refusing "
                      "its new ones",
                      from_there, from.to_string());
    }
  }
  return false;
}

int Listener::open_connections() const {
  return _tally->open;
}

}  // namespace qavrin::server
