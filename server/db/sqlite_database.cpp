// The embedded backend: one SQLite file in WAL mode. A commit in WAL mode with synchronous=NORMAL is in the
// log before the call returns, so a process that is killed keeps every answered write; only a power cut may
// drop the newest commits (never corrupting the file).
#include <sqlite3.h>

#include <charconv>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "server/db/database.h"

namespace qavrin::server::db {

namespace {

// How long a statement waits for another connection's lock (a backup, a second process) before it fails.
constexpr int BUSY_TIMEOUT_MS = 5000;
// Pages copied per step of an online backup; between steps the server's own writes go on.
constexpr int BACKUP_PAGES_PER_STEP = 256;
// Prepared statements kept for their texts; past it the cache starts again. The server's records use a few
// dozen texts, each run thousands of times, and preparing one costs more than running it.
constexpr std::size_t STATEMENTS_KEPT = 256;

// A kept statement in use: reset when the run ends, so that it holds no lock and no parameter.
class Running {
 public:
  explicit Running(sqlite3_stmt* stmt) : _stmt(stmt) {}
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
  }

 private:
  sqlite3_stmt* _stmt;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(sqlite3* db) : _db(db) {}
  ~SqliteDatabase() override {
    forget_statements();
    sqlite3_close_v2(_db);
  }

  Backend backend() const override { return Backend::Sqlite; }

 protected:
  qv::Result<std::int64_t> _exec(std::string_view sql, std::span<const Value> params) override {
    if (auto ran = run(sql, params, nullptr); !ran) return std::unexpected(ran.error());
    return static_cast<std::int64_t>(sqlite3_changes64(_db));
  }

  qv::Result<Rows> _query(std::string_view sql, std::span<const Value> params) override {
    Rows rows;
    if (auto ran = run(sql, params, &rows); !ran) return std::unexpected(ran.error());
    return rows;
  }

 public:
  qv::Result<void> backup(const std::filesystem::path& file) override {
    const std::filesystem::path temp = file.string() + ".part";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      std::string why = target ? sqlite3_errmsg(target) : "out of memory";
      sqlite3_close_v2(target);
      return qv::fail(fmt::format("cannot write {}: {}", temp.string(), why));
    }
    sqlite3_backup* copy = sqlite3_backup_init(target, "main", _db, "main");
    if (!copy) {
      std::string why = sqlite3_errmsg(target);
      sqlite3_close_v2(target);
      std::filesystem::remove(temp, ec);
      return qv::fail(fmt::format("cannot start the backup: {}", why));
    }
    int rc = SQLITE_OK;
    do {
      rc = sqlite3_backup_step(copy, BACKUP_PAGES_PER_STEP);
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(10);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(copy);
    const int closed = sqlite3_close_v2(target);
    if (rc != SQLITE_DONE || closed != SQLITE_OK) {
      std::filesystem::remove(temp, ec);
      return qv::fail(fmt::format("the backup failed: {}", sqlite3_errstr(rc)));
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      return qv::fail(fmt::format("cannot write {}: {}", file.string(), ec.message()));
    }
    return {};
  }

 protected:
  qv::Result<void> _exec_script(std::string_view sql) override {
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = message ? message : sqlite3_errmsg(_db);
      sqlite3_free(message);
      return qv::fail(why);
    }
    return {};
  }

 private:
  qv::Result<void> bind(sqlite3_stmt* stmt, std::span<const Value> params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      // $1, $2…: SQLite treats "$N" as a named parameter, so its index comes from the name.
      const std::string name = fmt::format("${}", i + 1);
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;  // a parameter the text does not use
      int rc = SQLITE_OK;
      const Value& v = params[i];
      if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(stmt, index);
      } else if (auto* n = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else if (auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt, index, *d);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (auto* b = std::get_if<Blob>(&v)) {
        rc = sqlite3_bind_blob64(stmt, index, b->data(), b->size(), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) return qv::fail(fmt::format("cannot bind ${}: {}", i + 1, sqlite3_errmsg(_db)));
    }
    return {};
  }

  static Value column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
      case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt, i));
      case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return Value(std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
        return Value(Blob(p, p + sqlite3_column_bytes(stmt, i)));
      }
      default:
        return Value();
    }
  }

  void forget_statements() {
    for (auto& [text, stmt] : _statements)
      sqlite3_finalize(stmt);
    _statements.clear();
  }

  // The prepared statement of `sql`, kept for the next run of the same text; null for a text without one.
  qv::Result<sqlite3_stmt*> prepared(std::string_view sql) {
    if (auto kept = _statements.find(sql); kept != _statements.end()) return kept->second;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
      return qv::fail(fmt::format("SQL error: {}", sqlite3_errmsg(_db)));
    if (!raw) return nullptr;  // only white space or a comment
    if (std::string_view(tail, sql.data() + sql.size()).find_first_not_of(" \t\r\n;") !=
        std::string_view::npos) {
      sqlite3_finalize(raw);
      return qv::fail("one statement per call");
    }
    if (_statements.size() >= STATEMENTS_KEPT) forget_statements();
    _statements.emplace(std::string(sql), raw);
    return raw;
  }

  qv::Result<void> run(std::string_view sql, std::span<const Value> params, Rows* rows) {
    auto stmt = prepared(sql);
    if (!stmt) return std::unexpected(stmt.error());
    sqlite3_stmt* raw = *stmt;
    if (!raw) return {};
    Running running(raw);
    if (auto bound = bind(raw, params); !bound) return bound;
    const int columns = sqlite3_column_count(raw);
    for (;;) {
      const int rc = sqlite3_step(raw);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return qv::fail(fmt::format("SQL error: {}", sqlite3_errmsg(_db)));
      if (!rows) continue;
      Row row;
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int i = 0; i < columns; ++i)
        row.values.push_back(column(raw, i));
      rows->push_back(std::move(row));
    }
  }

  sqlite3* _db;
  std::map<std::string, sqlite3_stmt*, std::less<>> _statements;
};

}  // namespace

qv::Result<std::unique_ptr<Database>> open_sqlite(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec)
    return qv::fail(
        fmt::format("cannot make the data folder {}: {}", file.parent_path().string(), ec.message()));
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    return qv::fail(fmt::format("cannot open {}: {}", file.string(), why));
  }
  auto db = std::make_unique<SqliteDatabase>(raw);
  sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
  for (std::string_view pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    if (auto done = db->query(pragma); !done)
      return qv::fail(fmt::format("cannot set up {}: {}", file.string(), done.error().message));
  }
  // A file that is not a database fails here rather than at the first route.
  if (auto check = db->query("SELECT count(*) FROM sqlite_schema"); !check)
    return qv::fail(fmt::format("cannot read {}: {}", file.string(), check.error().message));
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace qavrin::server::db
