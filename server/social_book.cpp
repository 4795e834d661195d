/*
 * Keeps players, ties, reports, groups and clans in containers in memory, and turns a player's
 * record into JSON and back. Lookups hand out copies, so a caller changes a record by reading it,
 * editing the copy and putting it back; an edit without the put is lost. Players and clans sit in
 * maps by id, while ties, reports and groups are vectors searched from the front. `atomically`
 * gives several puts one fate by restoring the state from before them.
 */
#include "server/social_book.h"

#include <algorithm>

#include "engine/io/json_util.h"

namespace qavrin::server {

namespace {

// Counts a seat of any role, so someone who is merely asking or invited has one too.
bool has_seat(const Group& group, std::string_view pid) {
  return std::ranges::any_of(group.seats, [&](const GroupSeat& seat) { return seat.pid == pid; });
}

}  // namespace

std::optional<SocialPlayer> MemorySocialBook::player(std::string_view pid) const {
  auto it = _players.find(pid);
  if (it == _players.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> MemorySocialBook::player_with_code(std::string_view code) const {
  // Players who have not asked for a code yet hold an empty one, so without this check an empty
  // search would match the first of them.
  if (code.empty()) return std::nullopt;
  for (const auto& [pid, player] : _players) {
    if (player.friend_code == code) return pid;
  }
  return std::nullopt;
}

void MemorySocialBook::put_player(const SocialPlayer& player) {
  _players.insert_or_assign(player.pid, player);
}

std::vector<Tie> MemorySocialBook::ties_of(std::string_view pid) const {
  std::vector<Tie> out;
  for (const Tie& tie : _ties) {
    if (tie.from == pid || tie.to == pid) out.push_back(tie);
  }
  return out;
}

void MemorySocialBook::put_tie(const Tie& tie) {
  for (Tie& kept : _ties) {
    // Ends and kind together identify a tie: a block from a to b and one from b to a are two ties,
    // while a second request from a to b replaces the first and its phrase.
    if (kept.from == tie.from && kept.to == tie.to && kept.kind == tie.kind) {
      kept = tie;
      return;
    }
  }
  _ties.push_back(tie);
}

void MemorySocialBook::remove_tie(std::string_view from, std::string_view to, TieKind kind) {
  std::erase_if(_ties, [&](const Tie& tie) { return tie.from == from && tie.to == to && tie.kind == kind; });
}

std::vector<Report> MemorySocialBook::reports_on(std::string_view target) const {
  std::vector<Report> out;
  for (const Report& report : _reports) {
    if (report.target == target) out.push_back(report);
  }
  return out;
}

std::optional<Group> MemorySocialBook::group(std::string_view code) const {
  for (const Group& group : _groups) {
    if (group.code == code) return group;
  }
  return std::nullopt;
}

std::optional<Group> MemorySocialBook::group_with_join_code(std::string_view jcode) const {
  for (const Group& group : _groups) {
    if (group.jcode == jcode) return group;
  }
  return std::nullopt;
}

std::vector<Group> MemorySocialBook::groups_of(std::string_view pid) const {
  std::vector<Group> out;
  for (const Group& group : _groups) {
    if (has_seat(group, pid)) out.push_back(group);
  }
  return out;
}

void MemorySocialBook::put_group(const Group& group) {
  for (Group& kept : _groups) {
    // Replacing in place keeps the group's position, on which the oldest-first order of groups_of
    // rests.
    if (kept.code == group.code) {
      kept = group;
      return;
    }
  }
  _groups.push_back(group);
}

void MemorySocialBook::remove_group(std::string_view code) {
  std::erase_if(_groups, [&](const Group& group) { return group.code == code; });
}

std::optional<Clan> MemorySocialBook::clan(std::string_view id) const {
  auto it = _clans.find(id);
  if (it == _clans.end()) return std::nullopt;
  return it->second;
}

std::optional<Clan> MemorySocialBook::clan_of(std::string_view pid) const {
  for (const auto& [id, clan] : _clans) {
    if (std::ranges::find(clan.members, pid) != clan.members.end()) return clan;
  }
  return std::nullopt;
}

std::vector<Clan> MemorySocialBook::clans_inviting(std::string_view pid) const {
  std::vector<Clan> out;
  for (const auto& [id, clan] : _clans) {
    if (std::ranges::any_of(clan.invited, [&](const ClanInvite& inv) { return inv.pid == pid; }))
      out.push_back(clan);
  }
  return out;
}

void MemorySocialBook::put_clan(const Clan& clan) {
  _clans.insert_or_assign(clan.id, clan);
}

void MemorySocialBook::remove_clan(std::string_view id) {
  // The maps compare with std::less<>, so find takes a string_view as it is; erasing through the
  // iterator avoids building a std::string for the key.
  if (auto it = _clans.find(id); it != _clans.end()) _clans.erase(it);
}

// Calls may nest. An inner call takes its own copies, and its rethrow reaches the outer call,
// which then goes back to its own older state.
void MemorySocialBook::atomically(const std::function<void()>& change) {
  auto players = _players;
  auto ties = _ties;
  auto reports = _reports;
  auto groups = _groups;
  auto clans = _clans;
  try {
    change();
  } catch (...) {
    _players = std::move(players);
    _ties = std::move(ties);
    _reports = std::move(reports);
    _groups = std::move(groups);
    _clans = std::move(clans);
    throw;
  }
}

// The pid and the friend code are left out of the document; player_from_document takes them as
// separate arguments, so whoever stores the document must keep both beside it.
qv::Json player_document(const SocialPlayer& p) {
  qv::Json rejects = qv::Json::array();
  for (const RejectNotice& notice : p.rejects)
    rejects.push_back({{"id", notice.id}, {"nm", notice.name}});
  return {{"hs", p.hs},    {"human", p.human},    {"rev", p.outfit_rev},   {"o", p.outfit},
          {"bal", p.bal},  {"hd", p.hd},          {"pn", p.private_names}, {"pins", p.pins},
          {"rj", rejects}, {"nrj", p.next_reject}};
}

SocialPlayer player_from_document(std::string pid, std::string friend_code, const qv::Json& doc) {
  SocialPlayer p;
  p.pid = std::move(pid);
  p.friend_code = std::move(friend_code);
  p.hs = qv::io::to_text(qv::io::get_path(doc, "hs"));
  // An object field that is missing or of another type leaves the default of SocialPlayer in
  // place, so later code can rely on finding an object here.
  if (const qv::Json& human = qv::io::get_path(doc, "human"); human.is_object()) p.human = human;
  p.outfit_rev = qv::io::to_int(qv::io::get_path(doc, "rev"));
  if (const qv::Json& o = qv::io::get_path(doc, "o"); o.is_object()) p.outfit = o;
  p.bal = qv::io::to_int(qv::io::get_path(doc, "bal"));
  p.hd = qv::io::to_int(qv::io::get_path(doc, "hd"));
  if (const qv::Json& pn = qv::io::get_path(doc, "pn"); pn.is_object()) p.private_names = pn;
  if (const qv::Json& pins = qv::io::get_path(doc, "pins"); pins.is_object()) p.pins = pins;
  if (const qv::Json& rj = qv::io::get_path(doc, "rj"); rj.is_array()) {
    for (const qv::Json& notice : rj)
      p.rejects.push_back(
          {qv::io::to_int(qv::io::get_path(notice, "id")), qv::io::to_text(qv::io::get_path(notice, "nm"))});
  }
  // Notice ids start at 1, so a missing, zero or negative counter is raised to 1.
  p.next_reject = std::max(1, qv::io::to_int(qv::io::get_path(doc, "nrj"), 1));
  return p;
}

}  // namespace qavrin::server
