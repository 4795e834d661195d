/*
 * Brings three children to the state the party check starts from, then plays two of them through a
 * game. prepare() blocks and works in strict order: all join, A befriends both, then B enters A's
 * clan. During the run the caller passes markers to on_marker() and calls poll() often. A hub
 * invitation is noted by _on_hub(), answered later by _answer(), and the ticket that follows opens
 * a second socket to the room, which _tick() keeps going. Each child's progress lives in its
 * Player, while _phase steers what B sends.
 */
#include "tools/peer/party_peers.h"

#include <cstdio>
#include <utility>

#include "engine/io/json_util.h"
#include "engine/net/url.h"
#include "kit/hub_protocol.h"
#include "kit/party/party_protocol.h"

namespace qavrin::peer {

namespace hp = hub_protocol;
namespace pp = party_protocol;
using qv::Json;
using qv::io::get_path;
using qv::io::to_text;
using namespace std::chrono_literals;

namespace {

constexpr auto SETUP_LIMIT = 10s;
// How often B sends its position record (the room takes at most 8 a second) and every child a keep-alive.
constexpr auto POS_EVERY = 200ms;
constexpr auto PING_EVERY = 5s;

void note(std::string_view who, std::string_view what) {
  std::fprintf(stderr, "[peer] %.*s: %.*s\n", static_cast<int>(who.size()), who.data(),
               static_cast<int>(what.size()), what.data());
}

// `asker` asks `other` for friendship by its friend code and `other` accepts; false when a step got no
// answer.
bool befriend(HubPeer& asker, HubPeer& other) {
  // The code only serves the search; the request itself names the child by the ref of the first
  // result. Each step needs the reply of the one before, so a missing reply ends the chain at
  // once.
  other.send({{hp::key::TYPE, hp::msg::CODE_ASK}});
  auto code = other.wait_for(hp::msg::FRIEND_CODE, SETUP_LIMIT);
  if (!code) return false;
  asker.send({{hp::key::TYPE, hp::msg::FRIEND_SEARCH}, {hp::key::QUERY, get_path(*code, hp::key::CODE)}});
  auto found = asker.wait_for(hp::msg::FRIEND_FOUND, SETUP_LIMIT);
  const std::string ref = found ? to_text(get_path(*found, hp::key::RESULTS, 0, hp::key::REF)) : "";
  if (ref.empty()) return false;
  asker.send({{hp::key::TYPE, hp::msg::FRIEND_ASK}, {hp::key::REF, ref}, {hp::key::PHRASE, 0}});
  if (!asker.wait_for(hp::msg::FRIEND_ASKED, SETUP_LIMIT)) return false;
  other.send({{hp::key::TYPE, hp::msg::FRIEND_ACCEPT}, {hp::key::ID, asker.pid()}});
  return asker.wait_for(hp::msg::ROSTER, SETUP_LIMIT).has_value();
}

}  // namespace

PartyPeers::PartyPeers(const Server& server, Account a, Account b, Account c)
    : _server(server),
      _a(std::move(a)),
      _b(std::move(b)),
      _c(std::move(c)),
      _hub_b(server, "B"),
      _hub_c(server, "C") {
  // The players point at this object's own hub members, so it must stay where it was constructed.
  // B may answer from the start; C's answer stays off until its marker.
  _pb.label = "B";
  _pb.hub = &_hub_b;
  _pb.answer = true;
  _pc.label = "C";
  _pc.hub = &_hub_c;
}

qv::Result<void> PartyPeers::prepare() {
  // A's link is local to this method, so it is gone on every way out, failures included.
  HubPeer hub_a(_server, "A");
  if (!hub_a.join(_a.pid, _a.tok) || !hub_a.wait_for(hp::msg::ME, SETUP_LIMIT))
    return qv::fail("A did not join");
  if (!_hub_b.join(_b.pid, _b.tok) || !_hub_b.wait_for(hp::msg::ME, SETUP_LIMIT))
    return qv::fail("B did not join");
  if (!_hub_c.join(_c.pid, _c.tok) || !_hub_c.wait_for(hp::msg::ME, SETUP_LIMIT))
    return qv::fail("C did not join");
  if (!befriend(hub_a, _hub_b)) return qv::fail("A and B did not become friends");
  if (!befriend(hub_a, _hub_c)) return qv::fail("A and C did not become friends");
  hub_a.send({{hp::key::TYPE, hp::msg::CLAN_INVITE}, {hp::key::ID, _b.pid}});
  if (!_hub_b.wait_for(hp::msg::CLAN_INVITED, SETUP_LIMIT)) return qv::fail("B got no clan invitation");
  _hub_b.send({{hp::key::TYPE, hp::msg::CLAN_ANSWER}, {hp::key::ID, _a.pid}, {hp::key::OK, true}});
  // A clan message may still show fewer than two members; such a one is passed over and the next
  // awaited. Each wait has its own 10 s, and a timeout is the failure.
  for (auto clan = hub_a.wait_for(hp::msg::CLAN, SETUP_LIMIT);;
       clan = hub_a.wait_for(hp::msg::CLAN, SETUP_LIMIT)) {
    if (!clan) return qv::fail("B did not come into A's clan");
    if (get_path(*clan, hp::key::CLAN_MEMBERS).size() >= 2) break;
  }
  // A's own link goes before the app joins as A.
  return {};
}

void PartyPeers::on_marker(std::string_view marker) {
  if (marker == "waiting-for-C") {
    _pc.answer = true;
    // This sends at once if the invitation is already old enough; otherwise poll() tries again on
    // each round.
    _answer(_pc);
  } else if (marker == "c-leave") {
    note("C", "leaves the room");
    // The closed socket stays in place, and _on_hub() takes a ticket only while there is none, so
    // C does not come back.
    if (_pc.party) _pc.party->close();
  } else if (marker == "playing" || marker == "said" || marker == "driving") {
    _phase = std::string(marker);
    if (marker == "said") {
      note("B", "says phrase 0");
      _send(_pb, {{pp::key::TYPE, pp::msg::SAY}, {pp::key::PHRASE, 0}});
    }
  }
}

void PartyPeers::_answer(Player& p) {
  // Safe to call every round: nothing is sent until the child may answer, a room is known and the
  // wait is over, and then only once. An invitation noted at 10.0 s is answered by the first call
  // from 13.0 s on.
  if (!p.answer || p.answered || p.room.empty() || Clock::now() - p.invited_at < ANSWER_AFTER) return;
  p.answered = true;
  note(p.label, "accepts the game invitation");
  p.hub->send({{hp::key::TYPE, hp::msg::INVITE_REPLY}, {hp::key::ROOM, p.room}, {hp::key::OK, true}});
}

void PartyPeers::_join_room(Player& p, const std::string& ticket) {
  auto url = qv::net::websocket_url(qv::net::join_url(_server.base, pp::PATH));
  if (!url) return;
  // The ticket is encoded because it goes into a query string, where characters such as & or +
  // have a meaning of their own.
  const std::string full = *url + "?g=lava&k=" + qv::net::encode_query_value(ticket);
  p.party = std::make_unique<qv::net::WebSocket>();
  p.party->set_max_message_bytes(pp::MAX_FRAME_BYTES);
  if (!p.party->connect(full, {{"Origin", _server.base}})) return;
  note(p.label, "joins the room");
}

void PartyPeers::_send(Player& p, const Json& m) {
  if (p.party && p.party->is_open()) p.party->send_text(m.dump());
}

void PartyPeers::_on_hub(Player& p, const Json& m) {
  const std::string type = to_text(get_path(m, hp::key::TYPE));
  if (type == hp::msg::GAME_INVITE) {
    p.room = to_text(get_path(m, hp::key::ROOM));
    p.invited_at = Clock::now();
  } else if (type == hp::msg::TICKET && !p.party) {
    _join_room(p, to_text(get_path(m, hp::key::TICKET_KEY)));
  }
}

void PartyPeers::_tick(Player& p, bool is_b) {
  if (!p.party) return;
  // The open state is compared before and after poll() to catch the one round in which the socket
  // opens, so that HELLO goes out once and ahead of any position or ping.
  const bool was_open = p.party->is_open();
  p.party->poll();
  if (!was_open && p.party->is_open()) {
    p.party->send_text(
        Json{{pp::key::TYPE, pp::msg::HELLO}, {pp::key::CHARACTER_CODE, ""}, {pp::key::CHARACTER, "cat"}}
            .dump());
    p.last_sent = Clock::now();
  }
  // What the room sends is thrown away, but it must be taken out so the queue does not grow.
  while (p.party->pop_message()) {
  }
  const auto now = Clock::now();
  // Positions and pings share last_sent. At one position per 200 ms, five a second, B never
  // reaches the 5 s of silence that calls for a ping; C, which sends no positions, does.
  if (is_b && (_phase == "playing" || _phase == "said" || _phase == "driving") &&
      now - p.last_sent >= POS_EVERY) {
    _send(p, {{pp::key::TYPE, pp::msg::POS},
              {pp::key::X, 1.5},
              {pp::key::Y, 2.0},
              {pp::key::Z, -3.0},
              {pp::key::HEADING, 0},
              {pp::key::WALK, 0},
              {pp::key::ARRIVED, _phase == "driving" ? 1 : 0}});
    p.last_sent = now;
  } else if (now - p.last_sent >= PING_EVERY) {
    _send(p, {{pp::key::TYPE, pp::msg::PING}});
    p.last_sent = now;
  }
}

void PartyPeers::poll() {
  // Messages are handled before answers and room sockets, so a ticket that came in this round has
  // its socket polled in the same round.
  _hub_b.poll();
  _hub_c.poll();
  while (auto m = _hub_b.next())
    _on_hub(_pb, *m);
  while (auto m = _hub_c.next())
    _on_hub(_pc, *m);
  _answer(_pb);
  _answer(_pc);
  _tick(_pb, true);
  _tick(_pc, false);
}

}  // namespace qavrin::peer
