#include "server/party_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>

#include "engine/core/log.h"
#include "kit/party/party_protocol.h"
#include "server/party_rooms.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t MAX_OUTBOX = 256;
// The room's own close when the reader falls behind.
constexpr int CLOSE_TOO_SLOW = 1008;

class PartyPeer final : public PartyLink {
 public:
  explicit PartyPeer(const asio::any_io_executor& executor) : _wake(executor) {
    _wake.expires_at(asio::steady_timer::time_point::max());
  }

  void send(std::string text) override {
    if (_closing || _done) return;
    if (_outbox.size() >= MAX_OUTBOX) {
      close(CLOSE_TOO_SLOW);
      return;
    }
    _outbox.push_back(std::move(text));
    _wake.cancel_one();
  }
  void close(int code) override {
    if (_closing || _done) return;
    _closing = true;
    _close_code = code;
    _wake.cancel_one();
  }
  void finish() {
    _done = true;
    _wake.cancel();
  }

  asio::awaitable<void> write_loop(Socket& socket) {
    for (;;) {
      while (!_outbox.empty() && !_done) {
        std::string text = std::move(_outbox.front());
        _outbox.pop_front();
        const bool written = co_await send_text(socket, text);
        if (!written) _done = true;
      }
      if (_done) co_return;
      if (_closing) {
        const auto code = static_cast<websocket::close_code>(_close_code);
        co_await socket.async_close(code, use_tuple);
        co_return;
      }
      co_await _wake.async_wait(use_tuple);
      if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
        co_return;
    }
  }

 private:
  std::deque<std::string> _outbox;
  asio::steady_timer _wake;
  bool _closing = false;
  bool _done = false;
  int _close_code = 1000;
};

asio::awaitable<void> read_loop(Socket& socket, PartyRooms& rooms, std::uint64_t conn, PartyPeer& peer) {
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await socket.async_read(buffer, use_tuple);
    if (read_error) break;
    const bool text = socket.got_text();
    if (text) {
      const std::string message = beast::buffers_to_string(buffer.data());
      rooms.handle(conn, message);
    }
    buffer.consume(buffer.size());
  }
  peer.finish();
}

}  // namespace

asio::awaitable<void> run_party_socket(Socket& socket, const Request& request, ServerState& state) {
  using namespace asio::experimental::awaitable_operators;
  socket.read_message_max(party_protocol::MAX_FRAME_BYTES);
  beast::error_code ignored;
  beast::get_lowest_layer(socket).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  auto peer = std::make_shared<PartyPeer>(co_await asio::this_coro::executor);
  PartyRooms& rooms = state.party();
  const std::uint64_t conn = rooms.connect(peer, split_target(request.target()).query);
  if (conn == 0) {
    // Refused: the close that connect() asked for is written here.
    co_await peer->write_loop(socket);
    co_return;
  }
  struct Leave {
    PartyRooms& rooms;
    std::uint64_t conn;
    ~Leave() { rooms.leave(conn); }
  } leave{rooms, conn};
  co_await (read_loop(socket, rooms, conn, *peer) && peer->write_loop(socket));
}

}  // namespace qavrin::server
