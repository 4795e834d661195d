// TestRoom: a scripted party room for the client's tests: a WebSocket server on a free loopback port, on a
// thread of its own, that takes one connection at a time, keeps what it received, and sends or closes when
// the test says so.
//
//   TestRoom room;
//   net->base = room.base();
//   ... room.send(R"({"t":"wel","me":0})"); room.close();
//   room.received()  // every text the client sent, in order
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qavrin::testing {

class TestRoom {
 public:
  TestRoom() : _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    boost::asio::co_spawn(_io, _serve(), boost::asio::detached);
    _thread = std::thread([this] { _io.run(); });
  }
  ~TestRoom() {
    _io.stop();
    _thread.join();
  }

  int port() const { return _acceptor.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // The upgrade request's target and "Origin" header of the last connection.
  std::string target() const {
    std::lock_guard lock(_mutex);
    return _target;
  }
  std::string origin() const {
    std::lock_guard lock(_mutex);
    return _origin;
  }
  int connections() const {
    std::lock_guard lock(_mutex);
    return _connections;
  }
  bool connected() const {
    std::lock_guard lock(_mutex);
    return _open;
  }
  // Every text received, oldest first, over all connections.
  std::vector<std::string> received() const {
    std::lock_guard lock(_mutex);
    return _received;
  }
  // The close code the client sent (0 before any).
  int client_close_code() const {
    std::lock_guard lock(_mutex);
    return _client_close;
  }

  // Sends `text` on the open connection (in order with the other sends and the close).
  void send(std::string text) { _post(Op{false, std::move(text)}); }
  // Closes the open connection with 1000 after what was sent before.
  void close() { _post(Op{true, {}}); }

 private:
  struct Op {
    bool close = false;
    std::string text;
  };
  using Ws = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  void _post(Op op) {
    boost::asio::post(_io, [this, op = std::move(op)]() mutable {
      _ops.push_back(std::move(op));
      if (!_writing) boost::asio::co_spawn(_io, _drain(), boost::asio::detached);
    });
  }

  boost::asio::awaitable<void> _drain() {
    _writing = true;
    while (!_ops.empty() && _ws) {
      Op op = std::move(_ops.front());
      _ops.pop_front();
      auto ws = _ws;
      if (op.close) {
        co_await ws->async_close(boost::beast::websocket::close_code::normal,
                                 boost::asio::as_tuple(boost::asio::use_awaitable));
      } else {
        ws->text(true);
        co_await ws->async_write(boost::asio::buffer(op.text),
                                 boost::asio::as_tuple(boost::asio::use_awaitable));
      }
    }
    _writing = false;
  }

  boost::asio::awaitable<void> _serve() {
    namespace http = boost::beast::http;
    for (;;) {
      auto [e, socket] = co_await _acceptor.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (e) co_return;
      socket.set_option(boost::asio::ip::tcp::no_delay(true));
      auto ws = std::make_shared<Ws>(std::move(socket));
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      auto [re, rn] = co_await http::async_read(ws->next_layer(), buffer, req,
                                                boost::asio::as_tuple(boost::asio::use_awaitable));
      if (re) continue;
      {
        std::lock_guard lock(_mutex);
        _target = std::string(req.target());
        _origin = std::string(req[http::field::origin]);
        ++_connections;
      }
      auto [ae] = co_await ws->async_accept(req, boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ae) continue;
      {
        std::lock_guard lock(_mutex);
        _open = true;
      }
      _ws = ws;
      if (!_ops.empty() && !_writing) boost::asio::co_spawn(_io, _drain(), boost::asio::detached);
      boost::beast::flat_buffer in;
      for (;;) {
        auto [rd, n] = co_await ws->async_read(in, boost::asio::as_tuple(boost::asio::use_awaitable));
        if (rd) {
          std::lock_guard lock(_mutex);
          if (rd == boost::beast::websocket::error::closed) _client_close = ws->reason().code;
          break;
        }
        std::lock_guard lock(_mutex);
        _received.push_back(boost::beast::buffers_to_string(in.data()));
        in.consume(in.size());
      }
      {
        std::lock_guard lock(_mutex);
        _open = false;
      }
      _ws.reset();
    }
  }

  boost::asio::io_context _io;
  boost::asio::ip::tcp::acceptor _acceptor;
  std::thread _thread;
  std::shared_ptr<Ws> _ws;
  std::deque<Op> _ops;
  bool _writing = false;
  mutable std::mutex _mutex;
  std::string _target;
  std::string _origin;
  std::vector<std::string> _received;
  int _connections = 0;
  int _client_close = 0;
  bool _open = false;
};

}  // namespace qavrin::testing
