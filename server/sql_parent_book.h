// SqlParentBook: the parent book kept in the server's database (the tables of site_tables.h), so parents,
// their links and the site's sessions outlive a restart. Every write is a transaction of its own (a savepoint
// inside `atomically`); a query that fails answers its error, which the page shows as a fault.
#pragma once

#include "server/db/database.h"
#include "server/parent_book.h"

namespace qavrin::server {

class SqlParentBook final : public ParentBook {
 public:
  // `db` outlives the book; its schema has the site's tables.
  explicit SqlParentBook(db::Database& db) : _db(db) {}

  qv::Result<std::optional<ParentAccount>> parent(std::string_view id) const override;
  qv::Result<std::optional<ParentAccount>> parent_by_key(std::string_view name_key) const override;
  qv::Result<bool> add_parent(ParentAccount parent) override;
  qv::Result<void> update_parent(const ParentAccount& parent) override;

  qv::Result<bool> link(std::string_view parent_id, std::string_view child_pid) override;
  qv::Result<std::vector<std::string>> children(std::string_view parent_id) const override;
  qv::Result<bool> has_parent(std::string_view child_pid) const override;

  qv::Result<void> put_session(SiteSession session) override;
  qv::Result<std::optional<SiteSession>> session(std::string_view id_hash) const override;
  qv::Result<void> remove_session(std::string_view id_hash) override;
  qv::Result<void> remove_expired_sessions(std::int64_t now) override;

  qv::Result<void> atomically(const std::function<qv::Result<void>()>& change) override;

 private:
  qv::Result<std::optional<ParentAccount>> _one_parent(std::string_view where_sql,
                                                       std::string_view value) const;
  // Runs one write in a transaction of its own; the rows it changed.
  qv::Result<std::int64_t> _write(std::string_view sql, std::initializer_list<db::Value> params);

  db::Database& _db;
};

}  // namespace qavrin::server
