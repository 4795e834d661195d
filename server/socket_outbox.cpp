/*
 * Holds a socket session's outgoing messages in a queue that one coroutine, write_loop, drains.
 * The senders append and then cancel a timer that never expires by itself, which is how the
 * sleeping writer learns of work. Two flags steer it: closing lets the queue drain before the
 * close frame, done ends the loop with whatever is left unsent.
 */
#include "server/socket_outbox.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>

namespace qavrin::server {

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<bool> send_binary_message(Socket& socket, const std::string& bytes) {
  socket.binary(true);
  auto [error, written] = co_await socket.async_write(asio::buffer(bytes), use_tuple);
  co_return !error;
}

}  // namespace

SocketOutbox::SocketOutbox(const asio::any_io_executor& executor, OutboxBound bound)
    : _wake(executor), _bound(bound) {
  // The timer never fires: the writer sleeps on it until a cancel wakes it.
  _wake.expires_at(asio::steady_timer::time_point::max());
}

void SocketOutbox::send_text(std::string text) {
  _queue(std::move(text), false);
}

void SocketOutbox::send_binary(std::string bytes) {
  _queue(std::move(bytes), true);
}

void SocketOutbox::close(int code) {
  if (_closing || _done) return;
  _closing = true;
  _close_code = code;
  _wake.cancel_one();
}

void SocketOutbox::finish() {
  _done = true;
  _wake.cancel();
}

void SocketOutbox::_queue(std::string data, bool binary) {
  if (_closing || _done) return;
  // With max_waiting at 2, a third message finds two waiting: it is dropped, the close is set, and
  // the two still go out.
  if (_bound.max_waiting > 0 && _outbox.size() >= _bound.max_waiting) {
    close(_bound.close_code);
    return;
  }
  _outbox.push_back({std::move(data), binary});
  // A cancel that finds the writer busy wakes nothing, but the loop checks the queue and the flags
  // again before it sleeps.
  _wake.cancel_one();
}

asio::awaitable<void> SocketOutbox::write_loop(Socket& socket) {
  for (;;) {
    while (!_outbox.empty() && !_done) {
      Outgoing out = std::move(_outbox.front());
      _outbox.pop_front();
      // NOTE: one plain co_await per statement; GCC 12 mishandles awaited temporaries inside a conditional.
      bool written = false;
      if (out.binary) {
        written = co_await send_binary_message(socket, out.data);
      } else {
        written = co_await qavrin::server::send_text(socket, out.data);
      }
      if (!written) _done = true;
    }
    // Tested before the closing flag, so a failed write or finish() sends no close frame.
    if (_done) co_return;
    if (_closing) {
      const auto code = static_cast<websocket::close_code>(_close_code);
      co_await socket.async_close(code, use_tuple);
      co_return;
    }
    // Woken by a cancel: more to send, a close, or the end.
    co_await _wake.async_wait(use_tuple);
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return;
  }
}

}  // namespace qavrin::server
