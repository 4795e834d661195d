#include "shell/hub_connection.h"

#include <algorithm>
#include <random>

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "engine/net/web_socket.h"
#include "kit/hub_protocol.h"
#include "shell/socket_url.h"

namespace qavrin {

namespace hp = hub_protocol;

namespace {

// The character a join names when the account has none.
constexpr std::string_view DEFAULT_CHARACTER = "unicorn";

HubConnection::RandomSource default_random() {
  auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

std::string_view status_word(HubStatus status) {
  switch (status) {
    case HubStatus::Closed:
      return "closed";
    case HubStatus::Connecting:
      return "connecting";
    case HubStatus::Online:
      return "online";
    case HubStatus::Offline:
      return "offline";
    case HubStatus::Replaced:
      return "replaced";
    case HubStatus::Auth:
      return "auth";
  }
  return "closed";
}

HubConnection::HubConnection(qv::Node& host, IdentitySource identity)
    : _host(host), _identity(std::move(identity)), _random(default_random()) {}

HubConnection::~HubConnection() = default;

void HubConnection::set_random(RandomSource random) {
  _random = random ? std::move(random) : default_random();
}

void HubConnection::start() {
  _wanted = true;
  if (!_socket && _retry_s < 0) _connect();
}

void HubConnection::stop() {
  _wanted = false;
  _retry_s = -1;
  _drop_socket(Close::Yes);
  _set_status(HubStatus::Closed);
}

void HubConnection::me_arrived() {
  _me_ok = true;
  _attempts = 0;
  _set_status(HubStatus::Online);
}

void HubConnection::end(HubStatus status) {
  _drop_socket(Close::Yes);
  _retry_s = -1;
  _set_status(status);
}

bool HubConnection::send_msg(const qv::Json& msg) {
  if (!_opened || !_socket || !_socket->is_open()) return false;
  return _send_text(qv::io::dump_json(msg));
}

bool HubConnection::_send_text(std::string text) {
  if (!_socket || !_socket->send_text(text)) return false;
  if (_sent.size() == SENT_LOG) _sent.pop_front();
  _sent.push_back(std::move(text));
  return true;
}

void HubConnection::_connect() {
  qv::SceneTree* t = _host.tree();
  const auto url = socket_url(hp::PATH);
  if (!t || !url) {
    qv::log_info("hub", "אין כתובת לשקע הרכזת");
    _schedule_reconnect();
    return;
  }
  auto socket = std::make_unique<qv::net::WebSocket>(*t);
  _opened = false;
  _me_ok = false;
  if (auto started = socket->connect(*url, hub_socket_headers()); !started) {
    qv::log_info("hub", "השקע לא נפתח: {}", started.error().message);
    _schedule_reconnect();
    return;
  }
  _socket = std::move(socket);
  ++_socket_gen;
  _set_status(HubStatus::Connecting);
}

void HubConnection::_send_join() {
  const std::optional<HubIdentity> identity = _identity();
  if (!identity) return;
  _joined_id = identity->pid;
  const std::string_view ch = identity->ch.empty() ? DEFAULT_CHARACTER : std::string_view(identity->ch);
  const qv::Json join = {{hp::key::TYPE, hp::msg::JOIN},
                         {hp::key::ID, _joined_id},
                         {hp::key::CHARACTER, ch},
                         {hp::key::NK, 0},
                         {hp::key::LK, qv::Json::array()},
                         {hp::key::KEEP, 1},
                         {hp::key::APP, 1},
                         {hp::key::TOKEN, identity->tok}};
  // Straight to the socket: the join carries the token, so it stays out of the sent log.
  _opened = _socket->send_text(qv::io::dump_json(join));
  _ping_s = PING_S;
}

void HubConnection::poll(double dt_s) {
  if (!_socket) {
    if (_retry_s < 0) return;
    _retry_s -= dt_s;
    if (_retry_s >= 0) return;
    _retry_s = -1;
    if (!_wanted) return;
    const std::optional<HubIdentity> identity = _identity();
    if (identity && identity->exists()) _connect();
    return;
  }
  // The tree polled the socket at the start of this frame.
  switch (_socket->state()) {
    case qv::net::SocketState::Open:
      if (!_opened) _send_join();
      if (!_drain()) return;
      _ping_s -= dt_s;
      if (_ping_s <= 0) {
        _ping_s = PING_S;
        _send_text(std::string(hp::PING));
      }
      return;
    case qv::net::SocketState::Closed:
      // What arrived before the close still counts: a hub that says "replaced" and closes at once must not
      // be answered by a reconnection.
      if (!_drain()) return;
      qv::log_info("hub", "השקע נסגר: {}", _socket->error());
      _drop_socket(Close::No);
      if (_status != HubStatus::Replaced && _status != HubStatus::Auth) _schedule_reconnect();
      return;
    case qv::net::SocketState::Connecting:
    case qv::net::SocketState::Closing:
      return;
  }
}

bool HubConnection::_drain() {
  // NOTE: a listener may stop the link, or stop and start it, which frees this socket and may make a new
  // one; the generation tells, so the freed socket is never touched and the new one waits for its own frame.
  const std::uint64_t gen = _socket_gen;
  qv::net::WebSocket* socket = _socket.get();
  while (gen == _socket_gen) {
    std::optional<std::string> text = socket->pop_message();
    if (!text) break;
    if (*text == hp::PONG) continue;
    if (on_frame) on_frame(*text);
  }
  return gen == _socket_gen;
}

void HubConnection::_drop_socket(Close close) {
  if (_socket) {
    // Freed now; a socket still closing finishes its closing handshake on the tree's frames.
    if (close == Close::Yes) _socket->close(qv::net::WebSocket::CLOSE_NORMAL);
    _socket.reset();
  }
  ++_socket_gen;
  _opened = false;
  _me_ok = false;
}

void HubConnection::_schedule_reconnect() {
  if (!_wanted || _status == HubStatus::Replaced || _status == HubStatus::Auth) return;
  const double base =
      BACKOFF[std::min<std::size_t>(static_cast<std::size_t>(_attempts), std::size(BACKOFF) - 1)];
  ++_attempts;
  const double r = std::clamp(_random(), 0.0, 1.0);
  _retry_s = base * (1.0 - JITTER + r * 2.0 * JITTER);
  _set_status(HubStatus::Offline);
}

void HubConnection::_set_status(HubStatus status) {
  if (status == _status) return;
  _status = status;
  qv::log_info("hub", "מצב החיבור: {}", status_word(status));
  if (on_status) on_status(status);
}

}  // namespace qavrin
