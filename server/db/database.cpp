/*
 * Implements what both SQL backends share: reading a column as a wanted type, nested transactions,
 * schema migrations and the choice of backend. Transactions are scopes counted in `_depth`: the
 * outermost is a real one, inner ones are savepoints named by their depth, and they must end
 * innermost first. Migrations run through the same scopes, so a step's changes and the row that
 * records it are kept or lost together. Failed statements come back as Results, not exceptions.
 */
#include "server/db/database.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <set>

#include <fmt/format.h>

namespace qavrin::server::db {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr std::string_view MIGRATIONS_TABLE =
    "CREATE TABLE IF NOT EXISTS schema_migrations (seq BIGINT PRIMARY KEY, id TEXT NOT NULL UNIQUE, "
    "applied_at BIGINT NOT NULL)";

}  // namespace

// A column past the end throws std::out_of_range from at(), here and in the other readers. NaN and
// the infinities give 0.
std::int64_t Row::integer(std::size_t column) const {
  return std::visit(Overload{[](std::int64_t v) { return v; },
                             [](double v) { return std::isfinite(v) ? static_cast<std::int64_t>(v) : 0; },
                             [](const std::string& v) {
                               std::int64_t n = 0;
                               // Parsing stops at the first character that does not fit, and a
                               // failed parse leaves `n` at 0: "12abc" gives 12, while "abc" and a
                               // number too large for 64 bits give 0.
                               std::from_chars(v.data(), v.data() + v.size(), n);
                               return n;
                             },
                             [](const auto&) -> std::int64_t { return 0; }},
                    values.at(column));
}

double Row::real(std::size_t column) const {
  return std::visit(
      Overload{[](std::int64_t v) { return static_cast<double>(v); }, [](double v) { return v; },
               [](const std::string& v) {
                 double n = 0;
                 std::from_chars(v.data(), v.data() + v.size(), n);
                 return n;
               },
               [](const auto&) { return 0.0; }},
      values.at(column));
}

std::string Row::text(std::size_t column) const {
  return std::visit(
      Overload{[](std::int64_t v) { return std::to_string(v); },
               [](double v) { return fmt::format("{}", v); }, [](const std::string& v) { return v; },
               [](const Blob& v) { return std::string(v.begin(), v.end()); },
               [](std::monostate) { return std::string(); }},
      values.at(column));
}

Blob Row::blob(std::size_t column) const {
  return std::visit(
      Overload{[](const Blob& v) { return v; }, [](const std::string& v) { return Blob(v.begin(), v.end()); },
               [](const auto&) { return Blob(); }},
      values.at(column));
}

qv::Result<Transaction> Database::transaction() {
  const int depth = _depth + 1;
  const std::string sql = depth == 1 ? std::string("BEGIN") : fmt::format("SAVEPOINT sp{}", depth);
  if (auto done = exec(sql); !done) return std::unexpected(done.error());
  // Raised only after the statement worked, so a failed start leaves the count as it was. The
  // first scope runs BEGIN; one opened inside it runs SAVEPOINT sp2.
  _depth = depth;
  return Transaction(*this, depth);
}

qv::Result<void> Database::finish(int depth, bool commit) {
  if (depth != _depth) return qv::fail("a transaction ends before the one it holds");
  // Lowered before the SQL runs, so the scope counts as ended even when its statement fails.
  _depth = depth - 1;
  if (depth == 1) {
    if (commit) {
      if (auto done = exec("COMMIT"); !done) {
        // A commit that failed may leave the transaction open: end it, so the next one can begin.
        (void)exec("ROLLBACK");
        return std::unexpected(done.error());
      }
      return {};
    }
    if (auto done = exec("ROLLBACK"); !done) return std::unexpected(done.error());
    return {};
  }
  if (!commit) {
    // ROLLBACK TO undoes the writes but keeps the savepoint, so the RELEASE below is needed in
    // both cases. On a commit, RELEASE only folds the writes into the enclosing scope, whose
    // rollback can still undo them.
    if (auto done = exec(fmt::format("ROLLBACK TO SAVEPOINT sp{}", depth)); !done)
      return std::unexpected(done.error());
  }
  if (auto done = exec(fmt::format("RELEASE SAVEPOINT sp{}", depth)); !done)
    return std::unexpected(done.error());
  return {};
}

