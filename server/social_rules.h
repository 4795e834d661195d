// SocialRules: the social world of the app's server between real accounts. It answers the family hub's
// messages of a joined player by the rules below, keeps every lasting change in a SocialBook, and pushes the
// fresh roster, friends info or clan record to every connected player the change concerns.
//
// The rules, briefly:
// - Children exchange indexes, never free text: a friend request or a group join request carries an intro
//   phrase index (0..INTRO_PHRASES-1), a report a reason index (0..REPORT_REASONS-1). The only texts kept are
//   private names, which only their writer sees.
// - A friend is found by a whole user name or a whole friend code; the result is an opaque reference that
//   only its searcher can use. A request to someone who asked me first makes us friends at once. A declined
//   request leaves the asker a notice with the decliner's name.
// - A block ends the friendship and every request between the two, and hides the blocker from the blocked;
//   an unblock lifts only the block. A report is kept and blocks the pair.
// - A group is made by an account, found by its picture join code, joined by the admin's approval of a
//   request or by accepting a member's invitation. An admin who leaves hands the group to the oldest member;
//   a group left empty is gone.
// - A clan is led by the player who first invited; the leader alone invites (friends who are online and in
//   no clan) and removes; a leader who leaves hands the clan on; a clan of one is no clan.
// - Guests have no social world: they may not search or ask, their outfit is not stored ("need_pass").
// - Searches and invitations are rate-limited per player ("rate").
// - A game room asked for through the hub ("gvo") invites the host's friends who are online and not blocked:
//   the ones named, the clan, or all; each gets "gvi" and answers "gvy"; a yes gets a ticket ("gvt") and the
//   host learns every answer ("gvr"). Only the host widens ("gvf"), skips ("gvn") or withdraws ("gvc").
//
// NOTE: not thread-safe; the server runs every session on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "server/social_book.h"

namespace qavrin::server {

class AccountBook;
class PartyRooms;

// Where the rules send: the connected hubs.
class SocialOutbox {
 public:
  virtual ~SocialOutbox() = default;
  virtual void push(const std::string& pid, const qv::Json& msg) = 0;
  virtual bool is_online(std::string_view pid) const = 0;
};

class SocialRules {
 public:
  static constexpr int INTRO_PHRASES = 8;
  static constexpr int REPORT_REASONS = 6;
  static constexpr int GROUP_KINDS = 5;
  static constexpr std::size_t FRIEND_CODE_DIGITS = 6;
  static constexpr std::size_t PRIVATE_NAME_CHARS = 14;
  static constexpr std::size_t PRIVATE_ENTRIES = 200;  // private names and pins of each kind
  static constexpr std::size_t REJECTS_KEPT = 20;
  static constexpr std::size_t GROUP_MEMBERS = 30;
  static constexpr std::size_t GROUP_ASKERS = 30;
  static constexpr std::size_t GROUPS_PER_PLAYER = 20;
  static constexpr int CLAN_MAX = 8;
  static constexpr std::int64_t CLAN_INVITE_S = 120;
  static constexpr std::int64_t GROUP_INVITE_S = 600;
  static constexpr int SEARCHES_PER_MINUTE = 10;
  static constexpr int INVITES_PER_MINUTE = 20;
  static constexpr std::size_t LOOK_BYTES = 2048;
  static constexpr std::size_t OUTFIT_BYTES = 8192;
  static constexpr std::size_t NAMES_KEPT = 10000;
  static constexpr std::size_t BUCKETS_KEPT = 10000;

  SocialRules(SocialBook& book, const AccountBook& accounts, SocialOutbox& out);

  // Unix seconds; the system clock unless a test sets its own.
  std::function<std::int64_t()> now_s;
  // The party rooms that game invitations open (server/social_party.cpp); none: "gvo" is refused.
  PartyRooms* party = nullptr;
  // How long an invitee may answer a game invitation (ms), and the friends asked for all at once.
  static constexpr int PARTY_INVITE_MS = 20000;
  static constexpr int PARTY_FRIENDS_MS = 60000;
  static constexpr std::size_t PARTY_INVITEES = 4;

  // A join the hub accepted: the player gets "me", the roster and the clan, then the invitations that wait
  // for it; connected players who list it see it online.
  void joined(const std::string& pid);
  // The player's connection ended: those who list it see it offline.
  void left(const std::string& pid);
  // One message of a joined player whose fields the hub checked already (types as the protocol says).
  void handle(const std::string& pid, const qv::Json& msg);

