#include "server/listener.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <exception>

#include "engine/core/log.h"
#include "server/http_session.h"

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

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

}  // namespace

Listener::Listener(asio::io_context& io, ServerState& state) : _io(io), _state(state), _acceptor(io) {}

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
    // Each write leaves at once: a reply that follows another in the same turn (a join's three answers)
    // must not wait for the peer's delayed acknowledgement of the first.
    beast::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    asio::co_spawn(_io, run_http_session(beast::tcp_stream(std::move(socket)), _state), log_if_failed);
  }
}

}  // namespace qavrin::server
