/*
 * Joins one websocket to the party rooms. A read loop passes text frames to PartyRooms, and a
 * PartyPeer queues what the rooms send for a write loop on the same socket. After a refusal only
 * the write loop runs; otherwise both run until they end, and then the rooms are told that the
 * player left.
 */
#include "server/party_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>

#include "engine/core/log.h"
#include "kit/party/party_protocol.h"
#include "server/party_rooms.h"
#include "server/request_target.h"
#include "server/socket_outbox.h"

namespace qavrin::server {

namespace {

// Errors come back as values, so a closed socket ends the read loop without an exception.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t MAX_OUTBOX = 256;
// The room's own close when the reader falls behind.
constexpr int CLOSE_TOO_SLOW = 1008;

// The room's way to the connection: its one outbox, bounded so that a reader too slow to take what the room
// sends is closed.
class PartyPeer final : public PartyLink {
 public:
  explicit PartyPeer(const asio::any_io_executor& executor)
      : _outbox(executor, {.max_waiting = MAX_OUTBOX, .close_code = CLOSE_TOO_SLOW}) {}

  void send(std::string text) override { _outbox.send_text(std::move(text)); }
  void close(int code) override { _outbox.close(code); }
  void finish() { _outbox.finish(); }
  asio::awaitable<void> write_loop(Socket& socket) { return _outbox.write_loop(socket); }

 private:
  SocketOutbox _outbox;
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
    // Each read appends to the buffer, so without this the next message would begin with the last
    // one. Binary frames are discarded here as well.
    buffer.consume(buffer.size());
  }
  // The caller waits for both loops, so the outbox must learn that the reader has ended.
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
  // A destructor does the leaving, so it also happens when a loop throws or the coroutine is
  // destroyed early. It is set up only for a connection that was accepted.
  struct Leave {
    PartyRooms& rooms;
    std::uint64_t conn;
    ~Leave() { rooms.leave(conn); }
  } leave{rooms, conn};
  co_await (read_loop(socket, rooms, conn, *peer) && peer->write_loop(socket));
}

}  // namespace qavrin::server
