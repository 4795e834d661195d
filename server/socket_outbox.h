// SocketOutbox: one socket session's way out. Everything the session sends (its replies, what other parts of
// the server push to it, its close) is queued here and written by one loop, so a single write is in flight
// however many parts talk to the connection. Messages leave in the order queued; a close leaves after them.
//
// A bounded outbox (`max_waiting` above 0) closes its socket with the bound's code when one more message
// would make the queue longer than that: a reader too slow to take what it is sent loses its connection
// rather than let the queue grow. An unbounded outbox queues whatever it is given.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <deque>
#include <string>

#include "server/socket_routes.h"

namespace qavrin::server {

struct OutboxBound {
  std::size_t max_waiting = 0;  // messages queued and not yet written; 0 for no bound
  int close_code = 1008;        // the close sent when the bound is passed
};

class SocketOutbox {
 public:
  explicit SocketOutbox(const asio::any_io_executor& executor, OutboxBound bound = {});
  SocketOutbox(const SocketOutbox&) = delete;
  SocketOutbox& operator=(const SocketOutbox&) = delete;

  // Queue one message; dropped once the outbox is closing or finished.
  void send_text(std::string text);
  void send_binary(std::string bytes);
  // Closes with `code` once what is queued went out; later sends are dropped, and so is a second close.
  void close(int code);
  // The session is over (its reading ended): the writer stops without writing what is left.
  void finish();

  // Writes until finish(), a failed write, or the close was written. Run it once per socket, beside the
  // session's reading.
  asio::awaitable<void> write_loop(Socket& socket);

 private:
  struct Outgoing {
    std::string data;
    bool binary = false;
  };
  void _queue(std::string data, bool binary);

  std::deque<Outgoing> _outbox;
  asio::steady_timer _wake;
  OutboxBound _bound;
  bool _closing = false;
  bool _done = false;
  int _close_code = 1000;
};

}  // namespace qavrin::server
