/*
 * Plays two of the three children over hub links, mostly by reacting to what comes in. prepare()
 * runs first and blocks while it joins both links and fills _b_code and _b_jcode, which app_args()
 * then hands to the app. After that the caller drives two entry points: on_marker() starts C's
 * searches from A's markers, and poll() moves both links, sends B's due answers and passes each
 * message to _on_b() or _on_c(). A's code and B's held answers are the state carried between those
 * calls.
 */
#include "tools/peer/friends_peers.h"

#include <cstdio>
#include <utility>

#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"

namespace qavrin::peer {

namespace hp = hub_protocol;
using qv::Json;
using qv::io::get_path;
using qv::io::to_int;
using qv::io::to_text;
using namespace std::chrono_literals;

namespace {

constexpr auto SETUP_LIMIT = 10s;

bool holds(const Json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (const Json& v : list)
    if (v.is_string() && v == id) return true;
  return false;
}

// The lengths are passed along because a string_view need not end in a null byte.
void note(std::string_view who, std::string_view what) {
  std::fprintf(stderr, "[peer] %.*s: %.*s\n", static_cast<int>(who.size()), who.data(),
               static_cast<int>(what.size()), what.data());
}

std::string type_of(const Json& m) {
  return to_text(get_path(m, hp::key::TYPE));
}

}  // namespace

FriendsPeers::FriendsPeers(const Server& server, Account a, Account b, Account c)
    : _server(server),
      _a(std::move(a)),
      _b(std::move(b)),
      _c(std::move(c)),
      _hub_b(server, "B"),
      _hub_c(server, "C") {}

// wait_for() drops messages of other types that come before the wanted one, so each request is
// followed by its own wait before the next is sent.
qv::Result<void> FriendsPeers::prepare() {
  if (!_hub_b.join(_b.pid, _b.tok) || !_hub_b.wait_for(hp::msg::ME, SETUP_LIMIT))
    return qv::fail("B did not join the hub");
  if (!_hub_c.join(_c.pid, _c.tok) || !_hub_c.wait_for(hp::msg::ME, SETUP_LIMIT))
    return qv::fail("C did not join the hub");
  _hub_b.send({{hp::key::TYPE, hp::msg::CODE_ASK}});
  auto code = _hub_b.wait_for(hp::msg::FRIEND_CODE, SETUP_LIMIT);
  _b_code = code ? to_text(get_path(*code, hp::key::CODE)) : "";
  if (_b_code.empty()) return qv::fail("B got no friend code");
  _hub_b.send({{hp::key::TYPE, hp::msg::GROUP_CREATE}, {hp::key::KIND, 1}, {hp::key::EMOJI, nullptr}});
  auto made = _hub_b.wait_for(hp::msg::GROUP_OK, SETUP_LIMIT);
  _b_group = made ? to_text(get_path(*made, hp::key::CODE)) : "";
  // GROUP_OK gives the group's code, but its join code is read from a roster. A roster that lacks
  // either is passed over for the next, each wait with its own 10 s; a timeout ends the loop with
  // _b_jcode still empty.
  for (auto roster = _hub_b.wait_for(hp::msg::ROSTER, SETUP_LIMIT); roster && _b_jcode.empty();) {
    for (const Json& g : get_path(*roster, hp::key::GROUPS))
      if (to_text(get_path(g, hp::key::CODE)) == _b_group)
        _b_jcode = to_text(get_path(g, hp::key::JOIN_CODE));
    if (_b_jcode.empty()) roster = _hub_b.wait_for(hp::msg::ROSTER, SETUP_LIMIT);
  }
  if (_b_jcode.empty()) return qv::fail("B's group has no join code");
  return {};
}

// Call after prepare(): before it the last two options have empty values. --bgroup carries the
// join code, not _b_group.
std::vector<std::string> FriendsPeers::app_args() const {
  return {"--pid=" + _a.pid, "--bpid=" + _b.pid, "--cpid=" + _c.pid, "--bcode=" + _b_code,
          "--bgroup=" + _b_jcode};
}

// "mycode=" only stores the code ("mycode=K7" keeps "K7"), so it has to come before "ready-for-C",
// whose search sends whatever _a_code holds. Other markers are ignored.
void FriendsPeers::on_marker(std::string_view marker) {
  if (marker.starts_with("mycode=")) {
    _a_code = std::string(marker.substr(7));
  } else if (marker == "ready-for-C") {
    note("C", "looks for A by A's code");
    _hub_c.send({{hp::key::TYPE, hp::msg::FRIEND_SEARCH}, {hp::key::QUERY, _a_code}});
  } else if (marker.starts_with("jcode=")) {
    note("C", "looks for A's group by its join code");
    _hub_c.send({{hp::key::TYPE, hp::msg::GROUP_SEARCH}, {hp::key::QUERY, std::string(marker.substr(6))}});
  }
}

void FriendsPeers::poll() {
  _hub_b.poll();
  _hub_c.poll();
  const auto now = Clock::now();
  // erase() returns the entry after the removed one, so the loop steps forward itself only past
  // entries that are not yet due.
  for (auto it = _held_b.begin(); it != _held_b.end();) {
    if (it->first > now) {
      ++it;
      continue;
    }
    _hub_b.send(it->second);
    it = _held_b.erase(it);
  }
  while (auto m = _hub_b.next())
    _on_b(*m);
  while (auto m = _hub_c.next())
    _on_c(*m);
}

void FriendsPeers::_on_b(const Json& m) {
  const std::string type = type_of(m);
  if (type == hp::msg::ROSTER) {
    // No record is kept of what was accepted: a later roster that still shows the request is
    // answered again.
    for (const Json& member : get_path(m, hp::key::MEMBERS)) {
      if (to_text(get_path(member, hp::key::ID)) == _a.pid &&
          to_int(get_path(member, hp::key::FRIEND_REQUEST)) == 2) {
        note("B", "accepts A's friend request");
        _hub_b.send({{hp::key::TYPE, hp::msg::FRIEND_ACCEPT}, {hp::key::ID, _a.pid}});
      }
    }
    for (const Json& group : get_path(m, hp::key::GROUPS)) {
      if (to_text(get_path(group, hp::key::ADMIN)) == _b.pid &&
          holds(get_path(group, hp::key::PENDING), _a.pid)) {
        note("B", "lets A into B's group");
        _hub_b.send({{hp::key::TYPE, hp::msg::GROUP_ACCEPT},
                     {hp::key::CODE, to_text(get_path(group, hp::key::CODE))},
                     {hp::key::ID, _a.pid}});
      }
    }
  } else if (type == hp::msg::GROUP_INVITED && to_text(get_path(m, hp::key::ID)) == _a.pid) {
    note("B", "accepts A's invitation into A's group");
    _hub_b.send({{hp::key::TYPE, hp::msg::GROUP_INVITE_ANSWER},
                 {hp::key::CODE, to_text(get_path(m, hp::key::CODE))},
                 {hp::key::ID, _a.pid},
                 {hp::key::OK, true}});
  } else if (type == hp::msg::CLAN_INVITED && to_text(get_path(m, hp::key::ID)) == _a.pid) {
    note("B", "accepts A's clan invitation");
    _held_b.emplace_back(
        Clock::now() + CLAN_ANSWER_AFTER,
        Json{{hp::key::TYPE, hp::msg::CLAN_ANSWER}, {hp::key::ID, _a.pid}, {hp::key::OK, true}});
  }
}

void FriendsPeers::_on_c(const Json& m) {
  const std::string type = type_of(m);
  // Friend and group searches are read through the same result list. Only the first result counts,
  // and an empty ref sends nothing.
  const Json& results = get_path(m, hp::key::RESULTS);
  const std::string ref = to_text(get_path(results, 0, hp::key::REF));
  if (type == hp::msg::FRIEND_FOUND && !ref.empty()) {
    note("C", "asks A for friendship");
    _hub_c.send({{hp::key::TYPE, hp::msg::FRIEND_ASK}, {hp::key::REF, ref}, {hp::key::PHRASE, 1}});
  } else if (type == hp::msg::GROUP_FOUND && !ref.empty()) {
    note("C", "asks to join A's group");
    _hub_c.send({{hp::key::TYPE, hp::msg::GROUP_ASK}, {hp::key::REF, ref}, {hp::key::PHRASE, 1}});
  }
}

}  // namespace qavrin::peer
