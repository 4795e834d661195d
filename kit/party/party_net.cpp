/*
 * Client for one connection to a party room. open prepares a greeting and starts a WebSocket, and
 * process then drives everything: it polls, sends the greeting and any queued messages once
 * connected, pings, and reads. Incoming text passes through _clean, which builds a new message
 * from checked fields, so handlers of msg get known types and tested values only. A connection
 * that fails or is closed by the room is reported once through ended, always from process; one
 * closed by close() is not reported. After either, the client is finished and cannot be opened
 * again.
 */
#include "kit/party/party_net.h"

#include <algorithm>

#include "engine/io/json_util.h"
#include "engine/net/url.h"
#include "engine/net/web_socket.h"
#include "kit/party/party_protocol.h"

namespace qavrin {

namespace pp = party_protocol;
namespace key = party_protocol::key;

namespace {

// Room messages hold a handful of keys and at most a dozen players: far inside these caps.
constexpr qv::io::JsonLimits ROOM_JSON_LIMITS = {
    .max_bytes = pp::MAX_FRAME_BYTES, .max_depth = 8, .max_keys = 64, .max_values = 1024};

// A type outside KNOWN drops the whole message before its other fields are looked at.
bool is_known(std::string_view t) {
  return std::ranges::find(PartyNet::KNOWN, t) != std::end(PartyNet::KNOWN);
}

// A short text value: texts as they are, numbers and booleans in their text form (to_text), cut to `max`
// bytes at a character boundary.
std::string short_text(const qv::Json& v, std::string_view fallback, std::size_t max) {
  std::string s = v.is_null() ? std::string(fallback) : qv::io::to_text(v, fallback);
  if (s.size() <= max) return s;
  std::size_t cut = max;
  // Steps back over UTF-8 continuation bytes so that no character is split. Three Hebrew letters
  // take 6 bytes; with max 5 the byte at 5 is the second half of the third letter, so the cut
  // moves to 4 and two letters stay.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
    --cut;
  s.resize(cut);
  return s;
}

// A missing key reads as null, the same as a null that was sent. The result refers into the
// message, or to a static null, so the message must outlive it.
const qv::Json& field(const qv::Json& m, std::string_view k) {
  static const qv::Json NONE;
  auto it = m.find(k);
  return it == m.end() ? NONE : *it;
}

// One room player rebuilt, or null when the entry is dropped.
qv::Json clean_player(const qv::Json& p) {
  if (!p.is_object()) return nullptr;
  // The index is what ties an entry to a player, so an entry without a usable one is dropped.
  const auto i = pp::whole(field(p, key::INDEX));
  if (!i) return nullptr;
  const qv::Json& kc_v = field(p, key::CHARACTER_CODE);
  std::string kc = kc_v.is_null() ? "" : qv::io::to_text(kc_v);
  // A code that is neither empty nor a valid one drops the whole entry (also a list or an object).
  if (!kc_v.is_null() && !kc_v.is_string() && !kc_v.is_number()) return nullptr;
  if (!kc.empty() && !pp::is_character_code(kc)) return nullptr;
  qv::Json out = {
      {key::INDEX, *i},
      {key::CHARACTER_CODE, kc},
      {key::CHARACTER, short_text(field(p, key::CHARACTER), pp::DEFAULT_CHARACTER, pp::MAX_CHARACTER_CHARS)}};
  // Hair is optional: a bad style or colour is left out and the player stays.
  const qv::Json& hs = field(p, key::HAIR_STYLE);
  if (hs.is_string() && pp::is_hair_style(hs.get<std::string>())) out[key::HAIR_STYLE] = hs;
  if (const auto hc = pp::whole(field(p, key::HAIR_COLOR), 0, pp::MAX_HAIR_COLOR)) out[key::HAIR_COLOR] = *hc;
  return out;
}

// The limit counts entries looked at, not entries kept. With n 4 and a list of 6 whose second
// entry is bad, the result has 3 and the last two are never read. A place in the result is
// therefore not a player's index.
qv::Json clean_players(const qv::Json& v, int n) {
  qv::Json out = qv::Json::array();
  if (!v.is_array()) return out;
  const int looked = std::min<int>(n, static_cast<int>(v.size()));
  for (int k = 0; k < looked; ++k) {
    qv::Json p = clean_player(v[static_cast<std::size_t>(k)]);
    if (!p.is_null()) out.push_back(std::move(p));
  }
  return out;
}

qv::Json clean_settings(const qv::Json& v) {
  qv::Json out = qv::Json::object();
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // An unknown key or a value out of range is skipped by itself; the other settings are kept.
    if (!pp::is_settings_key(it.key())) continue;
    if (const auto n = pp::whole(it.value(), 0, pp::MAX_SETTING)) out[it.key()] = *n;
  }
  return out;
}

// Strict: a 1 or the text "true" gives no value, so the caller can tell a wrong type from false.
std::optional<bool> boolean(const qv::Json& v) {
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

}  // namespace

PartyNet::PartyNet() : qv::Node("PartyNet") {}
PartyNet::~PartyNet() = default;

// Gives an empty string when there is neither a ticket nor a known mode, which open treats as a
// failure. An https base turns into wss and http into ws; any other base is used as it stands.
std::string PartyNet::socket_url(std::string_view base, std::string_view game_id, std::string_view ticket,
                                 std::string_view mode) {
  std::string url;
  if (base.starts_with("https://")) {
    url = "wss://" + std::string(base.substr(8));
  } else if (base.starts_with("http://")) {
    url = "ws://" + std::string(base.substr(7));
  } else {
    url = std::string(base);
  }
  while (url.ends_with('/'))
    url.pop_back();
  url += pp::PATH;
  url += "?g=" + qv::net::encode_query_value(game_id);
  // A ticket decides alone, and the mode is then not looked at.
  if (!ticket.empty()) {
    url += "&k=" + qv::net::encode_query_value(ticket);
  } else {
    // The mode goes into the query unencoded, which holds only because it must equal one of these
    // two constants.
    if (mode != pp::MODE_OPEN && mode != pp::MODE_JOIN) return "";
    url += "&m=" + std::string(mode);
  }
  return url;
}

void PartyNet::open(const std::string& game_id, const std::string& ticket, const std::string& mode,
                    const std::string& kc, const std::string& ch, const qv::Json& hair) {
  // One connection per client: a second call does nothing, whether the first is running, has
  // failed or is over.
  if (_dead || _socket || _end_pending) return;
  // Built now but sent by process once the socket is open. An invalid character code becomes an
  // empty one, so the greeting can still go out.
  _greeting = {{key::TYPE, pp::msg::HELLO},
               {key::CHARACTER_CODE, kc.empty() || pp::is_character_code(kc) ? kc : ""},
               {key::CHARACTER, ch.empty() ? std::string(pp::DEFAULT_CHARACTER) : ch}};
  const qv::Json& hs = qv::io::get_path(hair, key::HAIR_STYLE);
  if (hs.is_string() && pp::is_hair_style(hs.get<std::string>())) _greeting[key::HAIR_STYLE] = hs;
  if (const auto hc = pp::whole(qv::io::get_path(hair, key::HAIR_COLOR), 0, pp::MAX_HAIR_COLOR))
    _greeting[key::HAIR_COLOR] = *hc;

  // A header value with a line break would end the header early and write one of its own.
  const bool origin_ok = origin.find_first_of("\r\n") == std::string::npos;
  const std::string url = socket_url(base, game_id, ticket, mode);
  if (!origin_ok || url.empty()) {
    // A failure is only noted here and reported by the next process, so ended never fires inside
    // open and the caller has time to connect to it.
    _end_pending = true;
    return;
  }
  // Polled by the tree when there is one, so that a client freed while closing still finishes the closing
  // handshake and the room hears our 1000.
  auto socket =
      tree() ? std::make_unique<qv::net::WebSocket>(*tree()) : std::make_unique<qv::net::WebSocket>();
  // Set before connecting, so the cap holds from the first message on.
  socket->set_max_message_bytes(pp::MAX_FRAME_BYTES);
  if (!socket->connect(url, {{"Origin", origin}})) {
    _end_pending = true;
    return;
  }
  _url = url;
  // Kept only after connect has accepted the address; a failed socket is gone when open returns.
  _socket = std::move(socket);
}

void PartyNet::send_msg(const qv::Json& message) {
  if (_dead) return;
  // Encoded at once, so a queued message keeps the content it had at the time of the call.
  std::string text = encode(message);
  if (_opened && _socket && _socket->is_open()) {
    _socket->send_text(std::move(text));
    return;
  }
  // Also takes messages sent before open. When the queue is full the new message is dropped
  // without a word and the older ones stay.
  if (static_cast<int>(_queue.size()) < MAX_QUEUE) _queue.push_back(std::move(text));
}

// Sets _dead without emitting ended, also when a failure was waiting to be reported. process keeps
// polling afterwards so the closing handshake can finish.
void PartyNet::close() {
  if (_dead) return;
  _dead = true;
  _end_pending = false;
  _queue.clear();
  if (_socket) _socket->close(CLOSE_NORMAL);
}

bool PartyNet::is_open() const {
  return _opened && !_dead && _socket && _socket->is_open();
}

// Writes the object by hand so that "t" comes first whatever order the keys have in the message.
// Anything without a type, or not an object at all, gets an empty one: a bare 5 gives {"t":""}.
std::string PartyNet::encode(const qv::Json& message) {
  std::string out = "{\"t\":";
  out += qv::io::dump_json(message.is_object() && message.contains(key::TYPE) ? message[key::TYPE]
                                                                              : qv::Json(""));
  if (message.is_object()) {
    for (auto it = message.begin(); it != message.end(); ++it) {
      if (it.key() == key::TYPE) continue;
      out += ',';
      out += qv::io::dump_json(qv::Json(it.key()));
      out += ':';
      out += qv::io::dump_json(it.value());
    }
  }
  out += '}';
  return out;
}

void PartyNet::_end() {
  if (_dead) return;
  // Set before the signal, so a handler that calls close or send_msg finds a finished client and
  // nothing happens twice. The signal comes last, and every caller returns right after.
  _dead = true;
  _end_pending = false;
  if (_socket) _socket->close(CLOSE_NORMAL);
  ended.emit();
}

void PartyNet::_read_waiting() {
  while (!_dead && _socket) {
    auto text = _socket->pop_message();
    if (!text) return;
    qv::Json m = _clean(*text);
    // _clean answers a rejected text with an empty object; an accepted one holds at least its
    // type.
    if (!m.empty()) msg.emit(m);
    // A handler may have closed (or ended) the client: nothing more is read.
  }
}

void PartyNet::process(double dt_s) {
  if (_dead) {
    // Closed by us: the closing handshake goes on, and nothing is read or reported.
    if (_socket && _socket->state() != qv::net::SocketState::Closed) _socket->poll();
    return;
  }
  // Reports a failure that open noted earlier.
  if (_end_pending) {
    _end();
    return;
  }
  if (!_socket) return;
  qv::Weak<PartyNet> self(this);
  _socket->poll();
  switch (_socket->state()) {
    case qv::net::SocketState::Open: {
      if (!_opened) {
        _opened = true;
        // The greeting must be the first message the room gets, so it goes ahead of the queue.
        // _opened stays true, so this block runs once.
        _socket->send_text(encode(_greeting));
        for (std::string& text : _queue)
          _socket->send_text(std::move(text));
        _queue.clear();
      }
      _ping_s -= dt_s;
      if (_ping_s <= 0) {
        // Set back to the full interval, not added to it: after a very long frame one ping goes
        // out and not a burst.
        _ping_s = PING_S;
        _socket->send_text(encode({{key::TYPE, pp::msg::PING}}));
      }
      _read_waiting();
      return;
    }
    case qv::net::SocketState::Closed:
      // What came before the close is still the room's word: read it first.
      _read_waiting();
      if (self) _end();
      return;
    default:
      // Every state other than open and closed counts as waiting, and after OPEN_S seconds of it
      // the client gives up.
      _connecting_s += dt_s;
      if (_connecting_s > OPEN_S) _end();
      return;
  }
}

qv::Json PartyNet::_clean(std::string_view text) {
  // Both limits are tested before parsing: text in a script with several bytes to a letter can
  // meet one and break the other.
  if (text.size() > pp::MAX_FRAME_BYTES || pp::char_count(text) > pp::MAX_TEXT_CHARS)
    return qv::Json::object();
  auto parsed = qv::io::parse_json(text, ROOM_JSON_LIMITS);
  if (!parsed || !parsed->is_object()) return qv::Json::object();
  const qv::Json& m = *parsed;
  const qv::Json& t_v = field(m, key::TYPE);
  const std::string t = t_v.is_null() ? "" : qv::io::to_text(t_v);
  if (!is_known(t)) return qv::Json::object();
  // Filled field by field below, so keys that are not named here never reach a handler.
  qv::Json out = {{key::TYPE, t}};
  const auto drop = qv::Json::object();

  if (t == pp::msg::WELCOME) {
    const auto me = pp::whole(field(m, key::ME));
    if (!me) return drop;
    out[key::ME] = *me;
  } else if (t == pp::msg::LOBBY) {
    const qv::Json& ph = field(m, key::PHASE);
    const auto bots = boolean(field(m, key::BOTS));
    const auto can = boolean(field(m, key::CAN_START));
    // Phase and the two flags have no fallback, and a lobby without them is dropped. The other
    // fields get a default or are trimmed.
    if (!ph.is_string() || !bots || !can) return drop;
    const std::string phase = ph.get<std::string>();
    if (phase != pp::phase::MENU && phase != pp::phase::SEARCH && phase != pp::phase::FIND) return drop;
    // Worked out first because it limits both the player entries looked at and the cap.
    const int max = pp::clamped(field(m, key::MAX), 1, pp::MAX_ROOM_PLAYERS, 4);
    const auto host = pp::whole(field(m, key::HOST));
    out[key::PHASE] = phase;
    out[key::PLAYERS] = clean_players(field(m, key::PLAYERS), max);
    // A missing host does not drop the lobby; -1 stands for none.
    out[key::HOST] = host ? *host : -1;
    out[key::BOTS] = *bots;
    out[key::CAN_START] = *can;
    out[key::MIN] = pp::clamped(field(m, key::MIN), 1, pp::MAX_ROOM_PLAYERS, 1);
    out[key::MAX] = max;
    out[key::LEVEL] = pp::clamped(field(m, key::LEVEL), 0, pp::MAX_LEVEL, 0);
    out[key::CAP] = pp::clamped(field(m, key::CAP), 1, max, max);
    out[key::SETTINGS] = clean_settings(field(m, key::SETTINGS));
  } else if (t == pp::msg::GO) {
    const auto seed = pp::whole(field(m, key::SEED));
    if (!seed) return drop;
    // More lenient than the lobby: a missing or odd value starts the game without bots and does
    // not lose the start message.
    const qv::Json& bots = field(m, key::BOTS);
    out[key::PLAYERS] = clean_players(field(m, key::PLAYERS), pp::MAX_ROOM_PLAYERS);
    out[key::SEED] = *seed;
    // Only a boolean true, or a nonzero number, turns bots on.
    out[key::BOTS] =
        bots.is_boolean() ? bots.get<bool>() : (bots.is_number() && qv::io::to_double(bots) != 0);
    out[key::LEVEL] = pp::clamped(field(m, key::LEVEL), 0, pp::MAX_LEVEL, 0);
    out[key::CAP] = pp::clamped(field(m, key::CAP), 1, pp::MAX_ROOM_PLAYERS, 8);
    out[key::SETTINGS] = clean_settings(field(m, key::SETTINGS));
  } else if (t == pp::msg::OUT) {
    const auto i = pp::whole(field(m, key::INDEX));
    if (!i) return drop;
    out[key::INDEX] = *i;
  } else if (t == pp::msg::SAY) {
    const auto i = pp::whole(field(m, key::INDEX));
    const auto k = pp::whole(field(m, key::PHRASE));
    // Both numbers are needed: who speaks and which phrase.
    if (!i || !k) return drop;
    out[key::INDEX] = *i;
    out[key::PHRASE] = *k;
  } else if (t == pp::msg::PLAYER_POS) {
    const auto i = pp::whole(field(m, key::INDEX));
    const auto x = pp::bounded_number(field(m, key::X), pp::MAX_COORD);
    const auto y = pp::bounded_number(field(m, key::Y), pp::MAX_COORD);
    const auto z = pp::bounded_number(field(m, key::Z), pp::MAX_COORD);
    const auto h = pp::bounded_number(field(m, key::HEADING), pp::MAX_COORD);
    // "w" and "a" are cut to integers before they are tested (1.5 passes as 1).
    const auto w = pp::bounded_number(field(m, key::WALK), 1e9);
    const auto a = pp::bounded_number(field(m, key::ARRIVED), 1e9);
    // All seven values must be good. One bad number drops the whole position, so a handler never
    // gets half of one.
    if (!i || !x || !y || !z || !h || !w || !a) return drop;
    const int wi = static_cast<int>(std::trunc(*w));
    const int ai = static_cast<int>(std::trunc(*a));
    // Tested after the cut toward zero: a walk value of 2.9 counts as 2 and passes, 3 is dropped,
    // and -0.5 counts as 0.
    if (wi < 0 || wi > 2 || ai < 0 || ai > 1) return drop;
    out[key::INDEX] = *i;
    out[key::X] = *x;
    out[key::Y] = *y;
    out[key::Z] = *z;
    out[key::HEADING] = *h;
    out[key::WALK] = wi;
    out[key::ARRIVED] = ai;
  } else if (t == pp::msg::ERROR) {
    // Never dropped: an error without a code still arrives, with an empty text.
    out[key::ERROR_CODE] = short_text(field(m, key::ERROR_CODE), "", pp::MAX_ERROR_CHARS);
  }
  // A known type that has no branch above goes out with its type alone.
  return out;
}

}  // namespace qavrin
