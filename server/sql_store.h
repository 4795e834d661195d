// SqlStore: the app server's store, kept in its database (SQLite in the data folder, or PostgreSQL), so that
// accounts and everything else the server keeps survive a restart. The request record ("stats") stays in
// memory: it is what a run saw, not data.
#pragma once

#include <memory>

#include "server/db/database.h"
#include "server/sql_account_book.h"
#include "server/sql_parent_book.h"
#include "server/store.h"

namespace qavrin::server {

class SqlStore final : public Store {
 public:
  // Applies the schema (schema.h) to `db` and takes it; fails when the database cannot take it (made by a
  // newer server, or a migration failed).
  static qv::Result<std::unique_ptr<SqlStore>> open(std::unique_ptr<db::Database> db);

  qv::Json stats() const override { return _stats.json(); }
  AccountBook& accounts() override { return _accounts; }
  ParentBook& parents() override { return _parents; }
  db::Database* database() override { return _db.get(); }

 private:
  explicit SqlStore(std::unique_ptr<db::Database> db) : _db(std::move(db)), _accounts(*_db), _parents(*_db) {}

  void _append_stat(std::string_view field, qv::Json entry) override {
    _stats.append(field, std::move(entry));
  }
  void _set_stat(std::string_view field, qv::Json value) override { _stats.set(field, std::move(value)); }

  std::unique_ptr<db::Database> _db;
  SqlAccountBook _accounts;
  SqlParentBook _parents;
  StatsRecord _stats;
};

}  // namespace qavrin::server
