/*
 * Keeps rooms, tickets and connections in three maps and moves players between them. A connection
 * passes connect, which checks its ticket or mode, and then handle, which puts each message
 * through clean_peer_message before acting on it. The greeting leads to _seat, or leaves a finder
 * waiting for _find; once seated, a player's messages go to _on_room_msg. A connection's room id
 * and that room's player list refer to each other, so _seat, _find, _unseat and _end_room change
 * both together. Expired rooms and tickets are cleared by sweep, which connect, handle and
 * _new_room run on their way.
 */
#include "server/party_rooms.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/party/party_protocol.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace pp = party_protocol;
namespace key = party_protocol::key;

namespace {

constexpr std::size_t ROOM_ID_LENGTH = 16;
constexpr std::size_t TICKET_LENGTH = 32;
constexpr std::string_view GAME_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789_-";

// The app's messages hold a handful of keys: far inside these caps.
constexpr qv::io::JsonLimits PEER_JSON_LIMITS = {
    .max_bytes = pp::MAX_FRAME_BYTES, .max_depth = 4, .max_keys = 32, .max_values = 64};

// A missing key reads as a shared null value, so the type checks of the callers treat it like a
// value of the wrong kind. The reference may point into m and must not outlive it.
const qv::Json& field(const qv::Json& m, std::string_view k) {
  static const qv::Json NONE;
  auto it = m.find(k);
  return it == m.end() ? NONE : *it;
}

bool is_game_id(std::string_view g) {
  return !g.empty() && g.size() <= pp::MAX_GAME_CHARS &&
         g.find_first_not_of(GAME_ALPHABET) == std::string_view::npos;
}

std::string dump(const qv::Json& m) {
  return qv::io::dump_json(m);
}

}  // namespace

qv::Json clean_peer_message(std::string_view text) {
  const auto drop = qv::Json::object();
  if (text.size() > pp::MAX_FRAME_BYTES || pp::char_count(text) > pp::MAX_TEXT_CHARS) return drop;
  auto parsed = qv::io::parse_json(text, PEER_JSON_LIMITS);
  if (!parsed || !parsed->is_object()) return drop;
  const qv::Json& m = *parsed;
  const qv::Json& t_v = field(m, key::TYPE);
  if (!t_v.is_string()) return drop;
  const std::string t = t_v.get<std::string>();
  // The answer starts with the type alone and gains a field only after its check, so unknown keys
  // of the message never reach the rooms.
  qv::Json out = {{key::TYPE, t}};
  namespace msg = pp::msg;
  if (t == msg::HELLO) {
    // A greeting is not dropped for a bad look: a wrong character code becomes empty and a wrong
    // hair style or colour is left out, so the player can still be seated.
    const qv::Json& kc = field(m, key::CHARACTER_CODE);
    const qv::Json& ch = field(m, key::CHARACTER);
    out[key::CHARACTER_CODE] =
        kc.is_string() && pp::is_character_code(kc.get<std::string>()) ? kc.get<std::string>() : "";
    // Only a character id of the table goes on to the others.
    out[key::CHARACTER] = std::string(pp::known_character(ch.is_string() ? ch.get<std::string>() : ""));
    const qv::Json& hs = field(m, key::HAIR_STYLE);
    if (hs.is_string() && pp::is_hair_style(hs.get<std::string>())) out[key::HAIR_STYLE] = hs;
    if (const auto hc = pp::whole(field(m, key::HAIR_COLOR), 0, pp::MAX_HAIR_COLOR))
      out[key::HAIR_COLOR] = *hc;
  } else if (t == msg::PING || t == msg::FIND || t == msg::OPEN || t == msg::MORE || t == msg::GO) {
  } else if (t == msg::BOTS) {
    const qv::Json& on = field(m, key::ON);
    if (!on.is_boolean()) return drop;
    out[key::ON] = on;
  } else if (t == msg::LEVEL) {
    const auto v = pp::whole(field(m, key::VALUE), 0, pp::MAX_LEVEL);
    if (!v) return drop;
    out[key::VALUE] = *v;
  } else if (t == msg::CAP) {
    const auto v = pp::whole(field(m, key::VALUE), 1, PartyRooms::MAX_PLAYERS);
    if (!v) return drop;
    out[key::VALUE] = *v;
  } else if (t == msg::SET) {
    const qv::Json& k = field(m, key::SETTING);
    const auto v = pp::whole(field(m, key::VALUE), 0, pp::MAX_SETTING);
    if (!k.is_string() || !pp::is_settings_key(k.get<std::string>()) || !v) return drop;
    out[key::SETTING] = k;
    out[key::VALUE] = *v;
  } else if (t == msg::SAY) {
    const auto k = pp::whole(field(m, key::PHRASE), 0, pp::PHRASE_COUNT - 1);
    if (!k) return drop;
    out[key::PHRASE] = *k;
  } else if (t == msg::POS) {
    // One bad coordinate drops the whole position, even with others already copied to out, so the
    // room never relays half a position.
    for (std::string_view k : {key::X, key::Y, key::Z, key::HEADING}) {
      const auto v = pp::bounded_number(field(m, k), pp::MAX_COORD);
      if (!v) return drop;
      out[k] = *v;
    }
    const auto w = pp::whole(field(m, key::WALK), 0, 2);
    const auto a = pp::whole(field(m, key::ARRIVED), 0, 1);
    if (!w || !a) return drop;
    out[key::WALK] = *w;
    out[key::ARRIVED] = *a;
  } else {
    return drop;
  }
  return out;
}

