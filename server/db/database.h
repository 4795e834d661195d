// Database: the one SQL interface the server's persistent records use, with an embedded SQLite backend (a
// file in the data folder) and a PostgreSQL backend (a server named by a URL) behind it; nothing above this
// layer knows which one it talks to.
//
//   auto tx = db.transaction();
//   if (!tx) return std::unexpected(tx.error());
//   auto rows = db.query("SELECT name FROM kids WHERE pid = $1", {Value(pid)});
//   ...
//   return tx->commit();
//
// Parameters are bound, never spliced into the text: write them $1, $2, … (the same in both dialects). Rows
// come out by value. Keep to the SQL both backends speak: BIGINT for integers and flags, TEXT, DOUBLE
// PRECISION, `INSERT … ON CONFLICT … DO UPDATE`, `RETURNING`; a migration may give PostgreSQL its own text
// where they differ (BYTEA for BLOB, identity columns).
//
// Threads: one Database is used by one thread at a time (the server's I/O thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/core/error.h"

namespace qavrin::server::db {

using Blob = std::vector<std::uint8_t>;
// NULL, an integer, a real, a text, or bytes.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

struct Row {
  std::vector<Value> values;

  bool is_null(std::size_t column) const { return std::holds_alternative<std::monostate>(values.at(column)); }
  // The column as an integer: a real is truncated, a text parsed, NULL and anything else is 0.
  std::int64_t integer(std::size_t column) const;
  double real(std::size_t column) const;
  // The column as a text: an integer or real printed, NULL is "".
  std::string text(std::size_t column) const;
  Blob blob(std::size_t column) const;
};
using Rows = std::vector<Row>;

enum class Backend { Sqlite, Postgresql };

// One step of a schema. `id` names it for good (it is recorded once applied); `sql` may hold several
// statements; `postgresql`, when not empty, replaces `sql` on that backend.
struct Migration {
  std::string_view id;
  std::string_view sql;
  std::string_view postgresql = {};
};

class Transaction;

class Database {
 public:
  virtual ~Database() = default;

  virtual Backend backend() const = 0;

  // Runs one statement; the number of rows it changed.
  qv::Result<std::int64_t> exec(std::string_view sql, std::span<const Value> params = {}) {
    return _exec(sql, params);
  }
  qv::Result<std::int64_t> exec(std::string_view sql, std::initializer_list<Value> params) {
    return exec(sql, std::span<const Value>(params.begin(), params.size()));
  }
  // Runs one statement; every row it gave.
  qv::Result<Rows> query(std::string_view sql, std::span<const Value> params = {}) {
    return _query(sql, params);
  }
  qv::Result<Rows> query(std::string_view sql, std::initializer_list<Value> params) {
    return query(sql, std::span<const Value>(params.begin(), params.size()));
  }

  // Starts a transaction, or a savepoint inside the one open: it rolls back unless committed.
  qv::Result<Transaction> transaction();
  bool is_in_transaction() const { return _depth > 0; }

  // The migrations applied so far, in the order they ran.
  qv::Result<std::vector<std::string>> applied_migrations();
  // How many migrations the schema has had.
  qv::Result<int> schema_version();
  // Applies, in list order and each in its own transaction, every migration of `list` not yet applied. A
  // database that has a migration the list lacks was made by a newer server: refused, nothing applied.
  qv::Result<void> migrate(std::span<const Migration> list);

  // Writes a consistent copy of the whole database to `file` while it stays in use (through a temporary file
  // and a rename, so `file` is whole or absent).
  virtual qv::Result<void> backup(const std::filesystem::path& file) = 0;

 protected:
  virtual qv::Result<std::int64_t> _exec(std::string_view sql, std::span<const Value> params) = 0;
  virtual qv::Result<Rows> _query(std::string_view sql, std::span<const Value> params) = 0;
  // Runs statements without parameters (a migration's text).
  virtual qv::Result<void> _exec_script(std::string_view sql) = 0;

 private:
  friend class Transaction;
  qv::Result<void> finish(int depth, bool commit);

  int _depth = 0;
};

// A transaction scope: commit() makes its writes last; leaving the scope without it rolls them back.
class [[nodiscard]] Transaction {
 public:
  Transaction(Transaction&& other) noexcept : _db(other._db), _depth(other._depth) { other._db = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  qv::Result<void> commit();
  qv::Result<void> rollback();

 private:
  friend class Database;
  Transaction(Database& db, int depth) : _db(&db), _depth(depth) {}

  Database* _db;
  int _depth;
};

// The SQLite file `file` (made with its folder when missing): WAL journal, a busy timeout, foreign keys on.
qv::Result<std::unique_ptr<Database>> open_sqlite(const std::filesystem::path& file);
// The PostgreSQL server of `url` ("postgresql://user@host:port/db?…").
qv::Result<std::unique_ptr<Database>> open_postgresql(const std::string& url);
// `--db=` decides: a "postgresql://" or "postgres://" URL opens that server; anything else (empty included)
// the SQLite file "qavrin.db" in `data_folder`.
qv::Result<std::unique_ptr<Database>> open_database(std::string_view db_option,
                                                    const std::filesystem::path& data_folder);
bool is_postgresql_url(std::string_view text);

}  // namespace qavrin::server::db
