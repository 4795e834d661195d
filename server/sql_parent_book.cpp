#include "server/sql_parent_book.h"

namespace qavrin::server {

namespace {

using db::Value;

Value text(std::string_view s) {
  return Value(std::string(s));
}

constexpr std::string_view PARENT_COLUMNS =
    "SELECT id, name, name_key, password_hash, wrong_tries, locked_until, created_at FROM parents WHERE ";

}  // namespace

qv::Result<std::optional<ParentAccount>> SqlParentBook::_one_parent(std::string_view where_sql,
                                                                    std::string_view value) const {
  const std::string sql = std::string(PARENT_COLUMNS) + std::string(where_sql);
  auto rows = _db.query(sql, {text(value)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  const db::Row& row = rows->front();
  ParentAccount parent;
  parent.id = row.text(0);
  parent.name = row.text(1);
  parent.name_key = row.text(2);
  parent.password_hash = row.text(3);
  parent.wrong_tries = static_cast<int>(row.integer(4));
  parent.locked_until = row.integer(5);
  parent.created_at = row.integer(6);
  return parent;
}

qv::Result<std::int64_t> SqlParentBook::_write(std::string_view sql,
                                               std::initializer_list<db::Value> params) {
  auto tx = _db.transaction();
  if (!tx) return std::unexpected(tx.error());
  auto changed = _db.exec(sql, params);
  if (!changed) return changed;  // the scope rolls it back
  if (auto kept = tx->commit(); !kept) return std::unexpected(kept.error());
  return changed;
}

qv::Result<void> SqlParentBook::atomically(const std::function<qv::Result<void>()>& change) {
  auto tx = _db.transaction();
  if (!tx) return std::unexpected(tx.error());
  if (auto done = change(); !done) return done;  // the scope rolls every write of it back
  return tx->commit();
}

qv::Result<std::optional<ParentAccount>> SqlParentBook::parent(std::string_view id) const {
  return _one_parent("id = $1", id);
}

qv::Result<std::optional<ParentAccount>> SqlParentBook::parent_by_key(std::string_view name_key) const {
  return _one_parent("name_key = $1", name_key);
}

qv::Result<bool> SqlParentBook::add_parent(ParentAccount parent) {
  // NOTE: a taken id or name adds no row rather than failing the statement.
  const auto added = _write(
      "INSERT INTO parents (id, name, name_key, password_hash, wrong_tries, locked_until, created_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
      {text(parent.id), text(parent.name), text(parent.name_key), text(parent.password_hash),
       Value(std::int64_t{parent.wrong_tries}), Value(parent.locked_until), Value(parent.created_at)});
  if (!added) return std::unexpected(added.error());
  return *added == 1;
}

qv::Result<void> SqlParentBook::update_parent(const ParentAccount& parent) {
  const auto done =
      _write("UPDATE parents SET password_hash = $2, wrong_tries = $3, locked_until = $4 WHERE id = $1",
             {text(parent.id), text(parent.password_hash), Value(std::int64_t{parent.wrong_tries}),
              Value(parent.locked_until)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<bool> SqlParentBook::link(std::string_view parent_id, std::string_view child_pid) {
  const auto added = _write(
      "INSERT INTO parent_links (parent_id, child_pid, seq) "
      "SELECT $1, $2, COALESCE(MAX(seq), 0) + 1 FROM parent_links WHERE TRUE ON CONFLICT DO NOTHING",
      {text(parent_id), text(child_pid)});
  if (!added) return std::unexpected(added.error());
  return *added == 1;
}

qv::Result<std::vector<std::string>> SqlParentBook::children(std::string_view parent_id) const {
  auto rows =
      _db.query("SELECT child_pid FROM parent_links WHERE parent_id = $1 ORDER BY seq", {text(parent_id)});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> out;
  for (const db::Row& row : *rows)
    out.push_back(row.text(0));
  return out;
}

qv::Result<bool> SqlParentBook::has_parent(std::string_view child_pid) const {
  auto rows = _db.query("SELECT 1 FROM parent_links WHERE child_pid = $1 LIMIT 1", {text(child_pid)});
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

qv::Result<void> SqlParentBook::put_session(SiteSession session) {
  const auto done = _write(
      "INSERT INTO site_sessions (id_hash, parent_id, child_pid, csrf, expires_at) VALUES ($1, $2, $3, $4, "
      "$5) "
      "ON CONFLICT (id_hash) DO UPDATE SET parent_id = excluded.parent_id, child_pid = excluded.child_pid, "
      "csrf = excluded.csrf, expires_at = excluded.expires_at",
      {text(session.id_hash), text(session.parent_id), text(session.child_pid), text(session.csrf),
       Value(session.expires_at)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<std::optional<SiteSession>> SqlParentBook::session(std::string_view id_hash) const {
  auto rows = _db.query(
      "SELECT id_hash, parent_id, child_pid, csrf, expires_at FROM site_sessions WHERE id_hash = $1",
      {text(id_hash)});
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) return std::nullopt;
  const db::Row& row = rows->front();
  return SiteSession{row.text(0), row.text(1), row.text(2), row.text(3), row.integer(4)};
}

qv::Result<void> SqlParentBook::remove_session(std::string_view id_hash) {
  const auto done = _write("DELETE FROM site_sessions WHERE id_hash = $1", {text(id_hash)});
  if (!done) return std::unexpected(done.error());
  return {};
}

qv::Result<void> SqlParentBook::remove_expired_sessions(std::int64_t now) {
  const auto done = _write("DELETE FROM site_sessions WHERE expires_at < $1", {Value(now)});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace qavrin::server
