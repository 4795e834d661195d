/*
 * Migrates a database to the current schema before a store is built on it, and answers failures as
 * error results.
 */
#include "server/sql_store.h"

#include "server/schema.h"

namespace qavrin::server {

qv::Result<std::unique_ptr<SqlStore>> SqlStore::open(std::unique_ptr<db::Database> db) {
  if (!db) return qv::fail("no database");
  if (auto migrated = db->migrate(schema()); !migrated) return std::unexpected(migrated.error());
  return std::unique_ptr<SqlStore>(new SqlStore(std::move(db)));
}

}  // namespace qavrin::server
