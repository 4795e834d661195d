#include "server/sql_social_book.h"

#include <map>

#include "engine/io/json_util.h"

namespace qavrin::server {

namespace {

using db::Value;

Value text(std::string_view s) {
  return Value(std::string(s));
}
Value number(std::int64_t n) {
  return Value(n);
}

// A transaction that throws on failure: the scope rolls it back unless `commit` ran.
db::Transaction begin(db::Database& db) {
  auto tx = db.transaction();
  if (!tx) throw SocialBookError("the social book could not start a transaction: " + tx.error().message);
  return std::move(*tx);
}

void commit(db::Transaction& tx) {
  if (auto done = tx.commit(); !done)
    throw SocialBookError("the social book could not commit: " + done.error().message);
}

constexpr std::string_view GROUP_COLUMNS = "g.code, g.kind, g.admin, g.jcode";
constexpr std::string_view SEAT_COLUMNS = "s.code, s.pid, s.role, s.phrase, s.by_pid, s.at_s";

}  // namespace

db::Rows SqlSocialBook::_rows(std::string_view sql, std::initializer_list<Value> params) const {
  auto rows = _db.query(sql, params);
  if (!rows) throw SocialBookError("a social book query failed: " + rows.error().message);
  return std::move(*rows);
}

void SqlSocialBook::_run(std::string_view sql, std::initializer_list<Value> params) {
  auto done = _db.exec(sql, params);
  if (!done) throw SocialBookError("a social book write failed: " + done.error().message);
}

void SqlSocialBook::atomically(const std::function<void()>& change) {
  if (_in_change) {
    // Part of the change being made: its transaction holds this part too.
    change();
    return;
  }
  if (_caching == Caching::Off) {
    db::Transaction tx = begin(_db);
    change();
    commit(tx);
    return;
  }
  _in_change = true;
  try {
    change();
    if (_tx) commit(*_tx);
  } catch (...) {
    // What the cache holds may be what the rollback undoes.
    _tx.reset();
    _in_change = false;
    _forget_all();
    throw;
  }
  _tx.reset();
  _in_change = false;
}

void SqlSocialBook::_forget_ties(std::string_view a, std::string_view b) {
  for (std::string_view pid : {a, b}) {
    if (auto kept = _ties.find(pid); kept != _ties.end()) _ties.erase(kept);
  }
}

void SqlSocialBook::_writing() {
  if (_in_change && !_tx) _tx.emplace(begin(_db));
}

void SqlSocialBook::_forget_all() const {
  _players.clear();
  _ties.clear();
  _groups_of.clear();
  _clan_of.clear();
}

void SqlSocialBook::_trim() const {
  if (_players.size() + _ties.size() + _groups_of.size() + _clan_of.size() > CACHE_ENTRIES) _forget_all();
}

// ---- players

std::optional<SocialPlayer> SqlSocialBook::player(std::string_view pid) const {
  if (_caching == Caching::On) {
    if (auto kept = _players.find(pid); kept != _players.end()) return kept->second;
  }
  const db::Rows rows = _rows("SELECT friend_code, doc FROM social_players WHERE pid = $1", {text(pid)});
  std::optional<SocialPlayer> found;
  if (!rows.empty()) {
    auto doc = qv::io::parse_json(rows[0].text(1));
    found = player_from_document(std::string(pid), rows[0].text(0), doc ? *doc : qv::Json::object());
  }
  if (_caching == Caching::On) {
    _trim();
    _players.insert_or_assign(std::string(pid), found);
  }
  return found;
}

std::optional<std::string> SqlSocialBook::player_with_code(std::string_view code) const {
  if (code.empty()) return std::nullopt;
  const db::Rows rows = _rows("SELECT pid FROM social_players WHERE friend_code = $1", {text(code)});
  if (rows.empty()) return std::nullopt;
  return rows[0].text(0);
}

void SqlSocialBook::put_player(const SocialPlayer& p) {
  _writing();
  if (_caching == Caching::On) {
    // A row known to be there with the same code: the document alone changes, which costs the database far
    // less than an upsert that touches the code's index.
    auto kept = _players.find(p.pid);
    if (kept != _players.end() && kept->second && kept->second->friend_code == p.friend_code) {
      _run("UPDATE social_players SET doc = $2 WHERE pid = $1",
           {text(p.pid), text(qv::io::dump_json(player_document(p)))});
      kept->second = p;
      return;
    }
  }
  // NOTE: an empty code is kept as NULL, so that the many players without one never collide on it.
  const Value code = p.friend_code.empty() ? Value() : text(p.friend_code);
  _run(
      "INSERT INTO social_players (pid, friend_code, doc) VALUES ($1, $2, $3) "
      "ON CONFLICT (pid) DO UPDATE SET friend_code = excluded.friend_code, doc = excluded.doc",
      {text(p.pid), code, text(qv::io::dump_json(player_document(p)))});
  if (_caching == Caching::On) _players.insert_or_assign(p.pid, p);
}

// ---- ties and reports

std::vector<Tie> SqlSocialBook::ties_of(std::string_view pid) const {
  if (_caching == Caching::On) {
    if (auto kept = _ties.find(pid); kept != _ties.end()) return kept->second;
  }
  const db::Rows rows = _rows(
      "SELECT from_pid, to_pid, kind, phrase FROM social_ties WHERE from_pid = $1 "
      "UNION ALL SELECT from_pid, to_pid, kind, phrase FROM social_ties WHERE to_pid = $1 AND from_pid <> $1",
      {text(pid)});
  std::vector<Tie> out;
  out.reserve(rows.size());
  for (const db::Row& row : rows)
    out.push_back(
        {row.text(0), row.text(1), static_cast<TieKind>(row.integer(2)), static_cast<int>(row.integer(3))});
  return out;
}

void SqlSocialBook::put_tie(const Tie& tie) {
  _writing();
  _forget_ties(tie.from, tie.to);
  _run(
      "INSERT INTO social_ties (from_pid, to_pid, kind, phrase) VALUES ($1, $2, $3, $4) "
      "ON CONFLICT (from_pid, to_pid, kind) DO UPDATE SET phrase = excluded.phrase",
      {text(tie.from), text(tie.to), number(static_cast<int>(tie.kind)), number(tie.phrase)});
}

void SqlSocialBook::remove_tie(std::string_view from, std::string_view to, TieKind kind) {
  _writing();
  _forget_ties(from, to);
  _run("DELETE FROM social_ties WHERE from_pid = $1 AND to_pid = $2 AND kind = $3",
       {text(from), text(to), number(static_cast<int>(kind))});
}

void SqlSocialBook::add_report(const Report& r) {
  _writing();
  _run("INSERT INTO social_reports (reporter, target, reason, at_s) VALUES ($1, $2, $3, $4)",
       {text(r.reporter), text(r.target), number(r.reason), number(r.at)});
}

std::vector<Report> SqlSocialBook::reports_on(std::string_view target) const {
  const db::Rows rows =
      _rows("SELECT reporter, target, reason, at_s FROM social_reports WHERE target = $1 ORDER BY at_s",
            {text(target)});
  std::vector<Report> out;
  for (const db::Row& row : rows)
    out.push_back({row.text(0), row.text(1), static_cast<int>(row.integer(2)), row.integer(3)});
  return out;
}

// ---- groups

std::vector<Group> SqlSocialBook::_groups_where(std::string_view condition, const std::string& value) const {
  const std::string groups_sql = "SELECT " + std::string(GROUP_COLUMNS) + " FROM social_groups g WHERE " +
                                 std::string(condition) + " ORDER BY g.made";
  const db::Rows groups = _rows(groups_sql, {text(value)});
  std::vector<Group> out;
  if (groups.empty()) return out;
  std::map<std::string, std::size_t> index;
  for (const db::Row& row : groups) {
    index[row.text(0)] = out.size();
    out.push_back({row.text(0), static_cast<int>(row.integer(1)), row.text(2), row.text(3), {}});
  }
  const std::string seats_sql =
      "SELECT " + std::string(SEAT_COLUMNS) +
      " FROM social_group_seats s WHERE s.code IN (SELECT g.code FROM social_groups g "
      "WHERE " +
      std::string(condition) + ") ORDER BY s.code, s.seq";
  for (const db::Row& row : _rows(seats_sql, {text(value)})) {
    auto at = index.find(row.text(0));
    if (at == index.end()) continue;
    out[at->second].seats.push_back({row.text(1), static_cast<SeatRole>(row.integer(2)),
                                     static_cast<int>(row.integer(3)), row.text(4), row.integer(5)});
  }
  return out;
}

std::optional<Group> SqlSocialBook::group(std::string_view code) const {
  auto found = _groups_where("g.code = $1", std::string(code));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<Group> SqlSocialBook::group_with_join_code(std::string_view jcode) const {
  auto found = _groups_where("g.jcode = $1", std::string(jcode));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<Group> SqlSocialBook::groups_of(std::string_view pid) const {
  if (_caching == Caching::On) {
    if (auto kept = _groups_of.find(pid); kept != _groups_of.end()) return kept->second;
  }
  auto found =
      _groups_where("g.code IN (SELECT code FROM social_group_seats WHERE pid = $1)", std::string(pid));
  if (_caching == Caching::On) {
    _trim();
    _groups_of.insert_or_assign(std::string(pid), found);
  }
  return found;
}

void SqlSocialBook::put_group(const Group& group) {
  _writing();
  // NOTE: a change of seats touches the lists of players no record here names (those who left).
  _groups_of.clear();
  db::Transaction tx = begin(_db);
  _run(
      "INSERT INTO social_groups (code, kind, admin, jcode, made) "
      "VALUES ($1, $2, $3, $4, (SELECT COALESCE(MAX(made), 0) + 1 FROM social_groups)) "
      "ON CONFLICT (code) DO UPDATE SET kind = excluded.kind, admin = excluded.admin, jcode = excluded.jcode",
      {text(group.code), number(group.kind), text(group.admin), text(group.jcode)});
  _run("DELETE FROM social_group_seats WHERE code = $1", {text(group.code)});
  std::int64_t seq = 0;
  for (const GroupSeat& seat : group.seats) {
    _run(
        "INSERT INTO social_group_seats (code, pid, role, phrase, by_pid, at_s, seq) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {text(group.code), text(seat.pid), number(static_cast<int>(seat.role)), number(seat.phrase),
         text(seat.by), number(seat.at), number(seq++)});
  }
  commit(tx);
}

void SqlSocialBook::remove_group(std::string_view code) {
  _writing();
  _groups_of.clear();
  db::Transaction tx = begin(_db);
  _run("DELETE FROM social_group_seats WHERE code = $1", {text(code)});
  _run("DELETE FROM social_groups WHERE code = $1", {text(code)});
  commit(tx);
}

// ---- clans

std::optional<Clan> SqlSocialBook::_clan_where(std::string_view condition, const std::string& value) const {
  const db::Rows clans = _rows(
      "SELECT c.id, c.lead, c.size_max FROM social_clans c WHERE " + std::string(condition), {text(value)});
  if (clans.empty()) return std::nullopt;
  Clan clan{clans[0].text(0), clans[0].text(1), static_cast<int>(clans[0].integer(2)), {}, {}};
  for (const db::Row& row :
       _rows("SELECT pid, invited, at_s FROM social_clan_seats WHERE clan = $1 ORDER BY seq",
             {text(clan.id)})) {
    if (row.integer(1) != 0) {
      clan.invited.push_back({row.text(0), row.integer(2)});
    } else {
      clan.members.push_back(row.text(0));
    }
  }
  return clan;
}

std::optional<Clan> SqlSocialBook::clan(std::string_view id) const {
  return _clan_where("c.id = $1", std::string(id));
}

std::optional<Clan> SqlSocialBook::clan_of(std::string_view pid) const {
  if (_caching == Caching::On) {
    if (auto kept = _clan_of.find(pid); kept != _clan_of.end()) return kept->second;
  }
  auto found = _clan_where("c.id IN (SELECT clan FROM social_clan_seats WHERE pid = $1 AND invited = 0)",
                           std::string(pid));
  if (_caching == Caching::On) {
    _trim();
    _clan_of.insert_or_assign(std::string(pid), found);
  }
  return found;
}

std::vector<Clan> SqlSocialBook::clans_inviting(std::string_view pid) const {
  std::vector<Clan> out;
  for (const db::Row& row : _rows(
           "SELECT clan FROM social_clan_seats WHERE pid = $1 AND invited <> 0 ORDER BY at_s", {text(pid)})) {
    if (auto found = clan(row.text(0))) out.push_back(std::move(*found));
  }
  return out;
}

void SqlSocialBook::put_clan(const Clan& clan) {
  _writing();
  _clan_of.clear();
  db::Transaction tx = begin(_db);
  _run(
      "INSERT INTO social_clans (id, lead, size_max) VALUES ($1, $2, $3) "
      "ON CONFLICT (id) DO UPDATE SET lead = excluded.lead, size_max = excluded.size_max",
      {text(clan.id), text(clan.lead), number(clan.max)});
  _run("DELETE FROM social_clan_seats WHERE clan = $1", {text(clan.id)});
  std::int64_t seq = 0;
  for (const std::string& member : clan.members)
    _run("INSERT INTO social_clan_seats (clan, pid, invited, at_s, seq) VALUES ($1, $2, 0, 0, $3)",
         {text(clan.id), text(member), number(seq++)});
  for (const ClanInvite& inv : clan.invited)
    _run(
        "INSERT INTO social_clan_seats (clan, pid, invited, at_s, seq) VALUES ($1, $2, 1, $3, $4) "
        "ON CONFLICT (clan, pid) DO NOTHING",
        {text(clan.id), text(inv.pid), number(inv.at), number(seq++)});
  commit(tx);
}

void SqlSocialBook::remove_clan(std::string_view id) {
  _writing();
  _clan_of.clear();
  db::Transaction tx = begin(_db);
  _run("DELETE FROM social_clan_seats WHERE clan = $1", {text(id)});
  _run("DELETE FROM social_clans WHERE id = $1", {text(id)});
  commit(tx);
}

}  // namespace qavrin::server
