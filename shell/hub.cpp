#include "shell/hub.h"

#include <algorithm>
#include <random>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "engine/net/web_socket.h"
#include "shell/session.h"
#include "shell/socket_url.h"

namespace qavrin {

namespace {

qv::Json empty_clan() {
  return {{"lead", ""}, {"ms", qv::Json::array()}, {"inv", qv::Json::array()}, {"max", 8}};
}

Hub::RandomSource default_random() {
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

Hub::Hub() : qv::Node("Hub"), _random(default_random()), _clan(empty_clan()) {
  set_process_mode(qv::ProcessMode::Always);
}

Hub::~Hub() = default;

void Hub::set_services(const Services& services) {
  _session = services.session;
}

Session* Hub::session() const {
  return _session.get();
}

void Hub::set_random(RandomSource random) {
  _random = random ? std::move(random) : default_random();
}

// ---- the link

void Hub::start() {
  Session* session = _session.get();
  if (!session || !session->hub_identity()) return;
  // Whatever the hub sent for another identity (its clan and wallet included) must not outlive it.
  if (_status != HubStatus::Closed && !_joined_id.empty() && _joined_id != session->hub_pid()) stop();
  _wanted = true;
  if (!_socket && _retry_s < 0) _connect();
}

void Hub::stop() {
  _wanted = false;
  _retry_s = -1;
  _drop_socket(Close::Yes);
  _clear_state();
  _set_status(HubStatus::Closed);
  roster_changed.emit();
  clan_changed.emit();
  wallet_changed.emit(_lumi, _lumi_locked);
}

void Hub::_clear_state() {
  _me_ok = false;
  _me_data = qv::Json::object();
  _members = qv::Json::array();
  _groups = qv::Json::array();
  _friends_info = qv::Json::object();
  _friend_code.clear();
  _clan = empty_clan();
  _lumi = -1;
  // A guest's lumi are always locked; the account's own lock comes with its first wallet message.
  _lumi_locked = !_signed_in();
}

bool Hub::send_msg(const qv::Json& msg) {
  if (!_opened || !_socket || !_socket->is_open()) return false;
  return _send_text(qv::io::dump_json(msg));
}

bool Hub::_send_text(std::string text) {
  if (!_socket || !_socket->send_text(text)) return false;
  if (_sent.size() == SENT_LOG) _sent.pop_front();
  _sent.push_back(std::move(text));
  return true;
}

void Hub::_connect() {
  qv::SceneTree* t = tree();
  const auto url = socket_url(PATH);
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

void Hub::_send_join() {
  Session* session = _session.get();
  if (!session) return;
  _joined_id = session->hub_pid();
  const std::string& ch = session->ch();
  const qv::Json join = {
      {"t", "join"}, {"id", _joined_id},         {"ch", ch.empty() ? std::string("unicorn") : ch},
      {"nk", 0},     {"lk", qv::Json::array()},  {"keep", 1},
      {"app", 1},    {"tok", session->hub_tok()}};
  // Straight to the socket: the join carries the token, so it stays out of the sent log.
  _opened = _socket->send_text(qv::io::dump_json(join));
  _ping_s = PING_S;
}

void Hub::process(double dt_s) {
  if (!_socket) {
    if (_retry_s < 0) return;
    _retry_s -= dt_s;
    if (_retry_s >= 0) return;
    _retry_s = -1;
    Session* session = _session.get();
    if (_wanted && session && session->hub_identity()) _connect();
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
        _send_text("ping");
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

bool Hub::_drain() {
  // NOTE: a handler may stop the hub, or stop and start it, which frees this socket and may make a new one;
  // the generation tells, so the freed socket is never touched and the new one waits for its own frame.
  const std::uint64_t gen = _socket_gen;
  qv::net::WebSocket* socket = _socket.get();
  while (gen == _socket_gen) {
    std::optional<std::string> text = socket->pop_message();
    if (!text) break;
    if (*text == "pong") continue;
    handle_frame(*text);
  }
  return gen == _socket_gen;
}

void Hub::_drop_socket(Close close) {
  if (_socket) {
    // Freed now; a socket still closing finishes its closing handshake on the tree's frames.
    if (close == Close::Yes) _socket->close(qv::net::WebSocket::CLOSE_NORMAL);
    _socket.reset();
  }
  ++_socket_gen;
  _opened = false;
  _me_ok = false;
}

void Hub::_schedule_reconnect() {
  if (!_wanted || _status == HubStatus::Replaced || _status == HubStatus::Auth) return;
  const double base =
      BACKOFF[std::min<std::size_t>(static_cast<std::size_t>(_attempts), std::size(BACKOFF) - 1)];
  ++_attempts;
  const double r = std::clamp(_random(), 0.0, 1.0);
  _retry_s = base * (1.0 - JITTER + r * 2.0 * JITTER);
  _set_status(HubStatus::Offline);
}

void Hub::_set_status(HubStatus status) {
  if (status == _status) return;
  _status = status;
  qv::log_info("hub", "מצב החיבור: {}", status_word(status));
  status_changed.emit(status);
}

bool Hub::_signed_in() const {
  Session* session = _session.get();
  return session && session->logged_in();
}

const std::string& Hub::_own_pid() const {
  static const std::string none;
  Session* session = _session.get();
  return session ? session->pid() : none;
}

}  // namespace qavrin
