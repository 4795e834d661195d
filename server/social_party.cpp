// The hub's side of game rooms: SocialRules' handling of "gvo", "gvf", "gvy", "gvn" and "gvc" for accounts.
// The rooms themselves are PartyRooms'; here is who may be invited and who hears what.
#include <algorithm>

#include "engine/io/json_util.h"
#include "kit/hub_protocol.h"
#include "server/party_rooms.h"
#include "server/social_rules.h"

namespace qavrin::server {

namespace hp = hub_protocol;
namespace key = hub_protocol::key;
namespace msg = hub_protocol::msg;

namespace {

std::string text_at(const qv::Json& m, std::string_view field) {
  const qv::Json& v = qv::io::get_path(m, field);
  return v.is_string() ? v.get<std::string>() : "";
}

bool flag_at(const qv::Json& m, std::string_view field) {
  const qv::Json& v = qv::io::get_path(m, field);
  // Accepts true or the number 1. Other values, such as the text "true" or the number 2, count as
  // no.
  return (v.is_boolean() && v.get<bool>()) || (v.is_number() && qv::io::to_double(v) == 1.0);
}

constexpr std::size_t MAX_ID_CHARS = 64;

}  // namespace

// Invites those of `ids` who are online, friends of `pid` and on neither side of a block with
// them, and returns the ones who were really invited. The callers report that list to the host, so
// a skipped id must not get into it.
std::vector<std::string> SocialRules::_party_invite(const std::string& pid, const std::string& s,
                                                    const std::vector<std::string>& ids, int answer_ms) {
  std::vector<std::string> sent;
  const std::string game = party->game_of(s);
  for (const std::string& id : ids) {
    if (id == pid || !_out.is_online(id) || !_friends(pid, id) || _blocked_between(pid, id)) continue;
    // The limit arrives in milliseconds and the room takes seconds; dividing by 1000.0 keeps
    // fractions, so 1500 becomes 1.5.
    if (!party->invite(s, id, answer_ms / 1000.0)) continue;
    sent.push_back(id);
    _send(id, {{key::TYPE, msg::GAME_INVITE},
               {key::ROOM, s},
               {key::GAME, game},
               {key::ID, pid},
               {key::ANSWER_MS, answer_ms}});
  }
  return sent;
}

void SocialRules::_party_open(const std::string& pid, const qv::Json& m) {
  if (!party) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  // The allowance is the "invite" bucket shared with friend, group and clan invitations. It is
  // spent before the room is opened, so a refused request opens none.
  if (!_allowed(pid, "invite", INVITES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  const auto opened = party->open_hosted(text_at(m, key::GAME), pid);
  if (!opened) {
    _error(pid, hp::err::PARTY_FULL);
    return;
  }
  // The named invitees (at most four), then the clan when asked.
  std::vector<std::string> wanted;
  const qv::Json& inv = qv::io::get_path(m, key::INVITEES);
  if (inv.is_array()) {
    for (const qv::Json& id : inv) {
      // The limit covers the named ids that were accepted; entries that are no text or are too
      // long are passed over without using up a place. Clan members come on top of it.
      if (wanted.size() >= PARTY_INVITEES) break;
      if (id.is_string() && id.get<std::string>().size() <= MAX_ID_CHARS)
        wanted.push_back(id.get<std::string>());
    }
  }
  if (flag_at(m, key::WITH_CLAN)) {
    if (auto clan = _book.clan_of(pid)) {
      for (const std::string& member : clan->members)
        wanted.push_back(member);
    }
  }
  // A clan member may also be named. Keeping the first of each id gives one invitation per player:
  // b, c, b becomes b, c. The host, who is in the clan's own list, is dropped later by
  // _party_invite.
  std::vector<std::string> unique;
  for (const std::string& id : wanted) {
    if (std::ranges::find(unique, id) == unique.end()) unique.push_back(id);
  }
  const std::vector<std::string> ids = _party_invite(pid, opened->s, unique, PARTY_INVITE_MS);
  qv::Json gvs = {{key::TYPE, msg::PARTY_SESSION},
                  {key::ROOM, opened->s},
                  {key::TICKET_KEY, opened->k},
                  {"ids", ids},
                  {key::ANSWER_MS, PARTY_INVITE_MS}};
  // Friends are a second round with their own answer time, so their ids and limit travel in
  // separate fields of the same reply.
  if (flag_at(m, key::ALL_FRIENDS)) {
    std::vector<std::string> friends;
    for (const Tie& tie : _book.ties_of(pid)) {
      if (tie.kind != TieKind::Friend) continue;
      friends.push_back(tie.from == pid ? tie.to : tie.from);
    }
    gvs["fids"] = _party_invite(pid, opened->s, friends, PARTY_FRIENDS_MS);
    gvs["fms"] = PARTY_FRIENDS_MS;
  }
  _send(pid, std::move(gvs));
}

void SocialRules::_party_friends(const std::string& pid, const qv::Json& m) {
  const std::string s = text_at(m, key::ROOM);
  // Only the host may call in friends; a request from anyone else gets no answer.
  if (!party || party->host_of(s) != pid) return;
  std::vector<std::string> friends;
  for (const Tie& tie : _book.ties_of(pid)) {
    if (tie.kind == TieKind::Friend) friends.push_back(tie.from == pid ? tie.to : tie.from);
  }
  const std::vector<std::string> ids = _party_invite(pid, s, friends, PARTY_FRIENDS_MS);
  _send(pid, {{key::TYPE, msg::PARTY_FRIENDS_SENT},
              {key::ROOM, s},
              {"ids", ids},
              {key::ANSWER_MS, PARTY_FRIENDS_MS}});
}

void SocialRules::_party_answer(const std::string& pid, const qv::Json& m) {
  const std::string s = text_at(m, key::ROOM);
  const bool yes = flag_at(m, key::OK);
  if (!party) return;
  // The host is read before the answer is given, so the result goes to whoever hosted the room at
  // that moment.
  const std::string host = party->host_of(s);
  const auto ticket = party->answer(s, pid, yes);
  // Without a ticket value the answer did not count, and neither side hears of it. An empty ticket
  // does count: the host gets the result, but the player gets no ticket message.
  if (!ticket) return;
  if (yes && !ticket->empty()) {
    _send(pid, {{key::TYPE, msg::TICKET},
                {key::ROOM, s},
                {key::GAME, party->game_of(s)},
                {key::TICKET_KEY, *ticket}});
  }
  if (!host.empty())
    _send(host, {{key::TYPE, msg::PARTY_RESULT}, {key::ROOM, s}, {key::ID, pid}, {key::OK, yes}});
}

void SocialRules::_party_skip(const std::string& pid, const qv::Json& m) {
  // The host no longer waits; the invitations stand until they are answered or withdrawn.
  (void)pid;
  (void)m;
}

void SocialRules::_party_cancel(const std::string& pid, const qv::Json& m) {
  const std::string s = text_at(m, key::ROOM);
  if (!party || party->host_of(s) != pid) return;
  // withdraw returns the players whose invitation has gone, and they are told so that the
  // invitation can leave their screen.
  for (const std::string& id : party->withdraw(s))
    _send(id, {{key::TYPE, msg::GAME_INVITE_GONE}, {key::ROOM, s}});
}

}  // namespace qavrin::server
