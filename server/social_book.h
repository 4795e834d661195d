// SocialBook: what the family hub keeps of the social world between accounts: each player's own record
// (friend code, look, outfit, wallet, private names and pins, declined-request notices), the ties between two
// players (a friendship, a friend request, a block), reports, groups with their seats, and clans. Records go
// in and out by value, so the in-memory book of the unit tests and the SQL book of the app's server stand
// behind the same interface; SocialRules (social_rules.h) holds the rules, the book only keeps.
//
// A rule that changes several records does so inside `atomically`, which a persistent book makes one
// transaction: either all of the change is kept or none of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"

namespace qavrin::server {

struct RejectNotice {
  int id = 0;
  std::string name;  // the decliner's name as shown then
};

struct SocialPlayer {
  std::string pid;
  std::string friend_code;  // digits; unique among players; empty until first asked for
  std::string hs;           // hair style
  qv::Json human = qv::Json::object();
  int outfit_rev = 0;  // 0: no outfit stored
  qv::Json outfit = qv::Json::object();
  int bal = 0;
  int hd = 0;
  // {"f": player id to name, "g": group code to name}, {"f": [ids], "g": [codes]}.
  qv::Json private_names = {{"f", qv::Json::object()}, {"g", qv::Json::object()}};
  qv::Json pins = {{"f", qv::Json::array()}, {"g", qv::Json::array()}};
  std::vector<RejectNotice> rejects;
  int next_reject = 1;
};

enum class TieKind { Friend, Ask, Block };

// A friendship is kept once, with `from` < `to`; a request goes from the asker to the asked, a block from the
// blocker to the blocked.
struct Tie {
  std::string from;
  std::string to;
  TieKind kind = TieKind::Friend;
  int phrase = -1;  // the intro phrase of a request
};

struct Report {
  std::string reporter;
  std::string target;
  int reason = 0;
  std::int64_t at = 0;  // unix seconds
};

enum class SeatRole { Member, Asking, Invited };

struct GroupSeat {
  std::string pid;
  SeatRole role = SeatRole::Member;
  int phrase = -1;      // Asking: the intro phrase
  std::string by;       // Invited: who invited
  std::int64_t at = 0;  // unix seconds the seat was taken or offered
};

struct Group {
  std::string code;
  int kind = 0;
  std::string admin;
  std::string jcode;  // the picture join code, unique
  std::vector<GroupSeat> seats;
};

struct ClanInvite {
  std::string pid;
  std::int64_t at = 0;  // unix seconds
};

struct Clan {
  std::string id;
  std::string lead;
  int max = 8;
  std::vector<std::string> members;  // the lead among them
  std::vector<ClanInvite> invited;
};

class SocialBook {
 public:
  virtual ~SocialBook() = default;

  virtual std::optional<SocialPlayer> player(std::string_view pid) const = 0;
  // The pid whose friend code this is.
  virtual std::optional<std::string> player_with_code(std::string_view code) const = 0;
  virtual void put_player(const SocialPlayer& player) = 0;

  // Every tie with `pid` at either end.
  virtual std::vector<Tie> ties_of(std::string_view pid) const = 0;
  // Adds the tie or replaces the one of the same ends and kind.
  virtual void put_tie(const Tie& tie) = 0;
  virtual void remove_tie(std::string_view from, std::string_view to, TieKind kind) = 0;

  virtual void add_report(const Report& report) = 0;
  virtual std::vector<Report> reports_on(std::string_view target) const = 0;

  virtual std::optional<Group> group(std::string_view code) const = 0;
  virtual std::optional<Group> group_with_join_code(std::string_view jcode) const = 0;
  // The groups where `pid` has a seat of any role, oldest first.
  virtual std::vector<Group> groups_of(std::string_view pid) const = 0;
  // Adds the group or replaces the one with the same code, seats and all.
  virtual void put_group(const Group& group) = 0;
  virtual void remove_group(std::string_view code) = 0;

  virtual std::optional<Clan> clan(std::string_view id) const = 0;
  // The clan that `pid` is a member of.
  virtual std::optional<Clan> clan_of(std::string_view pid) const = 0;
  // The clans that invited `pid`.
  virtual std::vector<Clan> clans_inviting(std::string_view pid) const = 0;
  virtual void put_clan(const Clan& clan) = 0;
  virtual void remove_clan(std::string_view id) = 0;

  // Runs `change` as one unit: a persistent book keeps all of it or, when it throws, none of it.
  virtual void atomically(const std::function<void()>& change) = 0;
};

// NOTE: not thread-safe; the server runs every session on one thread.
class MemorySocialBook final : public SocialBook {
 public:
  std::optional<SocialPlayer> player(std::string_view pid) const override;
  std::optional<std::string> player_with_code(std::string_view code) const override;
  void put_player(const SocialPlayer& player) override;

  std::vector<Tie> ties_of(std::string_view pid) const override;
  void put_tie(const Tie& tie) override;
  void remove_tie(std::string_view from, std::string_view to, TieKind kind) override;

  void add_report(const Report& report) override { _reports.push_back(report); }
  std::vector<Report> reports_on(std::string_view target) const override;

  std::optional<Group> group(std::string_view code) const override;
  std::optional<Group> group_with_join_code(std::string_view jcode) const override;
  std::vector<Group> groups_of(std::string_view pid) const override;
  void put_group(const Group& group) override;
  void remove_group(std::string_view code) override;

  std::optional<Clan> clan(std::string_view id) const override;
  std::optional<Clan> clan_of(std::string_view pid) const override;
  std::vector<Clan> clans_inviting(std::string_view pid) const override;
  void put_clan(const Clan& clan) override;
  void remove_clan(std::string_view id) override;

  // A copy of everything is put back when `change` throws.
  void atomically(const std::function<void()>& change) override;

 private:
  std::map<std::string, SocialPlayer, std::less<>> _players;
  std::vector<Tie> _ties;
  std::vector<Report> _reports;
  // Groups in the order made.
  std::vector<Group> _groups;
  std::map<std::string, Clan, std::less<>> _clans;
};

// The JSON forms of the records, shared by every persistent book: texts with their own checks on the way in.
qv::Json player_document(const SocialPlayer& player);
SocialPlayer player_from_document(std::string pid, std::string friend_code, const qv::Json& doc);

}  // namespace qavrin::server
