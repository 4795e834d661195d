// HubConnection: the family hub's link itself, the socket at the hub's path and everything that keeps it up.
// It knows nothing of what the messages mean: its owner (Hub) reads every frame and tells it when the hub
// answered the join or ended the link.
//
// Each socket opens with two headers ("Origin", "X-Qavrin-App"), then one join message, as the identity that
// the owner's source gives at that moment. A keep-alive PING goes out every PING_S of frame time while the
// socket is open; the hub's PONG is dropped unread. A socket that fails or closes is made again after a
// back-off delay (BACKOFF, with ±JITTER from the random source), without end while the link is wanted; a link
// that the hub ended (end()) waits for the next start().
//
// Frames: poll() once per frame drains every message that arrived, in order, into on_frame. A listener may
// stop or restart the link from inside on_frame; the drain then ends at once and never reads from a socket
// other than the one it started with.
//
// NOTE: the join carries the identity's token, so it never reaches a log line or the sent log.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"

namespace qv {
class Node;
}
namespace qv::net {
class WebSocket;
}

namespace qavrin {

enum class HubStatus {
  Closed,      // no link is wanted: at first and after stop()
  Connecting,  // a socket is opening, or open and waiting for "me"
  Online,      // "me" arrived on the current socket
  Offline,     // the socket failed or closed; a reconnection is pending
  Replaced,    // the same identity joined elsewhere; no reconnection
  Auth,        // the hub refused the identity; no reconnection
};

// "closed", "connecting", "online", "offline", "replaced", "auth".
std::string_view status_word(HubStatus status);

// Who a link joins as: the session's hub id, its token and the account's character id (empty when it has
// none).
struct HubIdentity {
  std::string pid;
  std::string tok;
  std::string ch;
  // A session without an identity gives an empty id or token.
  bool exists() const { return !pid.empty() && !tok.empty(); }
};

class HubConnection {
 public:
  // Base delay of the n-th reconnection in a row; the last one serves every later attempt.
  static constexpr double BACKOFF[] = {0.5, 1.0, 2.0, 4.0, 8.0, 15.0};
  // Each delay is the base times a factor from 1 - JITTER to 1 + JITTER.
  static constexpr double JITTER = 0.2;
  static constexpr double PING_S = 30.0;
  static constexpr std::size_t SENT_LOG = 50;

  // Uniform in [0, 1].
  using RandomSource = std::function<double()>;
  // The session's hub identity as it is now; nullopt when there is no session.
  using IdentitySource = std::function<std::optional<HubIdentity>()>;

  // `host`: the node whose tree polls the sockets; it outlives the connection.
  HubConnection(qv::Node& host, IdentitySource identity);
  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  // Every text frame of the hub but PONG, in arrival order.
  std::function<void(std::string_view text)> on_frame;
  // Every change of status().
  std::function<void(HubStatus status)> on_status;

  // Replaces the back-off's random source; an empty one restores the default.
  void set_random(RandomSource random);

  // Marks the link wanted, and connects at once when no socket exists and no reconnection is pending. The
  // owner checks first that an identity exists.
  void start();
  // Gives the link up: no reconnection, the socket closed with code 1000, status Closed.
  void stop();
  // The hub answered the join on the current socket: status Online, and the back-off starts again.
  void me_arrived();
  // The hub ended the link for this identity (`status`: Replaced or Auth): the socket is closed by us, so
  // that nothing waits on the hub to do it, and nothing reconnects until the next start().
  void end(HubStatus status);
  // One frame's work: the pending reconnection's countdown, or the socket's join, drain and keep-alive.
  void poll(double dt_s);

  // Sends one message as one JSON text frame; false (and nothing is sent, now or later) until the join went
  // out on an open socket, or when the socket refuses the frame.
  bool send_msg(const qv::Json& msg);

  HubStatus status() const { return _status; }
  // "me" arrived on the current socket.
  bool me_ok() const { return _me_ok; }
  bool has_socket() const { return _socket != nullptr; }
  // Reconnections scheduled since the last "me".
  int attempts() const { return _attempts; }
  // Seconds until the pending reconnection; negative when none is pending.
  double retry_s() const { return _retry_s; }
  // The hub id of the last join; never cleared.
  const std::string& joined_id() const { return _joined_id; }
  // The last SENT_LOG texts that left on the hub's sockets, oldest first: messages and keep-alives, never the
  // join.
  const std::deque<std::string>& sent() const { return _sent; }

 private:
  void _connect();
  void _send_join();
  bool _send_text(std::string text);
  // Drains the socket's messages; false when a listener stopped or replaced the socket meanwhile.
  bool _drain();
  // Forgets the current socket (closed with 1000 first when `close` is set); ends any drain of it.
  enum class Close { No, Yes };
  void _drop_socket(Close close);
  void _schedule_reconnect();
  void _set_status(HubStatus status);

  qv::Node& _host;
  IdentitySource _identity;
  RandomSource _random;

  std::unique_ptr<qv::net::WebSocket> _socket;
  // Advanced whenever the current socket is dropped or replaced: a drain that finds another number stops.
  std::uint64_t _socket_gen = 0;
  bool _opened = false;
  bool _me_ok = false;
  HubStatus _status = HubStatus::Closed;
  int _attempts = 0;
  double _retry_s = -1;
  double _ping_s = PING_S;
  bool _wanted = false;
  std::string _joined_id;
  std::deque<std::string> _sent;
};

}  // namespace qavrin
