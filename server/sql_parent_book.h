// SqlParentBook: the parent book kept in the server's database (the tables of site_tables.h), so parents,
// their links and the site's sessions outlive a restart. Every write is a transaction of its own; a query
// that fails is logged and reads as "none" (the page then says to try again).
#pragma once

#include "server/db/database.h"
#include "server/parent_book.h"

namespace qavrin::server {

class SqlParentBook final : public ParentBook {
 public:
  // `db` outlives the book; its schema has the site's tables.
  explicit SqlParentBook(db::Database& db) : _db(db) {}

  std::optional<ParentAccount> parent(std::string_view id) const override;
  std::optional<ParentAccount> parent_by_key(std::string_view name_key) const override;
  bool add_parent(ParentAccount parent) override;
  void update_parent(const ParentAccount& parent) override;

  bool link(std::string_view parent_id, std::string_view child_pid) override;
  std::vector<std::string> children(std::string_view parent_id) const override;
  bool has_parent(std::string_view child_pid) const override;

  void put_session(SiteSession session) override;
  std::optional<SiteSession> session(std::string_view id_hash) const override;
  void remove_session(std::string_view id_hash) override;
  void remove_expired_sessions(std::int64_t now) override;

 private:
  std::optional<ParentAccount> _one_parent(std::string_view where_sql, std::string_view value) const;
  // Runs one write in a transaction of its own; the rows it changed, or nothing when it failed.
  std::optional<std::int64_t> _write(std::string_view sql, std::initializer_list<db::Value> params);

  db::Database& _db;
};

}  // namespace qavrin::server
