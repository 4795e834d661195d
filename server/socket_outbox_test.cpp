// The outbox of a socket session, written to a WebSocket client over loopback in this process: what each
// queue of sends and closes puts on the wire, and where a bounded outbox gives up on its reader.
#include "server/socket_outbox.h"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qavrin::server {
namespace {

using tcp = asio::ip::tcp;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

struct Received {
  std::vector<std::string> messages;  // a binary message is marked by a leading '#'
  int close_code = -1;                // -1: the connection ended without a close
  // Set when the read loop has ended, so a failed connect or handshake leaves it false and the
  // test's ASSERT_TRUE stops there.
  bool done = false;
};

// Takes one client, fills the outbox and runs its writer to the end. The socket dies with this
// coroutine, so a writer that stops without a close frame ends the client's read with an error.
asio::awaitable<void> serve(tcp::acceptor& acceptor, OutboxBound bound,
                            std::function<void(SocketOutbox&)> fill) {
  auto [accept_error, connection] = co_await acceptor.async_accept(use_tuple);
  if (accept_error) co_return;
  Socket socket(std::move(connection));
  auto [handshake_error] = co_await socket.async_accept(use_tuple);
  if (handshake_error) co_return;
  SocketOutbox outbox(socket.get_executor(), bound);
  // Everything is queued before the writer starts, so the bound sees the whole queue.
  fill(outbox);
  co_await outbox.write_loop(socket);
}

asio::awaitable<void> receive(tcp::endpoint at, Received& out) {
  Socket socket(co_await asio::this_coro::executor);
  auto [connect_error] = co_await beast::get_lowest_layer(socket).async_connect(at, use_tuple);
  if (connect_error) co_return;
  auto [handshake_error] = co_await socket.async_handshake("127.0.0.1", "/", use_tuple);
  if (handshake_error) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_error, read_bytes] = co_await socket.async_read(buffer, use_tuple);
    if (read_error) {
      // Only a close frame gives this error; a connection that just ends gives another, and the
      // code stays -1.
      if (read_error == websocket::error::closed) out.close_code = socket.reason().code;
      break;
    }
    const std::string mark = socket.got_binary() ? "#" : "";
    out.messages.push_back(mark + beast::buffers_to_string(buffer.data()));
    // The buffer would otherwise keep the old bytes: after "a", the next message "b" would be read
    // as "ab".
    buffer.consume(buffer.size());
  }
  out.done = true;
}

Received run(OutboxBound bound, std::function<void(SocketOutbox&)> fill) {
  asio::io_context io;
  // Port 0 lets the system pick a free one. The acceptor listens from here on, so the client may
  // connect before serve() has reached its accept.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Received received;
  asio::co_spawn(io, serve(acceptor, bound, std::move(fill)), asio::detached);
  asio::co_spawn(io, receive(acceptor.local_endpoint(), received), asio::detached);
  // A cap for a writer that never ends, not a measure.
  io.run_for(std::chrono::seconds(30));
  return received;
}

TEST(SocketOutbox, WritesWhatIsQueuedInOrderThenTheClose) {
  struct Case {
    const char* name;
    OutboxBound bound;
    std::function<void(SocketOutbox&)> fill;
    std::vector<std::string> messages;
    int close_code;
  };
  const std::vector<Case> cases = {
      {"text and binary in order, the close last",
       {},
       [](SocketOutbox& o) {
         // The first close sets the code, 4000; the send and the close after it are dropped.
         o.send_text("a");
         o.send_binary("b");
         o.close(4000);
         o.send_text("after the close");
         o.close(4001);
       },
       {"a", "#b"},
       4000},
      {"a bounded outbox full to its bound",
       {.max_waiting = 2, .close_code = 4008},
       [](SocketOutbox& o) {
         // The second message finds one waiting, below the bound of 2, so both fit. The close
         // takes no place in the queue and keeps its own code, 1000.
         o.send_text("a");
         o.send_text("b");
         o.close(1000);
       },
       {"a", "b"},
       1000},
      {"one more than the bound closes with its code",
       {.max_waiting = 2, .close_code = 4008},
       [](SocketOutbox& o) {
         // "c" finds two waiting and turns into the close with 4008. From then on "d" and
         // close(1000) are ignored, while "a" and "b" still go out.
         o.send_text("a");
         o.send_binary("b");
         o.send_text("c");
         o.send_text("d");
         o.close(1000);
       },
       {"a", "#b"},
       4008},
  };
  for (const Case& c : cases) {
    const Received got = run(c.bound, c.fill);
    ASSERT_TRUE(got.done) << c.name;
    EXPECT_EQ(got.messages, c.messages) << c.name;
    EXPECT_EQ(got.close_code, c.close_code) << c.name;
  }
}

TEST(SocketOutbox, AnUnboundedOutboxKeepsEveryMessage) {
  // Without a bound the whole count waits at once, since the queue is filled before the writer
  // starts; the last text is "1999".
  constexpr int COUNT = 2000;
  const Received got = run({}, [](SocketOutbox& o) {
    for (int i = 0; i < COUNT; ++i)
      o.send_text(std::to_string(i));
    o.close(1000);
  });
  ASSERT_TRUE(got.done);
  ASSERT_EQ(got.messages.size(), static_cast<std::size_t>(COUNT));
  EXPECT_EQ(got.messages.back(), std::to_string(COUNT - 1));
  EXPECT_EQ(got.close_code, 1000);
}

TEST(SocketOutbox, FinishStopsTheWriterWithoutTheRest) {
  const Received got = run({}, [](SocketOutbox& o) {
    // finish() comes before the writer's first step, so even "a", queued earlier, is not written,
    // and "b" is dropped on arrival.
    o.send_text("a");
    o.finish();
    o.send_text("b");
  });
  ASSERT_TRUE(got.done);
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(got.close_code, -1) << "no close frame";
}

}  // namespace
}  // namespace qavrin::server
