/*
 * Runs one party room from the lobby into the game, standing between the hub, which invites
 * people, the socket client, which talks to the room, and the lobby model, which the player edits.
 * Each start ends in _connect, whose client feeds room messages to _on_msg. Room states are kept
 * in last_lob and written into the model by _refresh_model, while model changes go out through
 * _send_changes. The _applying flag and the _sent mirror keep what came from the room from being
 * sent back to it. A start or leave raises _generation, which ends an opening that is still
 * waiting for the hub.
 */
#include "kit/party/party_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"
#include "kit/party/party_protocol.h"

namespace qavrin {

namespace pp = party_protocol;
namespace key = party_protocol::key;
namespace hp = hub_protocol;

namespace {

// The pause between two looks for the hub's answer; with GVS_WAIT_S at 3.0 that makes about 30
// looks before begin_open gives up.
constexpr double HUB_POLL_S = 0.1;

// Reads a key without throwing: a missing key, or a value that is not an object, gives a shared
// null. The result refers into m, so m must outlive it; passing a temporary would leave a dangling
// reference.
const qv::Json& field(const qv::Json& m, std::string_view k) {
  static const qv::Json NONE;
  if (!m.is_object()) return NONE;
  auto it = m.find(k);
  return it == m.end() ? NONE : *it;
}

// The bounds of one billion either way keep the cast within int, so a huge number from the wire
// ends as the fallback.
int int_of(const qv::Json& m, std::string_view k, int fallback) {
  const auto v = pp::whole(field(m, k), -1e9, 1e9);
  return v ? static_cast<int>(*v) : fallback;
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool bool_of(const qv::Json& m, std::string_view k) {
  const qv::Json& v = field(m, k);
  return v.is_boolean() && v.get<bool>();
}

// An answer time from the hub: a whole number of ms from 0 to MAX_ANSWER_MS, else the default.
std::int64_t answer_ms(const qv::Json& m, std::string_view k, std::int64_t fallback) {
  const qv::Json& v = field(m, k);
  if (v.is_null()) return fallback;
  const auto ms = pp::whole(v, 0, 1e12);
  if (!ms) return fallback;
  // A long time is cut, not replaced by the default: 700000 becomes 600000.
  return std::min(*ms, PartySession::MAX_ANSWER_MS);
}

// The player ids of a hub list: texts of 1 to 64 characters, each once, at most MAX_AWAITED.
std::vector<std::string> ids_of(const qv::Json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const qv::Json& id : v) {
    // The limit counts accepted ids, so invalid or repeated entries before them do not use it up.
    if (static_cast<int>(out.size()) >= PartySession::MAX_AWAITED) break;
    if (!id.is_string()) continue;
    const std::string s = id.get<std::string>();
    // The size is in bytes, and the linear search stays cheap because out holds at most
    // MAX_AWAITED ids.
    if (s.empty() || s.size() > 64 || std::ranges::find(out, s) != out.end()) continue;
    out.push_back(s);
  }
  return out;
}

double round2(double v) {
  return std::round(v * 100.0) / 100.0;
}

// The steady clock never jumps when the device's time is set, so deadlines built on it keep their
// length.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PartySession::PartySession() : qv::Node("PartySession"), now_ms(steady_ms) {}
PartySession::~PartySession() = default;

// ---- static helpers

int PartySession::extra_wire_value(const qv::Json& extra_def, int option) {
  // Where the extra lists wire values, the option is an index into them: with vals 4, 6, 8 option
  // 1 is sent as 6. Without a list, or for an index or entry that does not fit, the option number
  // itself is the wire value.
  const qv::Json& vals = field(extra_def, "vals");
  if (vals.is_array() && option >= 0 && option < static_cast<int>(vals.size())) {
    if (const auto v = pp::whole(vals[static_cast<std::size_t>(option)], 0, pp::MAX_SETTING))
      return static_cast<int>(*v);
  }
  return option;
}

// The reverse of extra_wire_value: turns the room's settings into option numbers, keyed by extra
// id. Settings without a definition and values that fit no option are left out, so the caller can
// merge the result over existing extras without damaging them.
qv::Json PartySession::extras_from_st(const qv::Json& extra_defs, const qv::Json& st) {
  qv::Json out = qv::Json::object();
  if (!extra_defs.is_array() || !st.is_object()) return out;
  for (const qv::Json& d : extra_defs) {
    const qv::Json& id_v = field(d, "id");
    if (!id_v.is_string()) continue;
    const std::string id = id_v.get<std::string>();
    const auto wire = pp::whole(field(st, id), 0, pp::MAX_SETTING);
    if (!wire) continue;
    int option = static_cast<int>(*wire);
    const qv::Json& vals = field(d, "vals");
    if (vals.is_array()) {
      // With a value list the wire number must occur in it, and -1 marks "not found": 8 in 4, 6, 8
      // gives option 2, while 5 gives nothing. The first match wins if a value is listed twice.
      option = -1;
      for (std::size_t k = 0; k < vals.size(); ++k) {
        if (pp::whole(vals[k]) == *wire) {
          option = static_cast<int>(k);
          break;
        }
      }
    }
    const qv::Json& options = field(d, "options");
    const int n = options.is_array() ? static_cast<int>(options.size()) : 0;
    // The option must also exist in the options list, so an extra without options is never
    // reported.
    if (option >= 0 && option < n) out[id] = option;
  }
  return out;
}

double PartySession::wrap_heading(double h) {
  if (!std::isfinite(h)) return 0;
  const double two_pi = 2 * std::numbers::pi;
  // Subtracts the nearest whole number of turns, so large headings need no loop: 9.3 less one turn
  // of about 6.283 gives about 3.017.
  double w = std::remainder(h, two_pi);
  if (w > std::numbers::pi) w -= two_pi;
  if (w < -std::numbers::pi) w += two_pi;
  return w;
}

// ---- model

void PartySession::set_model(LobbyModel* model) {
  _model = model;
  _follow_model();
}

// Called both when the model is set and on each connect, so it returns early if this model is
// already followed; a second connection would handle every change twice.
void PartySession::_follow_model() {
  LobbyModel* m = _model.get();
  if (!m || _followed == m) return;
  _followed = m;
  m->changed.connect(*this, [this, m] {
    // A model that has been replaced may still emit; its changes must not reach the room.
    if (_model.get() == m) _send_changes();
  });
}

// ---- starts

void PartySession::_connect(const std::string& ticket, const std::string& mode) {
  // The former client is closed before a new one is made, which keeps the session to one socket at
  // a time.
  if (PartyNet* old = _net.get()) {
    old->close();
    old->queue_free();
  }
  _net = nullptr;
  auto made = std::make_unique<PartyNet>();
  made->base = qv::io::to_text(field(conf, "base"));
  made->origin = qv::io::to_text(field(conf, "origin"));
  PartyNet* n = add_child(std::move(made));
  _net = n;
  // Both handlers compare their own client with the current one, so a late message or end from a
  // replaced client cannot disturb the new connection.
  n->msg.connect(*this, [this, n](const qv::Json& m) {
    if (_net.get() == n) _on_msg(m);
  });
  n->ended.connect(*this, [this, n] {
    if (_net.get() == n) _on_ended();
  });
  // The two hair values are passed on only when the look has them, so their absence stays visible
  // to the client.
  qv::Json hair = qv::Json::object();
  if (look.contains("hs")) hair["hs"] = look["hs"];
  if (look.contains("hc")) hair["hc"] = look["hc"];
  const std::string kc = qv::io::to_text(field(look, "kc"));
  const std::string ch = qv::io::to_text(field(look, "ch"), pp::DEFAULT_CHARACTER);
  // Opened only after the handlers are connected, so nothing the client reports can be missed.
  n->open(game_id, ticket, mode, kc, ch, hair);
  _follow_model();
}

// Asks the hub for a room and polls for the answer, then connects with the ticket it named. If the
// hub is absent, offline or signed out, answers too late, or answers without a room and a ticket,
// it opens an anonymous room with an empty ticket.
qv::Task<void> PartySession::begin_open(std::vector<std::string> invitees, bool all_friends) {
  _searching = false;
  _left = false;
  const int generation = ++_generation;
  PartyHub* h = hub.get();
  if (h && h->is_online() && h->is_signed_in()) {
    _gvs = qv::Json::object();
    _gvs_answered = false;
    // Connected before the request goes out, because the hub may answer from inside party_open.
    // Only the first answer is taken, and only while this attempt is the current one.
    qv::Connection listening = h->party_session.connect(*this, [this, generation](const qv::Json& m) {
      if (_gvs_answered || generation != _generation) return;
      _gvs = m;
      _gvs_answered = true;
    });
    const bool clan = h->in_clan();
    h->party_open(game_id, invitees, all_friends, clan);
    double waited = 0;
    while (!_gvs_answered && waited < GVS_WAIT_S) {
      qv::SceneTree* t = tree();
      if (!t) break;
      co_await t->timer(HUB_POLL_S, qv::ProcessMode::Always);
      waited += HUB_POLL_S;
      // Left, freed or started anew meanwhile: this attempt is over.
      if (_left || generation != _generation) break;
    }
    listening.disconnect();
    // Checked before anything is stored or connected, so an outdated attempt cannot replace the
    // client of a newer start.
    if (_left || generation != _generation) co_return;
    // The hub is held weakly and may have gone during the wait, so the pointer from before it is
    // not reused.
    h = hub.get();
    // A copy, because s and k refer into it and must stay valid through the calls below.
    const qv::Json answer = _gvs;
    const qv::Json& s = field(answer, hp::key::ROOM);
    const qv::Json& k = field(answer, hp::key::TICKET_KEY);
    if (_gvs_answered && h && s.is_string() && k.is_string() && !s.get<std::string>().empty()) {
      invite_s = s.get<std::string>();
      // Each deadline is now plus the answer time plus the grace: 20000 ms and 2 s give 22000 ms
      // from now. Invited ids and friends' ids have separate times and defaults.
      const std::int64_t now = now_ms();
      const std::int64_t grace = static_cast<std::int64_t>(GRACE_S * 1000);
      for (const std::string& id : ids_of(field(answer, "ids")))
        _await(id, now + answer_ms(answer, hp::key::ANSWER_MS, DEFAULT_MS) + grace);
      for (const std::string& id : ids_of(field(answer, "fids")))
        _await(id, now + answer_ms(answer, "fms", DEFAULT_FRIENDS_MS) + grace);
      // The request already covered all friends, so _send_changes must not ask for them again.
      if (all_friends) _sent.friends = true;
      _listen_hub();
      _connect(k.get<std::string>(), std::string(pp::MODE_OPEN));
      waiting_changed.emit();
      co_return;
    }
  }
  _connect("", std::string(pp::MODE_OPEN));
}

// A ticket without a text key still leads to a join, with an empty ticket.
void PartySession::begin_guest(const qv::Json& ticket) {
  _left = false;
  ++_generation;
  const qv::Json& k = field(ticket, hp::key::TICKET_KEY);
  const std::string key_text = k.is_string() ? k.get<std::string>() : "";
  _connect(key_text, std::string(pp::MODE_JOIN));
}

void PartySession::begin_find() {
  _left = false;
  ++_generation;
  // Stays set until a room state shows a phase other than searching, which is when _on_lob reports
  // the lobby as found.
  _searching = true;
  _connect("", std::string(pp::MODE_JOIN));
  if (PartyNet* n = _net.get()) n->send_msg({{key::TYPE, pp::msg::FIND}});
}

void PartySession::open_own() {
  // Cleared first, so the room the player opens is not announced as one that was found.
  _searching = false;
  if (active()) _net->send_msg({{key::TYPE, pp::msg::OPEN}});
}

void PartySession::_listen_hub() {
  PartyHub* h = hub.get();
  // A second start with the same hub must not connect twice; leave clears the flag so that a later
  // start can listen again.
  if (!h || _hub_listening) return;
  _hub_listening = true;
  _result_conn = h->party_result.connect(*this, [this](const qv::Json& m) { _on_result(m); });
  _friends_conn = h->party_friends_sent.connect(*this, [this](const qv::Json& m) { _on_friends_sent(m); });
}

// ---- lobby

bool PartySession::active() const {
  PartyNet* n = _net.get();
  return n && !n->is_dead() && n->is_open();
}

// Writes the last room state into the model again; before the first state it has no effect.
void PartySession::announce() {
  _refresh_model();
}

void PartySession::skip_wait() {
  PartyHub* h = hub.get();
  if (h && !invite_s.empty()) h->party_skip(invite_s);
  // Cleared before the refresh, which derives the Start lock from it. Those who already said yes
  // stay in accepted_n and keep their waiting slots.
  _pending.clear();
  waiting_changed.emit();
  _refresh_model();
}

// Only a request: the game starts when the room's own start message arrives in _on_go. Nothing is
// sent while an invitee is still awaited.
void PartySession::request_go() {
  if (active() && _pending.empty()) _net->send_msg({{key::TYPE, pp::msg::GO}});
}

void PartySession::_await(const std::string& id, std::int64_t deadline_ms) {
  // Remembered apart from the waiting list, so an answer still counts after the deadline has
  // passed or when the waiting list was full. The bound is 4 * 64 = 256 ids.
  if (std::ranges::find(_invited, id) == _invited.end() &&
      static_cast<int>(_invited.size()) < 4 * MAX_AWAITED)
    _invited.push_back(id);
  // An id already awaited keeps its first deadline.
  if (std::ranges::any_of(_pending, [&](const auto& p) { return p.first == id; })) return;
  if (static_cast<int>(_pending.size()) >= MAX_AWAITED) return;
  _pending.emplace_back(id, deadline_ms);
}

void PartySession::_stop_awaiting(const std::string& id) {
  std::erase_if(_pending, [&](const auto& p) { return p.first == id; });
}

void PartySession::_on_result(const qv::Json& m) {
  if (invite_s.empty() || qv::io::to_text(field(m, hp::key::ROOM)) != invite_s) return;
  const qv::Json& id_v = field(m, hp::key::ID);
  if (!id_v.is_string()) return;
  const std::string id = id_v.get<std::string>();
  // Only an invitee of this room counts, and each once: a second yes, or one from someone never invited,
  // changes nothing.
  const bool invited = std::ranges::find(_invited, id) != _invited.end();
  if (!invited || std::ranges::find(_answered, id) != _answered.end()) return;
  _answered.push_back(id);
  // A yes moves the invitee from awaited to accepted, so waiting_total stays the same until they
  // arrive; a no only lowers it.
  _stop_awaiting(id);
  if (bool_of(m, hp::key::OK)) ++accepted_n;
  waiting_changed.emit();
  _refresh_model();
}

void PartySession::_on_friends_sent(const qv::Json& m) {
  if (invite_s.empty() || qv::io::to_text(field(m, hp::key::ROOM)) != invite_s) return;
  // One deadline serves the whole batch of friends, counted from the moment this message arrives.
  const std::int64_t deadline = now_ms() + answer_ms(m, hp::key::ANSWER_MS, DEFAULT_FRIENDS_MS) +
                                static_cast<std::int64_t>(GRACE_S * 1000);
  for (const std::string& id : ids_of(field(m, "ids")))
    _await(id, deadline);
  waiting_changed.emit();
  _refresh_model();
}

// Drops invitees whose time is over. It reads the clock instead of adding up frame times, and an
// invitee is still awaited at the exact deadline and dropped one millisecond later. Listeners are
// told only when somebody was dropped.
void PartySession::process(double dt_s) {
  (void)dt_s;
  if (_pending.empty()) return;
  const std::int64_t now = now_ms();
  const auto before = _pending.size();
  std::erase_if(_pending, [&](const auto& p) { return now > p.second; });
  if (_pending.size() != before) {
    waiting_changed.emit();
    _refresh_model();
  }
}

// ---- messages

void PartySession::_on_msg(const qv::Json& m) {
  const std::string t = qv::io::to_text(field(m, key::TYPE));
  if (t == pp::msg::WELCOME) {
    // Decides together with host_i whether this player is the host; it is -1 until the room's
    // welcome.
    me_i = int_of(m, key::ME, -1);
    joined.emit();
  } else if (t == pp::msg::LOBBY) {
    _on_lob(m);
  } else if (t == pp::msg::GO) {
    _on_go(m);
  } else if (t == pp::msg::PLAYER_POS) {
    remote_pos.emit(int_of(m, key::INDEX, -1), m);
  } else if (t == pp::msg::OUT) {
    remote_out.emit(int_of(m, key::INDEX, -1));
  } else if (t == pp::msg::SAY) {
    // The phrase picks a text of the app's own list: an index outside it says nothing.
    const int k = int_of(m, key::PHRASE, -1);
    if (k >= 0 && k < pp::PHRASE_COUNT) remote_say.emit(int_of(m, key::INDEX, -1), k);
  } else if (t == pp::msg::ERROR) {
    const std::string c = qv::io::to_text(field(m, key::ERROR_CODE));
    if (c == pp::err::MIN) notice.emit("צריך עוד שחקנים");
    if (c == pp::err::FULL) notice.emit("המשחק מלא");
    if (c == pp::err::BUSY) notice.emit("המשחק כבר התחיל");
  }
}

void PartySession::_on_lob(const qv::Json& m) {
  // Must be read before last_lob is replaced. The first state counts as coming from a search, so a
  // finder placed straight into a lobby is told too.
  const bool was_search = last_lob.empty() || qv::io::to_text(field(last_lob, key::PHASE)) == pp::phase::FIND;
  last_lob = m;
  host_i = int_of(m, key::HOST, -1);
  if (_searching && was_search && qv::io::to_text(field(m, key::PHASE)) != pp::phase::FIND) {
    _searching = false;
    lobby_found.emit();
  }
  const qv::Json& who = field(m, key::PLAYERS);
  const int players = who.is_array() ? static_cast<int>(who.size()) : 0;
  const int others = std::max(players - 1, 0);
  // Arrivals are the growth in the number of others since the last state; the room does not say
  // which invitee came. With one accepted, three awaited and two arrivals, the first uses up the
  // accepted yes and the second ends the wait for the oldest awaited invitee, leaving two.
  int arrivals = std::max(others - _others_before, 0);
  _others_before = others;
  const int used = std::min(arrivals, accepted_n);
  accepted_n -= used;
  arrivals -= used;
  while (arrivals-- > 0 && !_pending.empty())
    _pending.erase(_pending.begin());
  // Takes over the room's values before the model is refreshed, so that later model changes are
  // compared with what the room really holds. A state without a cap leaves -1, which stops caps
  // from being sent.
  _sent.bots = bool_of(m, key::BOTS);
  _sent.level = int_of(m, key::LEVEL, 0);
  _sent.cap = int_of(m, key::CAP, -1);
  _refresh_model();
  waiting_changed.emit();
}

// Builds the config from the start message itself, not from the last lobby state. Without a model
// the extras, search and invite entries are absent.
qv::Json PartySession::_start_config(const qv::Json& g) const {
  const qv::Json& who = field(g, key::PLAYERS);
  const int humans = who.is_array() ? static_cast<int>(who.size()) : 0;
  const int cap = int_of(g, key::CAP, 8);
  qv::Json cfg = {{"level", int_of(g, key::LEVEL, 0)},
                  {"humans", humans},
                  {"bots", bool_of(g, key::BOTS) ? std::max(cap - humans, 0) : 0},
                  {"cap", cap}};
  if (LobbyModel* model = _model.get()) {
    qv::Json extras = model->extras;
    // The room's settings win over the local extras, so that all players start with the same
    // options where the room names them.
    qv::io::merge_object(extras, extras_from_st(field(model->def, "extras"), field(g, key::SETTINGS)));
    cfg["extras"] = std::move(extras);
    cfg["search"] = model->search_more;
    cfg["invite"] = model->invite_friends;
  }
  cfg["net"] = true;
  cfg["seed"] = field(g, key::SEED);
  qv::Json others = qv::Json::array();
  if (who.is_array()) {
    for (const qv::Json& p : who) {
      // The player's own entry is left out; "humans" above still counts it.
      if (int_of(p, key::INDEX, -1) == me_i) continue;
      qv::Json o = p;
      // The character id picks a model: only one of the known ones.
      o[key::CHARACTER] = std::string(pp::known_character(qv::io::to_text(field(p, key::CHARACTER))));
      others.push_back(std::move(o));
    }
  }
  cfg["others"] = std::move(others);
  cfg["me"] = me_i;
  // The raw wire values, next to "extras", which holds option numbers.
  cfg["st"] = field(g, key::SETTINGS).is_object() ? field(g, key::SETTINGS) : qv::Json::object();
  return cfg;
}

void PartySession::_on_go(const qv::Json& m) {
  // The room starts once: a repeated "go" is not a second start.
  if (_go_received) return;
  // Also tells _on_ended that the game has begun, so a lost connection then gives only a notice.
  _go_received = true;
  go.emit(_start_config(m));
}

void PartySession::_on_ended() {
  if (PartyNet* n = _net.get()) n->queue_free();
  _net = nullptr;
  if (_go_received) {
    notice.emit("החיבור נותק");
    return;
  }
  notice.emit("אין חיבור, ממשיכים לבד");
  _pending.clear();
  accepted_n = 0;
  if (LobbyModel* model = _model.get()) {
    // The model may emit while it is reset, and that must not be taken for a host's change.
    _applying = true;
    model->waiting_block = false;
    // Seats the player alone as host, with nobody awaited. The maximum of 0 and cap of -1 name no
    // room limits: the game's own maximum returns and the seats stay as the room left them.
    model->apply_remote({RoomSeat{0, ""}}, 0, true, model->bots_on, model->level, 0, 0, -1);
    _applying = false;
  }
  waiting_changed.emit();
  // Emitted last, so listeners find the model already turned into a solo lobby.
  offline.emit();
}

// ---- the model and the room

void PartySession::_refresh_model() {
  LobbyModel* model = _model.get();
  if (!model || last_lob.empty()) return;
  // Both indexes start at -1 and would match before the welcome, hence the second test.
  const bool i_host = host_i == me_i && me_i >= 0;
  _applying = true;
  model->waiting_block = i_host && !_pending.empty();
  std::vector<RoomSeat> seats;
  const qv::Json& who = field(last_lob, key::PLAYERS);
  if (who.is_array()) {
    for (const qv::Json& p : who)
      seats.push_back({int_of(p, key::INDEX, -1), qv::io::to_text(field(p, key::CHARACTER_CODE))});
  }
  // Only the host sees awaited slots; a guest's count is passed as 0.
  model->apply_remote(seats, me_i, i_host, bool_of(last_lob, key::BOTS), int_of(last_lob, key::LEVEL, 0),
                      i_host ? waiting_total() : 0, int_of(last_lob, key::MAX, 0),
                      int_of(last_lob, key::CAP, -1));
  if (model->unseated() > 0) notice.emit("המשחק מלא");
  const qv::Json found = extras_from_st(field(model->def, "extras"), field(last_lob, key::SETTINGS));
  if (!found.empty()) {
    qv::io::merge_object(model->extras, found);
    // Records which extras the room knows; _send_changes sends changes for those alone.
    qv::io::merge_object(_sent_extras, found);
    model->changed.emit();
  }
  // Cleared only after the last emit, otherwise the refresh would trigger _send_changes.
  _applying = false;
}

// Sends each setting that differs from the mirror, and only for the host, outside the game, on an
// open connection. The mirror is updated before each send, so a further change signal does not
// repeat the message.
void PartySession::_send_changes() {
  LobbyModel* model = _model.get();
  PartyNet* n = _net.get();
  if (_applying || !model || !active() || !model->host || in_game || !n) return;
  if (model->bots_on != _sent.bots) {
    _sent.bots = model->bots_on;
    n->send_msg({{key::TYPE, pp::msg::BOTS}, {key::ON, model->bots_on}});
  }
  if (model->level != _sent.level) {
    _sent.level = model->level;
    n->send_msg({{key::TYPE, pp::msg::LEVEL}, {key::VALUE, model->level}});
  }
  // A mirror of -1 means the room has not named a cap, so there is nothing to compare with.
  if (_sent.cap != -1 && model->cap() != _sent.cap) {
    _sent.cap = model->cap();
    n->send_msg({{key::TYPE, pp::msg::CAP}, {key::VALUE, model->cap()}});
  }
  const qv::Json& defs = field(model->def, "extras");
  if (defs.is_array()) {
    for (const qv::Json& d : defs) {
      const qv::Json& id_v = field(d, "id");
      if (!id_v.is_string()) continue;
      const std::string id = id_v.get<std::string>();
      // An extra the room has never reported is not sent to it.
      if (!_sent_extras.contains(id)) continue;
      const int option = qv::io::to_int(field(model->extras, id), 0);
      if (qv::io::to_int(_sent_extras[id], 0) == option) continue;
      _sent_extras[id] = option;
      n->send_msg({{key::TYPE, pp::msg::SET}, {key::SETTING, id}, {key::VALUE, extra_wire_value(d, option)}});
    }
  }
  // Sent once: switching the search off and on again sends nothing more.
  if (model->search_more && !_sent.more) {
    _sent.more = true;
    n->send_msg({{key::TYPE, pp::msg::MORE}});
  }
  PartyHub* h = hub.get();
  // Needs a room opened through the hub, since the request names it by invite_s.
  if (model->invite_friends && !_sent.friends && !invite_s.empty() && h) {
    _sent.friends = true;
    h->send_msg({{hp::key::TYPE, hp::msg::PARTY_FRIENDS}, {hp::key::ROOM, invite_s}});
  }
}

// ---- game

void PartySession::started() {
  in_game = true;
  PartyHub* h = hub.get();
  if (h && !invite_s.empty()) {
    h->party_cancel(invite_s);
    invite_s.clear();
  }
  _pending.clear();
}

void PartySession::send_pos(double dt_s, PartyPos pos, double heading, int walk, bool arrived) {
  if (!in_game || !active()) return;
  _pos_timer += dt_s;
  // Calls that come too early are dropped, not queued: steps of 0.1 and 0.05 send once, with the
  // second call's position. The timer then restarts at 0 and does not carry the surplus over.
  if (_pos_timer < POS_EVERY) return;
  _pos_timer = 0;
  // NaN and infinity become 0, because clamp would let NaN through.
  auto coord = [](double v) {
    return std::isfinite(v) ? round2(std::clamp(v, -pp::MAX_COORD, pp::MAX_COORD)) : 0.0;
  };
  const double h = round2(std::clamp(wrap_heading(heading), -pp::MAX_HEADING, pp::MAX_HEADING));
  _net->send_msg({{key::TYPE, pp::msg::POS},
                  {key::X, coord(pos.x)},
                  {key::Y, coord(pos.y)},
                  {key::Z, coord(pos.z)},
                  {key::HEADING, h},
                  {key::WALK, std::clamp(walk, 0, 2)},
                  {key::ARRIVED, arrived ? 1 : 0}});
}

void PartySession::say(int phrase) {
  // The same range that _on_msg demands of phrases from others.
  if (phrase < 0 || phrase >= pp::PHRASE_COUNT) return;
  if (active()) _net->send_msg({{key::TYPE, pp::msg::SAY}, {key::PHRASE, phrase}});
}

// Withdraws the invitations, stops listening to the hub and closes the client. The new generation
// also stops a begin_open that is still waiting.
void PartySession::leave() {
  _left = true;
  ++_generation;
  PartyHub* h = hub.get();
  if (h && !invite_s.empty()) h->party_cancel(invite_s);
  invite_s.clear();
  _result_conn.disconnect();
  _friends_conn.disconnect();
  _hub_listening = false;
  if (PartyNet* n = _net.get()) {
    n->close();
    // Left as the game goes with the whole tree (the app quits): the client goes with this session.
    if (n->is_inside_tree()) n->queue_free();
  }
  // With the client forgotten, its handlers no longer match, so leaving on purpose does not lead
  // to the solo fallback.
  _net = nullptr;
  in_game = false;
}

}  // namespace qavrin
