// The PostgreSQL backend: one libpq connection. Parameters go as text (bytes as binary), results come back as
// text and are turned into values by their column's type.
#include <libpq-fe.h>

#include <charconv>

#include <fmt/format.h>

#include "server/db/database.h"

namespace qavrin::server::db {

namespace {

// Type ids of the built-in types (pg_type.dat); these never change.
constexpr Oid BOOL_OID = 16;
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;
constexpr Oid OID_OID = 26;
constexpr Oid FLOAT4_OID = 700;
constexpr Oid FLOAT8_OID = 701;
constexpr Oid NUMERIC_OID = 1700;

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

std::string one_line(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea's text output ("\x" and two hex digits a byte, the server's default since 9.0).
Blob decode_bytea(std::string_view text) {
  Blob out;
  if (!text.starts_with("\\x")) return out;
  text.remove_prefix(2);
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i]);
    const int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

Value decode(Oid type, const char* data, int length) {
  const std::string_view text(data, static_cast<std::size_t>(length));
  switch (type) {
    case INT2_OID:
    case INT4_OID:
    case INT8_OID:
    case OID_OID: {
      std::int64_t n = 0;
      std::from_chars(text.data(), text.data() + text.size(), n);
      return Value(n);
    }
    case BOOL_OID:
      return Value(std::int64_t(text == "t" ? 1 : 0));
    case FLOAT4_OID:
    case FLOAT8_OID:
    case NUMERIC_OID: {
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      return Value(d);
    }
    case BYTEA_OID:
      return Value(decode_bytea(text));
    default:
      return Value(std::string(text));
  }
}

class PostgresqlDatabase final : public Database {
 public:
  explicit PostgresqlDatabase(PGconn* conn) : _conn(conn) {}
  ~PostgresqlDatabase() override { PQfinish(_conn); }

  Backend backend() const override { return Backend::Postgresql; }

 protected:
  qv::Result<std::int64_t> _exec(std::string_view sql, std::span<const Value> params) override {
    auto result = run(sql, params);
    if (!result) return std::unexpected(result.error());
    std::int64_t changed = 0;
    const std::string_view tuples = PQcmdTuples(result->get());
    std::from_chars(tuples.data(), tuples.data() + tuples.size(), changed);
    return changed;
  }

  qv::Result<Rows> _query(std::string_view sql, std::span<const Value> params) override {
    auto result = run(sql, params);
    if (!result) return std::unexpected(result.error());
    PGresult* r = result->get();
    const int count = PQntuples(r);
    const int columns = PQnfields(r);
    Rows rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Row row;
      row.values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(r, i, c))
          row.values.emplace_back();
        else
          row.values.push_back(decode(PQftype(r, c), PQgetvalue(r, i, c), PQgetlength(r, i, c)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

 public:
  qv::Result<void> backup(const std::filesystem::path&) override {
    return qv::fail("a PostgreSQL database is backed up with pg_dump, not by the server");
  }

 protected:
  qv::Result<void> _exec_script(std::string_view sql) override {
    const std::string text(sql);
    PgResult result(PQexec(_conn, text.c_str()));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      return qv::fail(one_line(PQresultErrorMessage(result.get())));
    return {};
  }

 private:
  qv::Result<PgResult> run(std::string_view sql, std::span<const Value> params) {
    auto result = run_once(sql, params);
    // A connection that dropped between statements (the server restarted) is made again once; inside a
    // transaction the work so far is gone, so the error goes up instead.
    if (!result && PQstatus(_conn) == CONNECTION_BAD && !is_in_transaction()) {
      PQreset(_conn);
      if (PQstatus(_conn) == CONNECTION_OK) result = run_once(sql, params);
    }
    return result;
  }

  qv::Result<PgResult> run_once(std::string_view sql, std::span<const Value> params) {
    const std::string text(sql);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    std::vector<int> formats(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const Value& v = params[i];
      if (auto* n = std::get_if<std::int64_t>(&v)) {
        texts[i] = std::to_string(*n);
      } else if (auto* d = std::get_if<double>(&v)) {
        texts[i] = fmt::format("{}", *d);
      } else if (auto* s = std::get_if<std::string>(&v)) {
        texts[i] = *s;
      } else if (auto* b = std::get_if<Blob>(&v)) {
        values[i] = reinterpret_cast<const char*>(b->data());
        lengths[i] = static_cast<int>(b->size());
        formats[i] = 1;
        continue;
      } else {
        continue;  // NULL
      }
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    PgResult result(PQexecParams(_conn, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                 lengths.data(), formats.data(), 0));
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      return qv::fail(fmt::format("SQL error: {}", failure_of(result.get())));
    return result;
  }

  // Why a statement failed, without the values it had: the primary message and its SQLSTATE, never the
  // detail lines (which quote the row, "Key (name)=(…)").
  std::string failure_of(const PGresult* result) const {
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) return one_line(PQerrorMessage(_conn));  // no answer at all: the connection says why
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return fmt::format("{} ({})", one_line(primary), state ? state : "?");
  }

  PGconn* _conn;
};

void drop_notice(void*, const char*) {}

}  // namespace

qv::Result<std::unique_ptr<Database>> open_postgresql(const std::string& url) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (!conn) return qv::fail("cannot reach PostgreSQL: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    // libpq's message names the host and the reason, never the password of the URL.
    std::string why = one_line(PQerrorMessage(conn));
    PQfinish(conn);
    return qv::fail(fmt::format("cannot reach PostgreSQL: {}", why));
  }
  // "relation already exists, skipping" and the like would go to standard error line by line.
  PQsetNoticeProcessor(conn, drop_notice, nullptr);
  auto db = std::make_unique<PostgresqlDatabase>(conn);
  if (auto set = db->exec("SET client_min_messages = warning"); !set) return std::unexpected(set.error());
  return std::unique_ptr<Database>(std::move(db));
}

}  // namespace qavrin::server::db