  // What the player's hub shows now, built from the book (also for tests).
  qv::Json me_record(const std::string& pid);
  qv::Json roster(const std::string& pid);
  qv::Json friends_info(const std::string& pid);
  qv::Json clan_record(const std::string& pid);

 private:
  enum Refresh : unsigned { ROSTER = 1, INFO = 2, CLAN = 4 };
  // Runs `change` as one unit of the book, then sends what it pushed.
  void _as_one(const std::function<void()>& change);
  void _send(const std::string& pid, qv::Json msg);
  void _joined(const std::string& pid);
  qv::Json _friends_info(const std::string& pid, const qv::Json& roster);
  void _handle(const std::string& pid, const qv::Json& msg);
  bool _is_account(std::string_view pid) const;
  std::string _name_of(std::string_view pid) const;
  SocialPlayer _player(const std::string& pid);
  bool _allowed(const std::string& pid, std::string_view bucket, int per_minute);
  std::string _new_ref(const std::string& pid, std::string target);
  std::string _target_of(const std::string& pid, std::string_view ref) const;
  bool _blocked_between(const std::string& a, const std::string& b) const;
  bool _friends(const std::string& a, const std::string& b) const;
  // The ids the player's roster lists.
  std::vector<std::string> _related(const std::string& pid);
  void _refresh(const std::vector<std::string>& pids, unsigned what);
  void _error(const std::string& pid, std::string_view code);
  void _send_invitations(const std::string& pid);

  void _friend_search(const std::string& pid, const qv::Json& msg);
  void _friend_ask(const std::string& pid, const qv::Json& msg);
  void _friend_answer(const std::string& pid, const std::string& asker, bool ok);
  void _friend_remove(const std::string& pid, const std::string& other);
  void _block(const std::string& pid, const std::string& other);
  void _unblock(const std::string& pid, const std::string& other);
  void _report(const std::string& pid, const qv::Json& msg);
  void _private_name(const std::string& pid, const qv::Json& msg);
  void _reject_dismiss(const std::string& pid, int notice);
  void _friend_code(const std::string& pid);
  void _group_create(const std::string& pid, int kind);
  void _group_search(const std::string& pid, const qv::Json& msg);
  void _group_ask(const std::string& pid, const qv::Json& msg);
  void _group_answer(const std::string& pid, const qv::Json& msg, bool ok);
  void _group_invite(const std::string& pid, const qv::Json& msg);
  void _group_invite_answer(const std::string& pid, const qv::Json& msg);
  void _group_invite_cancel(const std::string& pid, const qv::Json& msg);
  void _group_leave(const std::string& pid, const std::string& code, bool remove);
  void _clan_invite(const std::string& pid, const std::string& other);
  void _clan_answer(const std::string& pid, const std::string& lead, bool ok);
  void _clan_leave(const std::string& pid);
  void _clan_kick(const std::string& pid, const std::string& other);
  void _look(const std::string& pid, const qv::Json& msg);
  void _party_open(const std::string& pid, const qv::Json& msg);
  void _party_friends(const std::string& pid, const qv::Json& msg);
  void _party_answer(const std::string& pid, const qv::Json& msg);
  void _party_skip(const std::string& pid, const qv::Json& msg);
  void _party_cancel(const std::string& pid, const qv::Json& msg);
  // Sends "gvi" to each of `ids` that the room takes; the ids invited.
  std::vector<std::string> _party_invite(const std::string& pid, const std::string& s,
                                         const std::vector<std::string>& ids, int answer_ms);
  void _outfit(const std::string& pid, const qv::Json& msg);

  SocialBook& _book;
  const AccountBook& _accounts;
  SocialOutbox& _out;
  // Account names met so far, by pid.
  mutable std::map<std::string, std::string, std::less<>> _names;
  struct Bucket {
    std::int64_t window = 0;
    int used = 0;
  };
  // Rate windows by player and bucket.
  std::map<std::string, std::map<std::string, Bucket, std::less<>>, std::less<>> _buckets;
  // What the change being made pushes, sent once it is kept.
  std::vector<std::pair<std::string, qv::Json>> _held;
  bool _holding = false;
  // Search references by searcher: the newest few, reference to target.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>, std::less<>> _refs;
};

}  // namespace qavrin::server
