/*
 * Runs one guest exchange as a small state machine driven by frames. start() opens the socket,
 * process() sends the join once the socket is open and feeds incoming messages to _take(), and
 * each way out goes through _end(). That function latches _ended, so one result is emitted and
 * nothing runs after it. A good token reaches the session before the result is announced.
 */
#include "shell/guest.h"

#include <array>
#include <cstddef>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/net/web_socket.h"
#include "kit/hub_protocol.h"
#include "shell/session.h"
#include "shell/socket_url.h"

namespace qavrin {

namespace hp = hub_protocol;
namespace key = hub_protocol::key;

namespace {

// 36 characters; random_id() takes each byte modulo this length, so byte 37 gives index 1, "b".
constexpr std::string_view ID_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Guest::Guest() : qv::Node("Guest") {
  set_process_mode(qv::ProcessMode::Always);
}

Guest::~Guest() = default;

void Guest::set_services(const Services& services) {
  _session = services.session;
}

std::string Guest::random_id() {
  std::array<std::byte, ID_LENGTH> bytes;
  qv::io::fill_random(bytes);
  std::string id;
  for (std::byte b : bytes)
    id.push_back(ID_ALPHABET[static_cast<unsigned>(b) % ID_ALPHABET.size()]);
  return id;
}

void Guest::start() {
  if (_socket || _ended) return;
  // Set before the address is checked, so id() is filled even when the exchange ends right here.
  _id = random_id();
  const auto url = socket_url(hp::PATH);
  if (!url || !tree()) {
    qv::log_info("guest", "אין כתובת לשקע הרכזת; לא נוצרה זהות אורח");
    _end(false);
    return;
  }
  _socket = std::make_unique<qv::net::WebSocket>(*tree());
  if (auto started = _socket->connect(*url, hub_socket_headers()); !started) {
    qv::log_info("guest", "השקע לא נפתח: {}", started.error().message);
    _end(false);
  }
}

void Guest::process(double dt_s) {
  if (_ended || !_socket) return;
  _seconds_left -= dt_s;
  if (_seconds_left <= 0) {
    qv::log_info("guest", "אין תשובה מהרכזת; לא נוצרה זהות אורח");
    _end(false);
    return;
  }
  // The socket was polled at the start of this frame.
  const qv::net::SocketState state = _socket->state();
  if (state == qv::net::SocketState::Open && !_join_sent) {
    const qv::Json join = {{key::TYPE, hp::msg::JOIN},
                           {key::ID, _id},
                           {key::CHARACTER, "unicorn"},
                           {key::NK, 0},
                           {key::LK, qv::Json::array()},
                           {key::APP, 1},
                           {key::GUEST, 1}};
    // Keeps the result of the send, so a join that did not go out is tried again on the next
    // frame.
    _join_sent = _socket->send_text(qv::io::dump_json(join));
  }
  // What came before a close is still read: a token followed at once by the hub's close counts.
  while (auto message = _socket->pop_message()) {
    // Must return at once: _take() ended the exchange and _end() has already freed the socket this
    // loop reads from.
    if (_take(*message)) return;
  }
  if (state == qv::net::SocketState::Closed) {
    qv::log_info("guest", "השקע נסגר לפני שהגיע אסימון: {}", _socket->error());
    _end(false);
  }
}

bool Guest::_take(const std::string& message) {
  auto parsed = qv::io::parse_json(message);
  // Unreadable or unrelated messages are passed over. The exchange goes on waiting and the time
  // limit still bounds it.
  if (!parsed || !parsed->is_object()) return false;
  const qv::Json& msg = *parsed;
  const std::string type = qv::io::to_text(qv::io::get_path(msg, key::TYPE));
  if (type == hp::msg::ERROR) {
    qv::log_info("guest", "הרכזת סירבה ליצור זהות אורח");
    _end(false);
    return true;
  }
  if (type != hp::msg::GUEST_TOKEN) return false;
  const qv::Json& tok = qv::io::get_path(msg, key::TOKEN);
  if (!tok.is_string()) return false;
  const std::string token = tok.get<std::string>();
  // Both bounds are inclusive: 16 and 256 characters pass, 15 and 257 do not.
  if (token.size() < MIN_TOKEN_LENGTH || token.size() > MAX_TOKEN_LENGTH) return false;
  // The session is held weakly and may have been freed meanwhile; then there is nobody to take the
  // identity.
  Session* session = _session.get();
  if (!session) {
    _end(false);
    return true;
  }
  // Before _end(), so that listeners of finished already find the identity in the session.
  session->guest_created(_id, token);
  _end(true);
  return true;
}

void Guest::_end(bool made) {
  // Makes a second end harmless: finished is emitted at most once.
  if (_ended) return;
  _ended = true;
  if (_socket) {
    _socket->close(qv::net::WebSocket::CLOSE_NORMAL);
    // Freed now; a socket still closing finishes its closing handshake on the tree's frames.
    _socket.reset();
  }
  set_processing(false);
  finished.emit(made);
  // Queued and not immediate, because this runs inside the node's own process() or start().
  queue_free();
}

}  // namespace qavrin