Transaction::~Transaction() {
  if (_db) (void)_db->finish(_depth, false);  // nothing more to do when even the rollback fails
}

qv::Result<void> Transaction::commit() {
  if (!_db) return qv::fail("the transaction has ended already");
  // Cleared before finish(), so the destructor does not roll back a second time. After a failed
  // commit, too, the object counts as ended.
  Database* db = std::exchange(_db, nullptr);
  return db->finish(_depth, true);
}

qv::Result<void> Transaction::rollback() {
  if (!_db) return qv::fail("the transaction has ended already");
  Database* db = std::exchange(_db, nullptr);
  return db->finish(_depth, false);
}

qv::Result<std::vector<std::string>> Database::applied_migrations() {
  // Even this read creates the table when it is missing, so a new database gives an empty list,
  // not an error.
  if (auto made = exec(MIGRATIONS_TABLE); !made) return std::unexpected(made.error());
  auto rows = query("SELECT id FROM schema_migrations ORDER BY seq");
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const Row& row : *rows)
    ids.push_back(row.text(0));
  return ids;
}

qv::Result<int> Database::schema_version() {
  auto ids = applied_migrations();
  if (!ids) return std::unexpected(ids.error());
  return static_cast<int>(ids->size());
}

qv::Result<void> Database::migrate(std::span<const Migration> list) {
  std::set<std::string_view> known;
  for (const Migration& m : list) {
    if (m.id.empty() || !known.insert(m.id).second)
      return qv::fail(fmt::format("the migration list names \"{}\" twice or not at all", m.id));
  }
  auto applied = applied_migrations();
  if (!applied) return std::unexpected(applied.error());
  std::set<std::string, std::less<>> done(applied->begin(), applied->end());
  for (const std::string& id : done) {
    if (!known.contains(id))
      return qv::fail(
          fmt::format("the database has migration \"{}\", which this server does not know: it was "
                      "made by a newer server",
                      id));
  }
  // `seq` records the order of running, not the place in the list: with a and c applied and b
  // later listed between them, b runs next and gets 3.
  auto seq = static_cast<std::int64_t>(done.size());
  for (const Migration& m : list) {
    if (done.contains(m.id)) continue;
    auto tx = transaction();
    if (!tx) return std::unexpected(tx.error());
    const std::string_view sql =
        backend() == Backend::Postgresql && !m.postgresql.empty() ? m.postgresql : m.sql;
    // Returning early from here on destroys `tx`, which rolls this step back. Steps committed
    // earlier stay, and the next call goes on from there.
    if (auto ran = _exec_script(sql); !ran)
      return qv::fail(fmt::format("migration \"{}\": {}", m.id, ran.error().message));
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::array<Value, 3> params{Value(++seq), Value(std::string(m.id)), Value(std::int64_t(now))};
    if (auto noted = exec("INSERT INTO schema_migrations (seq, id, applied_at) VALUES ($1, $2, $3)", params);
        !noted)
      return std::unexpected(noted.error());
    if (auto committed = tx->commit(); !committed) return committed;
  }
  return {};
}

bool is_postgresql_url(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

qv::Result<std::unique_ptr<Database>> open_database(std::string_view db_option,
                                                    const std::filesystem::path& data_folder) {
  if (is_postgresql_url(db_option)) return open_postgresql(std::string(db_option));
  if (!db_option.empty())
    return qv::fail("--db wants a postgresql:// URL; leave it out for the data folder's SQLite file");
  return open_sqlite(data_folder / "qavrin.db");
}

}  // namespace qavrin::server::db
