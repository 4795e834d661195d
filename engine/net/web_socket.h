// WebSocket: a client socket of text messages, driven once per frame without ever blocking.
//
//   qv::net::WebSocket socket(tree);  // polled from tree.frame_started, also while the tree is paused
//   socket.connect("ws://127.0.0.1:8480/api/family/ws", {{"Origin", origin}});
//   ... each frame: if (socket.state() == SocketState::Open) socket.send_text("ping");
//                   while (auto m = socket.pop_message()) handle(*m);
//   socket.close();  // close code 1000
//
// States go Connecting -> Open -> Closing -> Closed, or Connecting -> Closed when the opening fails; a closed
// socket stays closed (make a new one to connect again). "ws://" runs on plain TCP, "wss://" on TLS with the
// system's trusted certificates (or the file named by QV_CA_BUNDLE) and the host name checked.
//
// Incoming messages: text messages are queued in arrival order; binary messages are dropped unread. A message
// over MAX_SOCKET_MESSAGE_BYTES (socket_limits.h) closes the socket (close code 1009) rather than growing
// memory. NOTE: a text message that is not valid UTF-8 fails the connection (close code 1007): the protocol
// requires it and the transport checks it before we see the bytes, so such a message can never be dropped and
// the link kept.
//
// Outgoing messages are written one at a time in the order sent. Sending is possible only while Open.
//
// Destroying a socket that is Open or Closing, when it is polled by a tree, finishes the closing handshake in
// the background of the tree's frames (at most CLOSE_LINGER_S), so the peer always gets our close frame; an
// owner-polled socket is dropped at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/object.h"
#include "engine/net/http_request.h"
#include "engine/net/socket_limits.h"

namespace qv {
class SceneTree;
}

namespace qv::net {

enum class SocketState { Connecting, Open, Closing, Closed };

// "connecting", "open", "closing", "closed".
std::string_view state_word(SocketState state);

class WebSocket : public Object {
 public:
  static constexpr int CLOSE_NORMAL = 1000;
  // The opening (connection, TLS and handshake) must be done within this many seconds.
  static constexpr double OPEN_LIMIT_S = 30.0;
  static constexpr double CLOSE_LINGER_S = 3.0;

  // A socket that its owner polls itself.
  WebSocket();
  // A socket polled by the tree at the start of every frame (paused or not) for as long as both live.
  explicit WebSocket(SceneTree& tree);
  ~WebSocket() override;
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Starts opening `url` ("ws://" or "wss://"), sending `headers` in this order after the handshake's own.
  // Returns at once; the state is Connecting. An error (another scheme, a malformed URL or header, a socket
  // already started) starts nothing and leaves the state as it was.
  Result<void> connect(std::string_view url, std::vector<HttpHeader> headers = {});
  // The longest message taken (bytes, at most MAX_SOCKET_MESSAGE_BYTES); a longer one closes the socket with
  // 1009 before it is buffered whole. Set before connect().
  void set_max_message_bytes(std::size_t bytes);

  // Moves the socket on without waiting: finishes what the network has done since the last poll.
  void poll();

  SocketState state() const;
  bool is_open() const { return state() == SocketState::Open; }

  // Queues one text message; false (and nothing is sent, now or later) unless the socket is Open.
  bool send_text(std::string text);
  // The oldest text message not yet taken, or nullopt. Messages that arrived before the socket closed can
  // still be taken once it is Closed.
  std::optional<std::string> pop_message();

  // Starts the closing handshake with `code` (1000, or 3000-4999) once the messages already sent are
  // written. Closing a socket that is still connecting abandons the opening; the state is then Closed at
  // once.
  void close(int code = CLOSE_NORMAL);

  // After Closed: the close code the peer sent (0 when it sent none), and one line on why the socket closed
  // when it was not a clean closing handshake ("" otherwise). Neither ever holds the URL's query.
  int close_code() const;
  const std::string& error() const;

  std::string log_tag() const override { return "socket"; }

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
  std::size_t _max_message = MAX_SOCKET_MESSAGE_BYTES;
  SceneTree* _tree = nullptr;
  std::weak_ptr<const Liveness> _tree_alive;
};

}  // namespace qv::net
