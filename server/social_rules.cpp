/*
 * Applies the rules of friendships, blocks, groups, clans and avatars to the messages of one
 * player at a time. `joined`, `left` and `handle` run their work through _as_one, which makes the
 * book's changes one unit and holds back outgoing messages until that unit is kept. Inside it,
 * _handle sorts a message by type and passes it to a method that checks the rules, edits copies of
 * records, puts them back and has _refresh push new views to those affected. The views are built
 * anew from the book, so a change must be put before the refresh.
 */
#include "server/social_rules.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "kit/hub_protocol.h"
#include "server/account_book.h"
#include "server/sql_social_book.h"

namespace qavrin::server {

namespace hp = hub_protocol;
namespace msg = hub_protocol::msg;
namespace key = hub_protocol::key;

namespace {

constexpr std::size_t REF_LENGTH = 16;
constexpr std::size_t REFS_KEPT = 32;
constexpr std::size_t GROUP_CODE_ID_LENGTH = 10;
constexpr std::string_view DIGITS = "0123456789";
constexpr std::int64_t WINDOW_S = 60;
constexpr std::string_view HAIR_STYLES[] = {"", "bob", "ponytail", "longwavy", "shortclassic"};

std::string text_of(const qv::Json& m, std::string_view field) {
  // A missing field and one that is no text both give an empty string, so the handlers treat the
  // two alike.
  auto it = m.find(field);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The result is a view into the argument's memory, so it must be used or copied before that text
// goes away. For "  bo " the first kept position is 2 and the last 3, which gives 3 - 2 + 1 = 2
// characters.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The first `max` letters of a UTF-8 text (a broken sequence counts as one letter per byte).
std::string first_letters(std::string_view text, std::size_t max) {
  std::size_t letters = 0;
  std::size_t i = 0;
  while (i < text.size() && letters < max) {
    ++i;
    // Bytes of the form 10xxxxxx continue a letter, so they are taken along and the cut never
    // falls inside a valid one. "né" is three bytes: a limit of 1 gives "n", a limit of 2 gives
    // all three.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
      ++i;
    ++letters;
  }
  return std::string(text.substr(0, i));
}

// An account as the account book read it. A read that fails throws, as a failed social record does: the
// message in hand is lost whole, never answered as if there were no such account.
std::optional<KidAccount> read_account(qv::Result<std::optional<KidAccount>> read) {
  if (!read) throw SocialBookError("an account could not be read: " + read.error().message);
  return std::move(*read);
}

void remove_value(std::vector<std::string>& list, std::string_view value) {
  std::erase(list, value);
}

void remove_text(qv::Json& list, const std::string& value) {
  if (!list.is_array()) return;
  // Works on the underlying array so that the standard erase_if applies. Items that are not text
  // stay.
  std::erase_if(list.get_ref<qv::Json::array_t&>(),
                [&](const qv::Json& item) { return item.is_string() && item.get<std::string>() == value; });
}

int seat_count(const Group& group, SeatRole role) {
  return static_cast<int>(
      std::ranges::count_if(group.seats, [&](const GroupSeat& seat) { return seat.role == role; }));
}

// The pointer leads into `seats`: adding or erasing a seat can make it dangle, so it must be
// fetched again after either.
GroupSeat* seat_of(Group& group, std::string_view pid) {
  for (GroupSeat& seat : group.seats) {
    if (seat.pid == pid) return &seat;
  }
  return nullptr;
}

bool is_member(const Group& group, std::string_view pid) {
  return std::ranges::any_of(
      group.seats, [&](const GroupSeat& seat) { return seat.pid == pid && seat.role == SeatRole::Member; });
}

std::vector<std::string> members_of(const Group& group) {
  std::vector<std::string> out;
  for (const GroupSeat& seat : group.seats) {
    if (seat.role == SeatRole::Member) out.push_back(seat.pid);
  }
  return out;
}

qv::Json error_message(std::string_view code) {
  return {{key::TYPE, msg::ERROR}, {key::ERROR_CODE, code}};
}

// With friend_pair_high this gives the one stored order of a friendship: "b7" and "a3" become from
// "a3", to "b7" whoever acts. A friendship put or removed in another order would miss the kept
// tie.
std::string friend_pair_low(const std::string& a, const std::string& b) {
  return std::min(a, b);
}
std::string friend_pair_high(const std::string& a, const std::string& b) {
  return std::max(a, b);
}

}  // namespace

SocialRules::SocialRules(SocialBook& book, const AccountBook& accounts, SocialOutbox& out)
    : now_s([] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
      }),
      _book(book),
      _accounts(accounts),
      _out(out) {}

// ---- what a hub shows

// NOTE: an account stays one, and keeps its name, for good; a guest may become an account at any time, so
// only accounts are remembered.
bool SocialRules::_is_account(std::string_view pid) const {
  // A known name settles the question without a further read. An account may have an empty name,
  // so an empty answer still needs the account itself.
  return !_name_of(pid).empty() || read_account(_accounts.account(pid)).has_value();
}

std::string SocialRules::_name_of(std::string_view pid) const {
  if (auto known = _names.find(pid); known != _names.end()) return known->second;
  const auto account = read_account(_accounts.account(pid));
  // Guests and nameless accounts are not remembered, so a name they get later is seen at the next
  // call.
  if (!account || account->name.empty()) return {};
  // A full memory is emptied as a whole. That costs new reads of the account book and loses
  // nothing.
  if (_names.size() >= NAMES_KEPT) _names.clear();
  _names.emplace(std::string(pid), account->name);
  return account->name;
}

// Returns the kept record or a new one with defaults. The new one is not in the book until a
// caller puts it.
SocialPlayer SocialRules::_player(const std::string& pid) {
  if (auto kept = _book.player(pid)) return std::move(*kept);
  SocialPlayer fresh;
  fresh.pid = pid;
  return fresh;
}

qv::Json SocialRules::me_record(const std::string& pid) {
  const auto account = read_account(_accounts.account(pid));
  const auto player = _book.player(pid);
  qv::Json prof = qv::Json::object();
  qv::Json of = qv::Json::object();
  std::string hs;
  // Every player has a human record, a new one too: the app saves a hair colour and a skin only into a record
  // the hub gave it. The hair style rides in it as well as beside it.
  qv::Json human = {{"v", 1}};
  // An empty stored record does not replace the default, so the app gets a record to write into in
  // that case too. An outfit goes along once its revision is above 0, which is how "nothing
  // stored" is told from an empty outfit.
  if (player) {
    hs = player->hs;
    if (!player->human.empty()) human = player->human;
    if (player->outfit_rev > 0) of = {{key::REVISION, player->outfit_rev}, {key::OUTFIT, player->outfit}};
  }
  if (!hs.empty()) human[key::HAIR_STYLE] = hs;
  prof[key::HUMAN] = std::move(human);
  return {{key::TYPE, msg::ME},
          {key::ID, pid},
          {key::CHARACTER_CODE, account ? account->ch : std::string()},
          {key::HAIR_STYLE, hs},
          {key::PROFILE, std::move(prof)},
          {key::OUTFIT_RECORD, std::move(of)}};
}

// Builds the player's view of others in three steps: ties fill the entries, those who blocked the
// player are taken out, then the groups add their members. The order matters, because a group must
// be able to bring back someone whom the second step removed.
qv::Json SocialRules::roster(const std::string& pid) {
  struct Entry {
    bool friend_ = false;
    int fr = 0;
    int fi = -1;
    bool blk = false;
    std::vector<std::string> gs;
  };
  std::map<std::string, Entry> entries;
  // Who blocked me: they stay out of my roster unless a group of mine lists them.
  std::set<std::string> hidden;
  for (const Tie& tie : _book.ties_of(pid)) {
    const std::string& other = tie.from == pid ? tie.to : tie.from;
    switch (tie.kind) {
      case TieKind::Friend:
        entries[other].friend_ = true;
        break;
      case TieKind::Ask:
        // The direction of the request gives its state: 1 when this player asked, 2 when the other
        // did. The intro phrase is kept in the second case, where it is to be shown.
        if (tie.from == pid) {
          entries[other].fr = 1;
        } else {
          entries[other].fr = 2;
          entries[other].fi = tie.phrase;
        }
        break;
      case TieKind::Block:
        if (tie.from == pid) {
          entries[other].blk = true;
        } else {
          hidden.insert(other);
        }
        break;
    }
  }
  for (const std::string& other : hidden) {
    // Someone who blocked this player stays listed if this player blocked them too, since
    // otherwise there would be no entry left from which to unblock them.
    if (auto it = entries.find(other); it != entries.end() && !it->second.blk) entries.erase(it);
  }
  qv::Json groups = qv::Json::array();
  for (const Group& group : _book.groups_of(pid)) {
    // groups_of also returns groups where the player is merely asking or invited; those must not
    // show their members to them.
    if (!is_member(group, pid)) continue;
    const bool admin = group.admin == pid;
    qv::Json pending = qv::Json::array();
    qv::Json phrases = qv::Json::object();
    for (const GroupSeat& seat : group.seats) {
      if (seat.role == SeatRole::Member && seat.pid != pid) entries[seat.pid].gs.push_back(group.code);
      // Requests to join are shown to the admin alone, who is the one _group_answer lets decide on
      // them.
      if (seat.role == SeatRole::Asking && admin) {
        pending.push_back(seat.pid);
        phrases[seat.pid] = seat.phrase;
      }
    }
    groups.push_back({{key::CODE, group.code},
                      {key::KIND, group.kind},
                      {key::ADMIN, group.admin},
                      {key::GROUP_MEMBERS, members_of(group)},
                      {key::PENDING, std::move(pending)},
                      {key::PENDING_PHRASES, std::move(phrases)},
                      {key::JOIN_CODE, group.jcode}});
  }
  qv::Json members = qv::Json::array();
  for (const auto& [id, e] : entries) {
    // A block outranks a friendship in the view, so a blocked player is not shown as a friend even
    // if such a tie were kept.
    qv::Json m = {{key::ID, id},
                  {key::FRIEND, e.friend_ && !e.blk},
                  {key::ONLINE, _out.is_online(id)},
                  {key::FRIEND_REQUEST, e.fr},
                  {key::BLOCKED, e.blk},
                  {"gs", e.gs}};
    if (e.fr == 2) m[key::REQUEST_PHRASE] = e.fi;
    members.push_back(std::move(m));
  }
  return {{key::TYPE, msg::ROSTER}, {key::MEMBERS, std::move(members)}, {key::GROUPS, std::move(groups)}};
}

qv::Json SocialRules::friends_info(const std::string& pid) {
  return _friends_info(pid, roster(pid));
}

// Takes a finished roster so that _refresh can send both views from one reading of the book, and
// both speak of the same people.
qv::Json SocialRules::_friends_info(const std::string& pid, const qv::Json& listed) {
  const SocialPlayer player = _player(pid);
  qv::Json names = qv::Json::object();
  for (const qv::Json& m : listed[key::MEMBERS])
    names[text_of(m, key::ID)] = _name_of(text_of(m, key::ID));
  // People asking to join a group need not be in the member list, so their names are added here
  // for the admin.
  for (const qv::Json& g : listed[key::GROUPS]) {
    for (const qv::Json& asker : g[key::PENDING])
      names[asker.get<std::string>()] = _name_of(asker.get<std::string>());
  }
  qv::Json rejects = qv::Json::array();
  for (const RejectNotice& notice : player.rejects)
    rejects.push_back({{key::ID, notice.id}, {key::PLAYER_NAME, notice.name}});
  return {{key::TYPE, msg::FRIENDS_INFO}, {key::USERNAME, _name_of(pid)},
          {key::NAMES, std::move(names)}, {key::PRIVATE_NAMES, player.private_names},
          {key::PINS, player.pins},       {key::REJECTS, std::move(rejects)}};
}

qv::Json SocialRules::clan_record(const std::string& pid) {
  qv::Json cns = {{key::TYPE, msg::CLAN}};
  const auto clan = _book.clan_of(pid);
  if (!clan) {
    cns.update(hp::no_clan());
    return cns;
  }
  qv::Json invited = qv::Json::array();
  for (const ClanInvite& inv : clan->invited) {
    // An expired invitation can stay in the book until a later invitation sweeps it out, so it is
    // filtered here. The end itself counts as expired: offered at 1000, it is gone once the clock
    // reads 1000 + CLAN_INVITE_S.
    if (inv.at + CLAN_INVITE_S > now_s()) invited.push_back(inv.pid);
  }
  cns[key::LEAD] = clan->lead;
  cns[key::CLAN_MEMBERS] = clan->members;
  cns[key::CLAN_INVITED] = std::move(invited);
  cns[key::CLAN_MAX] = clan->max;
  return cns;
}

// Those on the player's own roster, and so the ones whose view shows whether this player is
// online. Someone who blocked the player and shares no group with them is not among them.
std::vector<std::string> SocialRules::_related(const std::string& pid) {
  std::vector<std::string> out;
  const qv::Json listed = roster(pid);
  for (const qv::Json& m : listed[key::MEMBERS])
    out.push_back(text_of(m, key::ID));
  return out;
}

// `what` is a set of bits, such as ROSTER | INFO. Callers may pass a player twice or pass someone
// offline: repeats are skipped, and offline players get their state when they join.
void SocialRules::_refresh(const std::vector<std::string>& pids, unsigned what) {
  std::set<std::string> done;
  for (const std::string& pid : pids) {
    if (!done.insert(pid).second || !_out.is_online(pid)) continue;
    if (what & (ROSTER | INFO)) {
      const qv::Json listed = roster(pid);
      if (what & ROSTER) _send(pid, listed);
      if (what & INFO) _send(pid, _friends_info(pid, listed));
    }
    if (what & CLAN) _send(pid, clan_record(pid));
  }
}

void SocialRules::_error(const std::string& pid, std::string_view code) {
  _send(pid, error_message(code));
}

// Counts uses per player and bucket in windows of WINDOW_S seconds that start with the first use.
// For a window opened at 100, a call at 159 still counts in it and one at 160 opens the next. A
// refused call is not counted, and a granted one is spent even if the request fails later.
bool SocialRules::_allowed(const std::string& pid, std::string_view bucket, int per_minute) {
  auto& buckets = _buckets[pid];
  auto it = buckets.find(bucket);
  if (it == buckets.end()) it = buckets.emplace(std::string(bucket), Bucket{}).first;
  Bucket& b = it->second;
  const std::int64_t now = now_s();
  if (now - b.window >= WINDOW_S) b = {now, 0};
  if (b.used >= per_minute) return false;
  ++b.used;
  return true;
}

// Gives the app a random handle for a search result in place of the real id. The handle is kept
// per player, so one player's handle means nothing in another's message.
std::string SocialRules::_new_ref(const std::string& pid, std::string target) {
  auto& refs = _refs[pid];
  // A target found again keeps its handle, so repeated searches for one player do not push out the
  // others.
  for (const auto& [ref, kept] : refs) {
    if (kept == target) return ref;
  }
  // The oldest handle makes room: with REFS_KEPT at 32, the 33rd different target drops the first,
  // and a request with that handle then finds nobody.
  if (refs.size() >= REFS_KEPT) refs.erase(refs.begin());
  std::string ref = qv::io::random_id(REF_LENGTH);
  refs.emplace_back(ref, std::move(target));
  return ref;
}

std::string SocialRules::_target_of(const std::string& pid, std::string_view ref) const {
  auto it = _refs.find(pid);
  if (it == _refs.end()) return {};
  for (const auto& [kept, target] : it->second) {
    if (kept == ref) return target;
  }
  return {};
}

// True for a block in either direction; callers that refuse on it do not need to ask twice.
bool SocialRules::_blocked_between(const std::string& a, const std::string& b) const {
  for (const Tie& tie : _book.ties_of(a)) {
    if (tie.kind == TieKind::Block && (tie.to == b || tie.from == b)) return true;
  }
  return false;
}

bool SocialRules::_friends(const std::string& a, const std::string& b) const {
  for (const Tie& tie : _book.ties_of(a)) {
    if (tie.kind == TieKind::Friend && (tie.to == b || tie.from == b)) return true;
  }
  return false;
}

// ---- connections

void SocialRules::_as_one(const std::function<void()>& change) {
  // NOTE: what a change pushes leaves only once the change is kept, so no hub hears of one rolled back.
  _held.clear();
  // While this is set, _send queues instead of pushing. It must be cleared on both ways out, or
  // later messages would stay in the queue.
  _holding = true;
  try {
    // Handlers call `atomically` again inside this one, so a book's version of it has to bear
    // nesting.
    _book.atomically(change);
  } catch (...) {
    _holding = false;
    _held.clear();
    throw;
  }
  _holding = false;
  std::vector<std::pair<std::string, qv::Json>> held;
  // The queue is emptied into a local list before the first push, so `_held` no longer holds
  // messages that are on their way out.
  held.swap(_held);
  for (auto& [pid, m] : held)
    _out.push(pid, m);
}

void SocialRules::_send(const std::string& pid, qv::Json msg) {
  if (_holding) {
    _held.emplace_back(pid, std::move(msg));
  } else {
    _out.push(pid, msg);
  }
}

void SocialRules::joined(const std::string& pid) {
  _as_one([&] { _joined(pid); });
}

void SocialRules::left(const std::string& pid) {
  // Search handles end with the connection; after joining again the app has to search anew before
  // it can ask.
  _refs.erase(pid);
  // NOTE: the rate windows outlive the connection, so that joining anew does not open them again.
  if (_buckets.size() > BUCKETS_KEPT) _buckets.clear();
  // A connection ends in its socket's clean-up, where nothing may throw.
  try {
    // The account check reads the account book and can throw as well, so it stands inside the try
    // with the rest.
    if (_is_account(pid)) _as_one([&] { _refresh(_related(pid), ROSTER); });
  } catch (const std::exception& e) {
    qv::log_error("hub", "the friends of a player who left could not be told: {}", e.what());
  }
}

void SocialRules::handle(const std::string& pid, const qv::Json& m) {
  _as_one([&] { _handle(pid, m); });
}

void SocialRules::_joined(const std::string& pid) {
  _send(pid, me_record(pid));
  _send(pid, roster(pid));
  _send(pid, clan_record(pid));
  // A guest gets the three records above, but has no friends to tell and no invitations to
  // receive.
  if (!_is_account(pid)) return;
  _send_invitations(pid);
  _refresh(_related(pid), ROSTER);
}

void SocialRules::_send_invitations(const std::string& pid) {
  const std::int64_t now = now_s();
  // Invitations offered while the player was away are kept in the book and sent now. The time left
  // is worked out from the offer: one made 20 seconds ago has CLAN_INVITE_S - 20 seconds, sent in
  // milliseconds.
  for (const Clan& clan : _book.clans_inviting(pid)) {
    for (const ClanInvite& inv : clan.invited) {
      if (inv.pid == pid && inv.at + CLAN_INVITE_S > now)
        _send(pid, {{key::TYPE, msg::CLAN_INVITED},
                    {key::ID, clan.lead},
                    {key::ANSWER_MS, (inv.at + CLAN_INVITE_S - now) * 1000}});
    }
  }
  for (const Group& group : _book.groups_of(pid)) {
    for (const GroupSeat& seat : group.seats) {
      if (seat.pid == pid && seat.role == SeatRole::Invited && seat.at + GROUP_INVITE_S > now)
        _send(pid, {{key::TYPE, msg::GROUP_INVITED},
                    {key::CODE, group.code},
                    {key::ID, seat.by},
                    {key::GROUP_KIND, group.kind},
                    {key::ANSWER_MS, (seat.at + GROUP_INVITE_S - now) * 1000}});
    }
  }
}

// Sorts by who may ask. Wallet, friends view and look are open to guests, an outfit needs an
// account, and what follows is for accounts. A new message type must therefore be placed on the
// right side of the guest check.
void SocialRules::_handle(const std::string& pid, const qv::Json& m) {
  const std::string type = text_of(m, key::TYPE);
  // Asked again for each message, since a guest can become an account while connected.
  const bool account = _is_account(pid);
  if (type == msg::WALLET_ASK) {
    const auto player = _book.player(pid);
    _send(pid, {{key::TYPE, msg::WALLET},
                {key::BALANCE, player ? player->bal : 0},
                {key::HOLD, player ? player->hd : 0}});
    return;
  }
  if (type == msg::FRIENDS_SYNC) {
    _send(pid, friends_info(pid));
    return;
  }
  if (type == msg::LOOK) {
    _look(pid, m);
    return;
  }
  if (type == msg::OUTFIT) {
    if (!account) {
      _error(pid, hp::err::NEED_PASS);
      return;
    }
    _outfit(pid, m);
    return;
  }
  if (!account) {
    // A guest has no social world: whatever asks for one is refused.
    if (type == msg::FRIEND_SEARCH || type == msg::FRIEND_ASK || type == msg::GROUP_CREATE ||
        type == msg::GROUP_SEARCH || type == msg::GROUP_ASK || type == msg::CLAN_INVITE ||
        type == msg::GROUP_INVITE)
      _error(pid, hp::err::FORBIDDEN);
    // Other messages from a guest are dropped without an answer.
    return;
  }
  const std::string id = text_of(m, key::ID);
  const std::string code = text_of(m, key::CODE);
  const auto flag = [&](std::string_view field) { return qv::io::to_bool(qv::io::get_path(m, field)); };
  if (type == msg::FRIEND_SEARCH) {
    _friend_search(pid, m);
  } else if (type == msg::FRIEND_ASK) {
    _friend_ask(pid, m);
  } else if (type == msg::FRIEND_ACCEPT) {
    _friend_answer(pid, id, true);
  } else if (type == msg::FRIEND_DECLINE) {
    _friend_answer(pid, id, false);
  } else if (type == msg::FRIEND_REMOVE) {
    _friend_remove(pid, id);
  } else if (type == msg::BLOCK) {
    _block(pid, id);
  } else if (type == msg::UNBLOCK) {
    _unblock(pid, id);
  } else if (type == msg::REPORT) {
    _report(pid, m);
  } else if (type == msg::PRIVATE_NAME) {
    _private_name(pid, m);
  } else if (type == msg::REJECT_DISMISS) {
    // The id of a notice is a number, which text_of would turn into an empty text, so it is read
    // again from the message.
    _reject_dismiss(pid, qv::io::to_int(qv::io::get_path(m, key::ID)));
  } else if (type == msg::CODE_ASK) {
    _friend_code(pid);
  } else if (type == msg::GROUP_CREATE) {
    _group_create(pid, qv::io::to_int(qv::io::get_path(m, key::KIND)));
  } else if (type == msg::GROUP_SEARCH) {
    _group_search(pid, m);
  } else if (type == msg::GROUP_ASK) {
    _group_ask(pid, m);
  } else if (type == msg::GROUP_ACCEPT) {
    _group_answer(pid, m, true);
  } else if (type == msg::GROUP_DECLINE) {
    _group_answer(pid, m, false);
  } else if (type == msg::GROUP_INVITE) {
    _group_invite(pid, m);
  } else if (type == msg::GROUP_INVITE_ANSWER) {
    _group_invite_answer(pid, m);
  } else if (type == msg::GROUP_INVITE_CANCEL) {
    _group_invite_cancel(pid, m);
  } else if (type == msg::GROUP_LEAVE) {
    _group_leave(pid, code, false);
  } else if (type == msg::GROUP_DELETE) {
    _group_leave(pid, code, true);
  } else if (type == msg::CLAN_INVITE) {
    _clan_invite(pid, id);
  } else if (type == msg::CLAN_ANSWER) {
    _clan_answer(pid, id, flag(key::OK));
  } else if (type == msg::CLAN_LEAVE) {
    _clan_leave(pid);
  } else if (type == msg::CLAN_KICK) {
    _clan_kick(pid, id);
  } else if (type == msg::PARTY_OPEN) {
    _party_open(pid, m);
  } else if (type == msg::PARTY_FRIENDS) {
    _party_friends(pid, m);
  } else if (type == msg::INVITE_REPLY) {
    _party_answer(pid, m);
  } else if (type == msg::PARTY_SKIP) {
    _party_skip(pid, m);
  } else if (type == msg::PARTY_CANCEL) {
    _party_cancel(pid, m);
  }
  // The rest (the seen notices) ask nothing of the social world.
}

// ---- friends

void SocialRules::_friend_search(const std::string& pid, const qv::Json& m) {
  // The copy into a std::string is needed: trimmed returns a view of a temporary that is gone
  // after this statement.
  const std::string q(trimmed(text_of(m, key::QUERY)));
  if (!_allowed(pid, "search", SEARCHES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  std::string found;
  // A text of exactly the code's length and made of digits is looked up as a friend code and not
  // as a name. Anything else is tried as an account name.
  if (q.size() == FRIEND_CODE_DIGITS && q.find_first_not_of(DIGITS) == std::string::npos) {
    found = _book.player_with_code(q).value_or("");
  } else if (auto account = read_account(_accounts.account_named(q))) {
    found = account->pid;
  }
  qv::Json res = qv::Json::array();
  // Nobody finds themselves, nor anyone on either side of a block.
  if (!found.empty() && found != pid && !_blocked_between(pid, found))
    res.push_back({{key::REF, _new_ref(pid, found)}, {key::PLAYER_NAME, _name_of(found)}});
  // The query goes back as it was typed, spaces included, and the answer is sent even when nothing
  // was found.
  _send(
      pid,
      {{key::TYPE, msg::FRIEND_FOUND}, {key::RESULTS, std::move(res)}, {key::QUERY, text_of(m, key::QUERY)}});
}

void SocialRules::_friend_ask(const std::string& pid, const qv::Json& m) {
  const int phrase = qv::io::to_int(qv::io::get_path(m, key::PHRASE), -1);
  const std::string target = _target_of(pid, text_of(m, key::REF));
  // An intro phrase is a number below INTRO_PHRASES. A request with another value is dropped
  // before it costs any allowance.
  if (phrase < 0 || phrase >= INTRO_PHRASES) return;
  if (!_allowed(pid, "invite", INVITES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  _send(pid, {{key::TYPE, msg::FRIEND_ASKED}});
  // A request that cannot go (unknown, blocked, already friends) looks sent all the same: the asker learns
  // nothing of the other's choices.
  if (target.empty() || target == pid || !_is_account(target) || _blocked_between(pid, target) ||
      _friends(pid, target))
    return;
  // If the other player has already asked, both want the friendship. The waiting request then
  // becomes a friendship at once, and no second request is put beside it.
  bool asked_me = false;
  for (const Tie& tie : _book.ties_of(pid)) {
    if (tie.kind == TieKind::Ask && tie.from == target && tie.to == pid) asked_me = true;
  }
  _book.atomically([&] {
    if (asked_me) {
      _book.remove_tie(target, pid, TieKind::Ask);
      _book.put_tie({friend_pair_low(pid, target), friend_pair_high(pid, target), TieKind::Friend});
    } else {
      _book.put_tie({pid, target, TieKind::Ask, phrase});
    }
  });
  _refresh({pid, target}, ROSTER | INFO);
}

void SocialRules::_friend_answer(const std::string& pid, const std::string& asker, bool ok) {
  bool asked = false;
  for (const Tie& tie : _book.ties_of(pid)) {
    if (tie.kind == TieKind::Ask && tie.from == asker && tie.to == pid) asked = true;
  }
  // The request may be gone by now, for example after a block. Sending the roster brings an
  // outdated screen up to date.
  if (!asked) {
    _send(pid, roster(pid));
    return;
  }
  _book.atomically([&] {
    _book.remove_tie(asker, pid, TieKind::Ask);
    if (ok) {
      _book.put_tie({friend_pair_low(pid, asker), friend_pair_high(pid, asker), TieKind::Friend});
      return;
    }
    // A decline is noted in the asker's record, not the decliner's, so the asker sees it even if
    // offline now. The name is copied as it is at this moment, and the counter gives the notice an
    // id by which it can be dismissed.
    SocialPlayer p = _player(asker);
    p.rejects.push_back({p.next_reject++, _name_of(pid)});
    // One notice is added at a time, so dropping one from the front is enough to keep the newest
    // REJECTS_KEPT.
    if (p.rejects.size() > REJECTS_KEPT) p.rejects.erase(p.rejects.begin());
    _book.put_player(p);
  });
  _refresh({pid, asker}, ROSTER | INFO);
}

void SocialRules::_friend_remove(const std::string& pid, const std::string& other) {
  if (_friends(pid, other)) {
    _book.remove_tie(friend_pair_low(pid, other), friend_pair_high(pid, other), TieKind::Friend);
    _refresh({pid, other}, ROSTER);
    return;
  }
  _send(pid, roster(pid));
}

void SocialRules::_block(const std::string& pid, const std::string& other) {
  if (other.empty() || other == pid || !_is_account(other)) {
    _send(pid, roster(pid));
    return;
  }
  // A block ends the friendship and the open requests of both directions, so nothing is left to
  // accept afterwards. Shared groups stay untouched, and a block by the other player is a tie of
  // its own that is not changed here.
  _book.atomically([&] {
    _book.remove_tie(friend_pair_low(pid, other), friend_pair_high(pid, other), TieKind::Friend);
    _book.remove_tie(pid, other, TieKind::Ask);
    _book.remove_tie(other, pid, TieKind::Ask);
    _book.put_tie({pid, other, TieKind::Block});
  });
  _refresh({pid, other}, ROSTER | INFO);
}

// Removes this player's own block alone. The ended friendship does not come back, and if the other
// player has a block too, _blocked_between still answers true.
void SocialRules::_unblock(const std::string& pid, const std::string& other) {
  _book.remove_tie(pid, other, TieKind::Block);
  _refresh({pid, other}, ROSTER | INFO);
}

void SocialRules::_report(const std::string& pid, const qv::Json& m) {
  const std::string other = text_of(m, key::ID);
  const int reason = qv::io::to_int(qv::io::get_path(m, key::REASON), -1);
  if (reason >= 0 && reason < REPORT_REASONS && other != pid && _is_account(other)) {
    _book.add_report({pid, other, reason, now_s()});
    qv::log_info("hub", "a player was reported (reason {})", reason);
  }
  // Reporting also blocks. This runs even when the reason was out of range and no report was kept;
  // _block makes its own checks of the id.
  _block(pid, other);
  _send(pid, {{key::TYPE, msg::REPORT_OK}});
}

// Sets the name and the pin that a player gives to a friend or a group for their own eyes. One
// message carries both, so a message without the pin flag takes the pin away.
void SocialRules::_private_name(const std::string& pid, const qv::Json& m) {
  const std::string k = text_of(m, key::PRIVATE_KIND);
  if (k != hp::private_kind::FRIEND && k != hp::private_kind::GROUP) return;
  const std::string id = first_letters(text_of(m, key::ID), 32);
  // Trimming comes before cutting, so leading spaces do not use up the letters allowed.
  const std::string name = first_letters(trimmed(text_of(m, key::NAME)), PRIVATE_NAME_CHARS);
  SocialPlayer p = _player(pid);
  qv::Json& names = p.private_names[k];
  if (!names.is_object()) names = qv::Json::object();
  // An empty name deletes the entry. When the list is full, an existing entry can still be renamed
  // but a new one is not kept; the answer below shows the app what was stored.
  if (name.empty()) {
    names.erase(id);
  } else if (names.contains(id) || names.size() < PRIVATE_ENTRIES) {
    names[id] = name;
  }
  qv::Json& pins = p.pins[k];
  if (!pins.is_array()) pins = qv::Json::array();
  // The old pin goes first, so an id is listed once at most and pinning it again moves it to the
  // end.
  remove_text(pins, id);
  if (qv::io::to_bool(qv::io::get_path(m, key::PIN)) && pins.size() < PRIVATE_ENTRIES) pins.push_back(id);
  _book.put_player(p);
  _send(pid, friends_info(pid));
}

void SocialRules::_reject_dismiss(const std::string& pid, int notice) {
  SocialPlayer p = _player(pid);
  const auto before = p.rejects.size();
  std::erase_if(p.rejects, [&](const RejectNotice& n) { return n.id == notice; });
  // The book is written when a notice was really removed. The answer goes out either way, so
  // dismissing a notice twice does no harm.
  if (p.rejects.size() != before) _book.put_player(p);
  _send(pid, friends_info(pid));
}

void SocialRules::_friend_code(const std::string& pid) {
  SocialPlayer p = _player(pid);
  // The code is drawn at the first request and then kept, so later requests return the same one.
  if (p.friend_code.empty()) {
    // One in a million per try; a few tries always find a free code while players are far fewer.
    for (int tries = 0; tries < 64 && p.friend_code.empty(); ++tries) {
      std::string candidate = qv::io::random_id(FRIEND_CODE_DIGITS, DIGITS);
      if (!_book.player_with_code(candidate)) p.friend_code = std::move(candidate);
    }
    _book.put_player(p);
  }
  _send(pid, {{key::TYPE, msg::FRIEND_CODE}, {key::CODE, p.friend_code}});
}

// ---- groups

void SocialRules::_group_create(const std::string& pid, int kind) {
  // Seats of any role count towards the limit, open requests and invitations included.
  if (_book.groups_of(pid).size() >= GROUPS_PER_PLAYER) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  Group group;
  group.code = qv::io::random_id(GROUP_CODE_ID_LENGTH, "abcdefghijklmnopqrstuvwxyz0123456789");
  // A kind out of range is moved to the nearest valid one instead of being refused: -3 becomes 0.
  group.kind = std::clamp(kind, 0, GROUP_KINDS - 1);
  group.admin = pid;
  for (int tries = 0; tries < 64 && group.jcode.empty(); ++tries) {
    std::string candidate = qv::io::random_id(hp::GROUP_CODE_LENGTH, hp::GROUP_CODE_ALPHABET);
    // Checked against the book because a join code leads to one group; a draw already in use is
    // thrown away and another is tried.
    if (!_book.group_with_join_code(candidate)) group.jcode = std::move(candidate);
  }
  // The founder takes the first seat. Admins are expected to be members as well, since
  // _group_leave looks for a member seat first.
  group.seats.push_back({pid, SeatRole::Member, -1, "", now_s()});
  _book.put_group(group);
  _send(pid, {{key::TYPE, msg::GROUP_OK}, {key::OP, hp::op::CREATE}, {key::CODE, group.code}});
  _send(pid, roster(pid));
}

void SocialRules::_group_search(const std::string& pid, const qv::Json& m) {
  const std::string q = text_of(m, key::QUERY);
  if (!_allowed(pid, "search", SEARCHES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  qv::Json res = qv::Json::array();
  // A text of another length cannot be a join code, so the book is not asked and the result stays
  // empty.
  if (q.size() == static_cast<std::size_t>(hp::GROUP_CODE_LENGTH)) {
    if (auto group = _book.group_with_join_code(q))
      res.push_back({{key::REF, _new_ref(pid, group->code)}, {key::KIND, group->kind}});
  }
  _send(pid, {{key::TYPE, msg::GROUP_FOUND}, {key::RESULTS, std::move(res)}, {key::QUERY, q}});
}

void SocialRules::_group_ask(const std::string& pid, const qv::Json& m) {
  const int phrase = qv::io::to_int(qv::io::get_path(m, key::PHRASE), -1);
  if (phrase < 0 || phrase >= INTRO_PHRASES) return;
  if (!_allowed(pid, "invite", INVITES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  // Sent before the checks and with an empty code, so the asker cannot tell a request that went
  // through from one that was dropped.
  _send(pid, {{key::TYPE, msg::GROUP_OK}, {key::OP, hp::op::REQUEST}, {key::CODE, ""}});
  auto group = _book.group(_target_of(pid, text_of(m, key::REF)));
  if (!group || _blocked_between(pid, group->admin)) return;
  GroupSeat* seat = seat_of(*group, pid);
  if (seat && seat->role == SeatRole::Member) return;
  // The limit on askers holds for new seats. Someone already seated may ask again, which renews
  // phrase and time.
  if (!seat && seat_count(*group, SeatRole::Asking) >= static_cast<int>(GROUP_ASKERS)) return;
  if (!seat) {
    group->seats.push_back(GroupSeat{.pid = pid, .role = SeatRole::Asking, .phrase = -1, .by = "", .at = 0});
    // The pointer is taken after the push, because adding a seat can move the others in memory.
    seat = &group->seats.back();
  }
  // A seat that was there is turned into a request, an invitation too, so a player has one seat
  // per group.
  seat->role = SeatRole::Asking;
  seat->phrase = phrase;
  seat->at = now_s();
  _book.put_group(*group);
  _refresh({group->admin}, ROSTER | INFO);
}

void SocialRules::_group_answer(const std::string& pid, const qv::Json& m, bool ok) {
  auto group = _book.group(text_of(m, key::CODE));
  const std::string asker = text_of(m, key::ID);
  if (!group || group->admin != pid) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  GroupSeat* seat = seat_of(*group, asker);
  if (!seat || seat->role != SeatRole::Asking) {
    _send(pid, roster(pid));
    return;
  }
  // Room matters for a yes alone; a full group can still turn people away.
  if (ok && seat_count(*group, SeatRole::Member) >= static_cast<int>(GROUP_MEMBERS)) {
    _error(pid, hp::err::GROUP_FULL);
    return;
  }
  if (ok) {
    seat->role = SeatRole::Member;
    seat->phrase = -1;
    seat->at = now_s();
  } else {
    std::erase_if(group->seats, [&](const GroupSeat& s) { return s.pid == asker; });
  }
  _book.put_group(*group);
  // The members are read after the change. The asker is added by hand because after a no they have
  // no seat, yet their view changed too; after a yes they are named twice, and _refresh skips the
  // repeat.
  std::vector<std::string> told = members_of(*group);
  told.push_back(asker);
  _refresh(told, ROSTER | INFO);
  // Follows the new roster, so the app already knows the group when the result arrives. A declined
  // asker gets the roster and no result message.
  if (ok) _send(asker, {{key::TYPE, msg::GROUP_JOIN_RESULT}, {key::CODE, group->code}, {key::OK, true}});
}

void SocialRules::_group_invite(const std::string& pid, const qv::Json& m) {
  const std::string friend_id = text_of(m, key::ID);
  auto group = _book.group(text_of(m, key::CODE));
  if (!group) {
    _error(pid, hp::err::NO_GROUP);
    return;
  }
  if (!is_member(*group, pid)) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  if (_blocked_between(pid, friend_id)) {
    _error(pid, hp::err::BLOCKED);
    return;
  }
  if (!_friends(pid, friend_id)) {
    _error(pid, hp::err::NOT_FRIENDS);
    return;
  }
  // Open invitations take no place in the count, so more may be invited than fit.
  // _group_invite_answer therefore counts again.
  if (seat_count(*group, SeatRole::Member) >= static_cast<int>(GROUP_MEMBERS)) {
    _error(pid, hp::err::GROUP_FULL);
    return;
  }
  // Comes after the other checks, so an invitation refused for another reason costs no allowance.
  if (!_allowed(pid, "invite", INVITES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  GroupSeat* seat = seat_of(*group, friend_id);
  // An existing request or older invitation becomes a new invitation in the same seat, with a new
  // inviter and a new time. Someone who is already a member stays one, and the inviter still gets
  // the usual answer.
  if (!seat || seat->role != SeatRole::Member) {
    if (!seat) {
      group->seats.push_back(
          GroupSeat{.pid = friend_id, .role = SeatRole::Invited, .phrase = -1, .by = "", .at = 0});
      seat = &group->seats.back();
    }
    seat->role = SeatRole::Invited;
    seat->by = pid;
    seat->at = now_s();
    _book.put_group(*group);
    // A friend who is offline finds the seat through _send_invitations at the next join, with the
    // time that is left then.
    if (_out.is_online(friend_id))
      _send(friend_id, {{key::TYPE, msg::GROUP_INVITED},
                        {key::CODE, group->code},
                        {key::ID, pid},
                        {key::GROUP_KIND, group->kind},
                        {key::ANSWER_MS, GROUP_INVITE_S * 1000}});
  }
  _send(pid, {{key::TYPE, msg::GROUP_INVITE_SENT}, {key::CODE, group->code}, {key::ID, friend_id}});
}

void SocialRules::_group_invite_answer(const std::string& pid, const qv::Json& m) {
  auto group = _book.group(text_of(m, key::CODE));
  const bool ok = qv::io::to_bool(qv::io::get_path(m, key::OK));
  GroupSeat* seat = group ? seat_of(*group, pid) : nullptr;
  // An answer without an open invitation is dropped silently. At the very second of expiry it is
  // too late already.
  if (!seat || seat->role != SeatRole::Invited || seat->at + GROUP_INVITE_S <= now_s()) return;
  // Copied out because both branches below destroy it: one clears the field, the other erases the
  // seat.
  const std::string inviter = seat->by;
  const bool room = seat_count(*group, SeatRole::Member) < static_cast<int>(GROUP_MEMBERS);
  if (ok && room) {
    seat->role = SeatRole::Member;
    seat->by.clear();
    seat->at = now_s();
  } else {
    // A no gives up the seat, and so does a yes that finds the group full. That player then needs
    // a new invitation.
    std::erase_if(group->seats, [&](const GroupSeat& s) { return s.pid == pid; });
  }
  _book.put_group(*group);
  if (ok && !room) _error(pid, hp::err::GROUP_FULL);
  _send(inviter, {{key::TYPE, msg::GROUP_INVITE_RESULT},
                  {key::CODE, group->code},
                  {key::ID, pid},
                  {key::OK, ok && room}});
  if (ok && room) _refresh(members_of(*group), ROSTER | INFO);
}

void SocialRules::_group_invite_cancel(const std::string& pid, const qv::Json& m) {
  auto group = _book.group(text_of(m, key::CODE));
  const std::string invitee = text_of(m, key::ID);
  GroupSeat* seat = group ? seat_of(*group, invitee) : nullptr;
  // Only the member who sent the invitation can take it back, not even the admin in their place.
  if (!seat || seat->role != SeatRole::Invited || seat->by != pid) return;
  std::erase_if(group->seats, [&](const GroupSeat& s) { return s.pid == invitee; });
  _book.put_group(*group);
  _send(invitee, {{key::TYPE, msg::GROUP_INVITE_GONE}, {key::CODE, group->code}, {key::ID, pid}});
}

void SocialRules::_group_leave(const std::string& pid, const std::string& code, bool remove) {
  auto group = _book.group(code);
  if (!group || !is_member(*group, pid) || (remove && group->admin != pid)) {
    _send(pid, roster(pid));
    return;
  }
  // Taken before the change, so the one who leaves is told too.
  std::vector<std::string> told = members_of(*group);
  if (group->admin == pid && !remove) {
    // The oldest of the others takes the group over.
    for (const GroupSeat& seat : group->seats) {
      if (seat.role == SeatRole::Member && seat.pid != pid) {
        // Oldest means first in the list of seats. A seat keeps its place when its role changes,
        // so someone who asked early and was accepted late still comes before later seats.
        group->admin = seat.pid;
        break;
      }
    }
    // No other member was found, so the group ends with its last one, even if askers or invited
    // players still have seats.
    if (group->admin == pid) remove = true;
  }
  // On removal the seats of askers and invited players are told as well, since what they wait for
  // is gone. Members are then named twice, which _refresh allows.
  if (remove) {
    for (const GroupSeat& seat : group->seats)
      told.push_back(seat.pid);
    _book.remove_group(code);
  } else {
    std::erase_if(group->seats, [&](const GroupSeat& s) { return s.pid == pid; });
    _book.put_group(*group);
  }
  _refresh(told, ROSTER | INFO);
}

// ---- clans

void SocialRules::_clan_invite(const std::string& pid, const std::string& other) {
  auto clan = _book.clan_of(pid);
  // Only the lead invites. A player without a clan may too, and becomes the lead of a new one
  // below.
  if (clan && clan->lead != pid) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  if (_blocked_between(pid, other)) {
    _error(pid, hp::err::BLOCKED);
    return;
  }
  if (!_friends(pid, other)) {
    _error(pid, hp::err::NOT_FRIENDS);
    return;
  }
  if (!_out.is_online(other)) {
    _error(pid, hp::err::OFFLINE);
    return;
  }
  if (_book.clan_of(other)) {
    _error(pid, hp::err::PARTY_BUSY);
    return;
  }
  const std::int64_t now = now_s();
  if (clan) {
    // Expired invitations are swept out, and so is an older one to the same player, which would
    // otherwise count twice. This edits a copy, so a refusal below leaves the book as it was.
    std::erase_if(clan->invited,
                  [&](const ClanInvite& inv) { return inv.pid == other || inv.at + CLAN_INVITE_S <= now; });
    // Open invitations hold a place. With a maximum of 8, five members and three open invitations
    // make 8, and the next is refused.
    if (clan->members.size() + clan->invited.size() >= static_cast<std::size_t>(clan->max)) {
      _error(pid, hp::err::PARTY_FULL);
      return;
    }
  }
  if (!_allowed(pid, "invite", INVITES_PER_MINUTE)) {
    _error(pid, hp::err::RATE);
    return;
  }
  if (!clan) {
    // The clan comes into being with its first invitation, with the inviter as lead and sole
    // member.
    clan = Clan{qv::io::random_id(GROUP_CODE_ID_LENGTH), pid, CLAN_MAX, {pid}, {}};
  }
  clan->invited.push_back({other, now});
  _book.put_clan(*clan);
  _refresh(clan->members, CLAN);
  _send(other, {{key::TYPE, msg::CLAN_INVITED}, {key::ID, pid}, {key::ANSWER_MS, CLAN_INVITE_S * 1000}});
}

void SocialRules::_clan_answer(const std::string& pid, const std::string& lead, bool ok) {
  auto mine = _book.clan_of(pid);
  for (Clan clan : _book.clans_inviting(pid)) {
    if (clan.lead != lead) continue;
    // Freshness is judged before the invitation is erased, since the time of the offer goes with
    // it.
    const bool fresh = std::ranges::any_of(clan.invited, [&](const ClanInvite& inv) {
      return inv.pid == pid && inv.at + CLAN_INVITE_S > now_s();
    });
    std::erase_if(clan.invited, [&](const ClanInvite& inv) { return inv.pid == pid; });
    // Being in another clan rules out joining. Room is not checked again, because an open
    // invitation has held its place since it was made.
    const bool joins = ok && fresh && !mine;
    if (joins) clan.members.push_back(pid);
    // Put back after a no or a late yes as well, so the used invitation frees its place.
    _book.put_clan(clan);
    if (ok && fresh && mine) _error(pid, hp::err::PARTY_BUSY);
    _refresh(clan.members, CLAN);
    return;
  }
}

void SocialRules::_clan_leave(const std::string& pid) {
  auto clan = _book.clan_of(pid);
  if (!clan) {
    _send(pid, clan_record(pid));
    return;
  }
  std::vector<std::string> told = clan->members;
  remove_value(clan->members, pid);
  // A clan of one is dissolved. When one of two leaves, the clan is removed along with its open
  // invitations.
  if (clan->members.size() < 2) {
    _book.remove_clan(clan->id);
  } else {
    // Newcomers are added at the end, so the front is the longest-standing member left: if a leads
    // a, b, c and leaves, b leads b, c.
    if (clan->lead == pid) clan->lead = clan->members.front();
    _book.put_clan(*clan);
  }
  _refresh(told, CLAN);
}

// Serves for members and for open invitations: the id is taken out of both lists. The lead cannot
// remove themselves this way and has to leave instead.
void SocialRules::_clan_kick(const std::string& pid, const std::string& other) {
  auto clan = _book.clan_of(pid);
  if (!clan || clan->lead != pid) {
    _error(pid, hp::err::FORBIDDEN);
    return;
  }
  // Taken before the change, so a removed member also gets the new clan record.
  std::vector<std::string> told = clan->members;
  const bool was_invited =
      std::ranges::any_of(clan->invited, [&](const ClanInvite& i) { return i.pid == other; });
  std::erase_if(clan->invited, [&](const ClanInvite& inv) { return inv.pid == other; });
  if (other != pid) remove_value(clan->members, other);
  // Unlike in _clan_leave, a lead who is alone keeps the clan while an invitation is open, since
  // its answer needs the clan to be there.
  if (clan->members.size() < 2 && clan->invited.empty()) {
    _book.remove_clan(clan->id);
  } else {
    _book.put_clan(*clan);
  }
  if (was_invited) _send(other, {{key::TYPE, msg::CLAN_INVITE_GONE}, {key::ID, pid}});
  _refresh(told, CLAN);
}

// ---- the avatar

void SocialRules::_look(const std::string& pid, const qv::Json& m) {
  SocialPlayer p = _player(pid);
  bool changed = false;
  const qv::Json& human = qv::io::get_path(m, key::HUMAN);
  if (human.is_object()) {
    // A record over the limit rejects the whole message, its hair style included. The size is
    // measured on the written JSON, in bytes.
    if (qv::io::dump_json(human).size() > LOOK_BYTES) return;
    p.human = human;
    changed = true;
    // Sends back the human record as taken over. A change of hair style alone gets no answer.
    _send(pid, {{key::TYPE, msg::LOOK}, {key::HUMAN, human}});
  }
  const qv::Json& hs = qv::io::get_path(m, key::HAIR_STYLE);
  // Only known styles are stored; the empty text is one of them and clears the style. An unknown
  // one leaves the old style in place.
  if (hs.is_string() && std::ranges::find(HAIR_STYLES, hs.get<std::string>()) != std::end(HAIR_STYLES)) {
    p.hs = hs.get<std::string>();
    changed = true;
  }
  // A guest's hair and skin are kept as an account's are; only its outfit stays on its device (need_pass).
  if (changed) _book.put_player(p);
}

void SocialRules::_outfit(const std::string& pid, const qv::Json& m) {
  const qv::Json& o = m[key::OUTFIT];
  // An outfit that is too large is dropped without an answer, and the revision stays as it was.
  if (qv::io::dump_json(o).size() > OUTFIT_BYTES) return;
  SocialPlayer p = _player(pid);
  // NOTE: a save based on an older revision still wins: the app always sends its latest, and the child's
  // newest choice is the one to keep.
  p.outfit_rev += 1;
  p.outfit = o;
  _book.put_player(p);
  // The revision in the answer is the one now stored. The first save goes from 0 to 1, and from
  // then on me_record includes the outfit.
  _send(pid, {{key::TYPE, msg::OUTFIT}, {key::REVISION, p.outfit_rev}, {key::OUTFIT, o}});
}

}  // namespace qavrin::server