PartyRooms::PartyRooms()
    : now_s([] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {}

PartyRooms::Room* PartyRooms::_room(const std::string& id) {
  auto it = _rooms.find(id);
  return it == _rooms.end() ? nullptr : &it->second;
}

const PartyRooms::Room* PartyRooms::_room(const std::string& id) const {
  auto it = _rooms.find(id);
  return it == _rooms.end() ? nullptr : &it->second;
}

std::string PartyRooms::_new_room(const std::string& game, const std::string& host_pid) {
  // Sweeping first lets rooms past their time make way before the count is compared with
  // MAX_ROOMS. The result is empty when the limit is still reached, and callers must check for it.
  _maybe_sweep();
  if (_rooms.size() >= MAX_ROOMS) return "";
  std::string id = qv::io::random_id(ROOM_ID_LENGTH);
  Room room;
  room.id = id;
  room.game = game;
  room.host_pid = host_pid;
  room.made_s = now_s();
  _rooms.emplace(id, std::move(room));
  return id;
}

std::string PartyRooms::_new_ticket(const std::string& room, bool host) {
  if (_tickets.size() >= MAX_TICKETS) return "";
  std::string k = qv::io::random_id(TICKET_LENGTH);
  _tickets[k] = Ticket{room, now_s() + TICKET_LIFE_S, host};
  return k;
}

// ---- the hub's side

std::optional<PartyRooms::Opened> PartyRooms::open_hosted(const std::string& game,
                                                          const std::string& host_pid) {
  if (!is_game_id(game)) return std::nullopt;
  // A host waits in one room at a time: an earlier one that nobody came to is given up.
  std::erase_if(_rooms, [&](const auto& entry) {
    // The tickets of a room given up here need no removal at this point: connect refuses a ticket
    // whose room is gone, and sweep deletes it later.
    return entry.second.host_pid == host_pid && entry.second.players.empty();
  });
  const std::string s = _new_room(game, host_pid);
  if (s.empty()) return std::nullopt;
  std::string k = _new_ticket(s, true);
  if (k.empty()) {
    _rooms.erase(s);
    return std::nullopt;
  }
  return Opened{s, std::move(k)};
}

bool PartyRooms::invite(const std::string& s, const std::string& pid, double answer_s) {
  Room* room = _room(s);
  // Answered invitations count too: with 20 open and 12 answered the room has reached 32 and takes
  // no more. Withdrawn ones are recorded nowhere, so such a child can be invited again.
  if (!room || room->started || room->invites.size() + room->answered.size() >= MAX_INVITED) return false;
  // A child who came (or said no) is not asked again when the host widens the invitation to all friends.
  if (is_invited(s, pid) || std::ranges::find(room->answered, pid) != room->answered.end()) return false;
  room->invites.push_back({pid, now_s() + answer_s});
  return true;
}

bool PartyRooms::is_invited(const std::string& s, const std::string& pid) const {
  const Room* room = _room(s);
  return room && std::ranges::any_of(room->invites, [&](const Invite& inv) { return inv.pid == pid; });
}

std::vector<std::string> PartyRooms::invited(const std::string& s) const {
  std::vector<std::string> out;
  if (const Room* room = _room(s)) {
    for (const Invite& inv : room->invites)
      out.push_back(inv.pid);
  }
  return out;
}

std::optional<std::string> PartyRooms::answer(const std::string& s, const std::string& pid, bool yes) {
  Room* room = _room(s);
  if (!room) return std::nullopt;
  auto it = std::ranges::find_if(room->invites, [&](const Invite& inv) { return inv.pid == pid; });
  if (it == room->invites.end()) return std::nullopt;
  // The deadline has to be read before the erase below invalidates the iterator. A late answer is
  // used up and noted in answered as well, so it cannot be repeated and the child is not asked
  // anew.
  const bool fresh = it->until_s >= now_s();
  room->invites.erase(it);
  room->answered.push_back(pid);
  if (!fresh) return std::nullopt;
  if (!yes) return std::string();
  std::string k = _new_ticket(s);
  if (k.empty()) return std::nullopt;
  return k;
}

std::string PartyRooms::host_of(const std::string& s) const {
  const Room* room = _room(s);
  return room ? room->host_pid : "";
}

std::string PartyRooms::game_of(const std::string& s) const {
  const Room* room = _room(s);
  return room ? room->game : "";
}

std::vector<std::string> PartyRooms::withdraw(const std::string& s) {
  std::vector<std::string> out = invited(s);
  if (Room* room = _room(s)) room->invites.clear();
  return out;
}

// ---- the socket's side

std::uint64_t PartyRooms::connect(const std::shared_ptr<PartyLink>& link, std::string_view query) {
  _maybe_sweep();
  const std::string game = query_value(query, pp::QUERY_GAME).value_or("");
  const auto ticket = query_value(query, pp::QUERY_TICKET);
  const std::string mode = query_value(query, pp::QUERY_MODE).value_or("");
  Conn c;
  c.link = link;
  c.game = game;
  if (!is_game_id(game)) {
    link->close(CLOSE_REFUSED);
    return 0;
  }
  if (ticket && !ticket->empty()) {
    auto it = _tickets.find(*ticket);
    // The room is looked up before its game is compared, as it may have ended since the ticket was
    // made. A ticket refused here is not used up; only an accepted one is erased below.
    if (it == _tickets.end() || it->second.until_s < now_s() || !_room(it->second.room) ||
        _room(it->second.room)->game != game) {
      link->close(CLOSE_REFUSED);
      return 0;
    }
    c.want = Want::Ticket;
    c.ticket_room = it->second.room;
    c.hosts = it->second.host;
    // Used once.
    _tickets.erase(it);
  } else if (mode == pp::MODE_OPEN) {
    c.want = Want::Open;
  } else if (mode == pp::MODE_JOIN) {
    c.want = Want::Join;
  } else {
    link->close(CLOSE_REFUSED);
    return 0;
  }
  // Ids start at 1, which leaves 0 free to mean a refused connection here and "leave nobody out"
  // in _broadcast.
  const std::uint64_t id = _next_conn++;
  _conns.emplace(id, std::move(c));
  return id;
}

void PartyRooms::_send(std::uint64_t conn, const qv::Json& msg) {
  auto it = _conns.find(conn);
  if (it != _conns.end()) it->second.link->send(dump(msg));
}

void PartyRooms::_broadcast(const Room& room, const qv::Json& msg, std::uint64_t except) {
  const std::string text = dump(msg);
  for (const Player& p : room.players) {
    if (p.conn == except) continue;
    auto it = _conns.find(p.conn);
    if (it != _conns.end()) it->second.link->send(text);
  }
}

qv::Json PartyRooms::_state(const Room& room) const {
  qv::Json who = qv::Json::array();
  for (const Player& p : room.players)
    who.push_back(p.look);
  const int n = static_cast<int>(room.players.size());
  std::string_view phase = pp::phase::MENU;
  // A lone finder's room has host_i -1 and is shown as find; when a second player comes, _seat
  // names a host and the phase becomes search. A host alone who asks for more already has an index
  // in host_i, so that room shows search at once.
  if (room.searching) phase = pp::phase::SEARCH;
  // A finder alone in its room is still being looked after.
  if (room.searching && n == 1 && room.host_pid.empty() && room.host_i < 0) phase = pp::phase::FIND;
  return {{key::TYPE, pp::msg::LOBBY},    {key::PHASE, phase},
          {key::PLAYERS, std::move(who)}, {key::HOST, room.host_i},
          {key::BOTS, room.bots},         {key::CAN_START, !room.started && n >= MIN_PLAYERS},
          {key::MIN, MIN_PLAYERS},        {key::MAX, MAX_PLAYERS},
          {key::LEVEL, room.level},       {key::CAP, room.cap},
          {key::SETTINGS, room.st}};
}

void PartyRooms::_send_state(const Room& room) {
  _broadcast(room, _state(room));
}

PartyRooms::Player* PartyRooms::_player(Room& room, std::uint64_t conn) {
  auto it = std::ranges::find_if(room.players, [&](const Player& p) { return p.conn == conn; });
  return it == room.players.end() ? nullptr : &*it;
}

void PartyRooms::_refuse(Conn& c, std::string_view code) {
  c.link->send(dump({{key::TYPE, pp::msg::ERROR}, {key::ERROR_CODE, code}}));
  c.link->close(CLOSE_REFUSED);
}

void PartyRooms::_seat(std::uint64_t conn, Room& room) {
  Conn& c = _conns.at(conn);
  if (room.started) return _refuse(c, pp::err::BUSY);
  if (static_cast<int>(room.players.size()) >= room.cap) return _refuse(c, pp::err::FULL);
  Player p;
  p.conn = conn;
  // An index is never given twice in a room: after 0, 1 and 2 came and 1 left, the next player
  // gets 3. So a message that names an index cannot mean a later player, and the lowest index is
  // the one seated longest.
  p.i = room.next_i++;
  p.look = c.look;
  p.look.erase(key::TYPE);
  qv::Json look = {{key::INDEX, p.i}};
  qv::io::merge_object(look, p.look);
  p.look = std::move(look);
  room.players.push_back(std::move(p));
  c.room = room.id;
  c.finding = false;
  // The hub host's room is hosted by the hub host alone, however quickly an invitee's yes beat it to the
  // room; any other room without a host yet (a new one, a lone finder's) is hosted by its first player.
  if (c.hosts) {
    room.host_i = room.players.back().i;
  } else if (room.host_i < 0 && room.host_pid.empty()) {
    // A lone finder has index 0 while host_i is -1; when the second player is seated with index 1,
    // the finder at the front becomes host.
    room.host_i = room.players.front().i;
  }
  _send(conn, {{key::TYPE, pp::msg::WELCOME}, {key::ME, room.players.back().i}});
  _send_state(room);
}

void PartyRooms::_unseat(std::uint64_t conn) {
  auto cit = _conns.find(conn);
  if (cit == _conns.end() || cit->second.room.empty()) return;
  const std::string id = cit->second.room;
  cit->second.room.clear();
  Room* room = _room(id);
  if (!room) return;
  auto it = std::ranges::find_if(room->players, [&](const Player& p) { return p.conn == conn; });
  if (it == room->players.end()) return;
  const int gone = it->i;
  room->players.erase(it);
  if (room->players.empty()) {
    // The room ends with its last player, and the pointer is dead from here on. A caller that
    // holds a Room or Player reference must not use it after _unseat.
    _rooms.erase(id);
    return;
  }
  if (room->host_i == gone) {
    room->host_i = std::ranges::min_element(room->players, {}, &Player::i)->i;
  }
  _broadcast(*room, {{key::TYPE, pp::msg::OUT}, {key::INDEX, gone}});
  _send_state(*room);
}

void PartyRooms::_find(std::uint64_t conn) {
  Conn& c = _conns.at(conn);
  // A room of the same game that looks for players and has a seat; the oldest first.
  Room* best = nullptr;
  for (auto& [id, room] : _rooms) {
    if (room.game != c.game || !room.searching || room.started) continue;
    if (static_cast<int>(room.players.size()) >= room.cap || room.players.empty()) continue;
    // Of two rooms made at 10 and 20 the one made at 10 wins, so finders fill the oldest room with
    // a seat before a newer one.
    if (!best || room.made_s < best->made_s) best = &room;
  }
  if (best) return _seat(conn, *best);
  // Nobody to meet yet: a finder room of its own, shown as still looking ("find") until a second comes.
  const std::string id = _new_room(c.game, "");
  Room* room = _room(id);
  if (!room) return _refuse(c, pp::err::FULL);
  room->searching = true;
  c.finding = true;
  // The seat is filled here and not by _seat, which would make this player host at once, and
  // _state would then show search instead of find.
  Player p;
  p.conn = conn;
  p.i = room->next_i++;
  qv::Json look = {{key::INDEX, p.i}};
  qv::Json mine = c.look;
  mine.erase(key::TYPE);
  qv::io::merge_object(look, mine);
  p.look = std::move(look);
  room->players.push_back(std::move(p));
  c.room = id;
  _send(conn, {{key::TYPE, pp::msg::WELCOME}, {key::ME, room->players.back().i}});
  _send_state(*room);
}

void PartyRooms::handle(std::uint64_t conn, std::string_view text) {
  // Runs before the lookups: a sweep may end this connection's room, and the code below must see
  // that room already cleared.
  _maybe_sweep();
  auto cit = _conns.find(conn);
  if (cit == _conns.end()) return;
  Conn& c = cit->second;
  const qv::Json m = clean_peer_message(text);
  if (m.empty()) return;
  // clean_peer_message lets nothing through without a type and the fields that type needs, so the
  // reads from here on need no checks of their own.
  const std::string t = m[key::TYPE].get<std::string>();
  if (t == pp::msg::PING) {
    _send(conn, {{key::TYPE, pp::msg::PONG}});
    return;
  }
  if (!c.greeted) {
    // The greeting comes first; anything before it is dropped.
    if (t != pp::msg::HELLO) return;
    c.greeted = true;
    c.look = m;
    if (c.want == Want::Ticket) {
      Room* room = _room(c.ticket_room);
      if (!room) return _refuse(c, pp::err::FULL);
      return _seat(conn, *room);
    }
    if (c.want == Want::Open) {
      const std::string id = _new_room(c.game, "");
      Room* room = _room(id);
      if (!room) return _refuse(c, pp::err::FULL);
      return _seat(conn, *room);
    }
    return;  // a finder waits for "find"
  }
  if (t == pp::msg::HELLO) return;
  if (c.room.empty()) {
    if (c.want != Want::Join) return;
    if (t == pp::msg::FIND) return _find(conn);
    if (t == pp::msg::OPEN) {
      const std::string id = _new_room(c.game, "");
      Room* room = _room(id);
      if (!room) return _refuse(c, pp::err::FULL);
      return _seat(conn, *room);
    }
    return;
  }
  Room* room = _room(c.room);
  if (!room) return;
  Player* p = _player(*room, conn);
  if (!p) return;
  _on_room_msg(c, *room, *p, m);
}

void PartyRooms::_on_room_msg(Conn& c, Room& room, Player& p, const qv::Json& m) {
  namespace msg = pp::msg;
  const std::string t = m[key::TYPE].get<std::string>();
  const double now = now_s();
  if (t == msg::POS) {
    // The gap is counted from the last position relayed, not the last received: of positions at
    // 0.00, 0.05 and 0.10 s the first and third go out. Otherwise a steady stream faster than
    // POS_MIN_S would silence the player for good.
    if (!room.started || now - p.last_pos_s < POS_MIN_S) return;
    p.last_pos_s = now;
    qv::Json ps = {{key::TYPE, msg::PLAYER_POS}, {key::INDEX, p.i}};
    for (std::string_view k : {key::X, key::Y, key::Z, key::HEADING, key::WALK, key::ARRIVED})
      ps[k] = m[k];
    _broadcast(room, ps, p.conn);
    return;
  }
  if (t == msg::SAY) {
    // A window opens with the first phrase after the previous one ran out. In a window opened at
    // 10.0 four phrases pass, a fifth at 11.5 is dropped, and one at 12.0 starts a new count.
    if (now - p.say_window_s >= SAY_WINDOW_S) {
      p.say_window_s = now;
      p.says = 0;
    }
    if (++p.says > SAYS_PER_WINDOW) return;
    _broadcast(room, {{key::TYPE, msg::SAY}, {key::INDEX, p.i}, {key::PHRASE, m[key::PHRASE]}}, p.conn);
    return;
  }
  if (t == msg::FIND) return;
  if (t == msg::OPEN) {
    // A finder who would rather host: a room of its own on the same socket.
    if (room.host_i == p.i && room.players.size() == 1) {
      room.searching = false;
      _send_state(room);
      return;
    }
    // Copied because _unseat may delete the room, and p with it; c stays valid, as _unseat erases
    // nothing from _conns. _seat then makes the player host of its new room.
    const std::uint64_t conn = p.conn;
    _unseat(conn);
    const std::string id = _new_room(c.game, "");
    Room* own = _room(id);
    if (!own) return _refuse(c, pp::err::FULL);
    _seat(conn, *own);
    return;
  }
  // The rest changes the room: the host's alone, and only before the start.
  if (room.host_i != p.i || room.started) {
    if (t == msg::GO && room.started)
      _send(p.conn, {{key::TYPE, msg::ERROR}, {key::ERROR_CODE, pp::err::BUSY}});
    return;
  }
  const int players = static_cast<int>(room.players.size());
  if (t == msg::BOTS) {
    room.bots = m[key::ON].get<bool>();
  } else if (t == msg::LEVEL) {
    room.level = m[key::VALUE].get<int>();
  } else if (t == msg::CAP) {
    // The cap never falls below the players seated: a cap of 3 asked for with 5 in the room
    // becomes 5, so nobody loses a seat.
    room.cap = std::max(m[key::VALUE].get<int>(), players);
  } else if (t == msg::SET) {
    const std::string k = m[key::SETTING].get<std::string>();
    if (!room.st.contains(k) && room.st.size() >= MAX_SETTINGS) return;
    room.st[k] = m[key::VALUE];
  } else if (t == msg::MORE) {
    room.searching = true;
  } else if (t == msg::GO) {
    if (players < MIN_PLAYERS) {
      _send(p.conn, {{key::TYPE, msg::ERROR}, {key::ERROR_CODE, pp::err::MIN}});
      return;
    }
    room.started = true;
    room.searching = false;
    // Open invitations end here, so a late yes gets no ticket. A ticket already given out still
    // connects, but _seat answers its greeting with busy.
    room.invites.clear();
    qv::Json who = qv::Json::array();
    for (const Player& q : room.players)
      who.push_back(q.look);
    static thread_local std::mt19937 random{std::random_device{}()};
    // The mask keeps the lower 31 bits, so the seed is never negative. It goes to the players in
    // one message, so they share the same number.
    const int seed = static_cast<int>(random() & 0x7fffffff);
    _broadcast(room, {{key::TYPE, msg::GO},
                      {key::PLAYERS, std::move(who)},
                      {key::SEED, seed},
                      {key::BOTS, room.bots},
                      {key::LEVEL, room.level},
                      {key::CAP, room.cap},
                      {key::SETTINGS, room.st}});
    return;
  } else {
    return;
  }
  _send_state(room);
}

void PartyRooms::leave(std::uint64_t conn) {
  // The seat goes first: _unseat finds the room through the connection, so erasing that first
  // would leave its player behind in the room.
  _unseat(conn);
  _conns.erase(conn);
}

void PartyRooms::_end_room(const std::string& id) {
  Room* room = _room(id);
  if (!room) return;
  for (const Player& p : room->players) {
    auto it = _conns.find(p.conn);
    if (it == _conns.end()) continue;
    // Cleared before the close, so a later leave finds no seat and does not tell the others of
    // players going out one by one.
    it->second.room.clear();
    it->second.link->close(CLOSE_ENDED);
  }
  _rooms.erase(id);
}

void PartyRooms::sweep() {
  const double now = now_s();
  _last_sweep_s = now;
  std::vector<std::string> old;
  for (const auto& [id, room] : _rooms) {
    // A room that nobody came to lasts as long as its tickets.
    const double life = room.players.empty() ? TICKET_LIFE_S : ROOM_LIFE_S;
    // Only the ids are gathered here, as _end_room erases from _rooms, which must not happen while
    // the loop walks it. The age counts from made_s, so playing does not prolong a room.
    if (now - room.made_s > life) old.push_back(id);
  }
  for (const std::string& id : old)
    _end_room(id);
  // Done after the rooms, so the tickets of a room just ended go in the same sweep.
  std::erase_if(_tickets,
                [&](const auto& entry) { return entry.second.until_s < now || !_room(entry.second.room); });
}

void PartyRooms::_maybe_sweep() {
  if (now_s() - _last_sweep_s >= 1.0) sweep();
}

}  // namespace qavrin::server
