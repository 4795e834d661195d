// The SQL layer and the persistent store, the same tests on both backends: SQLite in the test's own folder,
// and PostgreSQL on a throw-away server of the test program (skipped where that cannot start).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/os/env.h"
#include "server/db/database.h"
#include "server/testing/postgres_process.h"

namespace qavrin::server {
namespace {

using db::Backend;
using db::Database;
using db::Value;

std::filesystem::path data_folder() {
  return std::filesystem::path(qv::os::env("XDG_DATA_HOME").value_or("/tmp")) / "qavrin-server";
}

class SqlStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Sqlite) {
      _target = (data_folder() / "qavrin.db").string();
    } else {
      auto pg = testing::PostgresProcess::shared();
      if (!pg) GTEST_SKIP() << "PostgreSQL runs skipped: " << pg.error().message;
      auto url = (*pg)->fresh_schema_url();
      ASSERT_TRUE(url) << url.error().message;
      _target = *url;
    }
    reopen();
  }

  // Opens the store's database anew, as a restarted server would.
  void reopen() {
    _db.reset();
    auto opened = GetParam() == Backend::Sqlite ? db::open_sqlite(_target) : db::open_postgresql(_target);
    ASSERT_TRUE(opened) << opened.error().message;
    _db = std::move(*opened);
  }

  Database& db() { return *_db; }

  std::string _target;
  std::unique_ptr<Database> _db;
};

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgresql";
}

constexpr db::Migration NOTES_V1[] = {
    {"notes",
     "CREATE TABLE notes (id BIGINT PRIMARY KEY, body TEXT NOT NULL, score DOUBLE PRECISION, raw BLOB)",
     "CREATE TABLE notes (id BIGINT PRIMARY KEY, body TEXT NOT NULL, score DOUBLE PRECISION, raw BYTEA)"},
};
constexpr db::Migration NOTES_V2[] = {
    NOTES_V1[0],
    {"notes-tags",
     "CREATE TABLE tags (note BIGINT NOT NULL REFERENCES notes(id), tag TEXT NOT NULL);"
     "CREATE INDEX tags_by_note ON tags (note)"},
};

TEST_P(SqlStoreTest, ValuesRoundTripThroughBoundParameters) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  const std::string tricky = "שלום'); DROP TABLE notes; --";
  const db::Blob bytes{0, 1, 0xff, 0x5c, 0x78, 0};
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body, score, raw) VALUES ($1, $2, $3, $4)",
                        {Value(std::int64_t(1) << 40), Value(tricky), Value(2.5), Value(bytes)}));
  auto second = db().exec("INSERT INTO notes (id, body, score, raw) VALUES ($2, $1, $3, $4)",
                          {Value(std::string("second")), Value(std::int64_t(-7)), Value(), Value()});
  ASSERT_TRUE(second) << second.error().message;
  auto rows = db().query("SELECT id, body, score, raw FROM notes ORDER BY id");
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].integer(0), -7) << "parameters bind by number, not by order of appearance";
  EXPECT_EQ((*rows)[0].text(1), "second");
  EXPECT_TRUE((*rows)[0].is_null(2));
  EXPECT_TRUE((*rows)[0].is_null(3));
  EXPECT_EQ((*rows)[1].integer(0), std::int64_t(1) << 40);
  EXPECT_EQ((*rows)[1].text(1), tricky);
  EXPECT_DOUBLE_EQ((*rows)[1].real(2), 2.5);
  EXPECT_EQ((*rows)[1].blob(3), bytes);

  auto changed = db().exec("UPDATE notes SET score = $1 WHERE id > $2", {Value(1.0), Value(std::int64_t(0))});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1);
}

TEST_P(SqlStoreTest, ErrorsComeBackAsValues) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'a')"));
  const char* bad[] = {
      "SELEKT 1",
      "SELECT * FROM no_such_table",
      "INSERT INTO notes (id, body) VALUES (1, 'duplicate')",
      "INSERT INTO notes (id) VALUES (2)",
  };
  for (const char* sql : bad) {
    auto result = db().exec(sql);
    EXPECT_FALSE(result) << sql;
  }
  auto rows = db().query("SELECT count(*) FROM notes");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].integer(0), 1);
}

TEST_P(SqlStoreTest, TransactionsCommitRollBackAndNest) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  auto count = [&] {
    auto rows = db().query("SELECT count(*) FROM notes");
    return rows ? (*rows)[0].integer(0) : -1;
  };
  {
    auto tx = db().transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'dropped')"));
  }
  EXPECT_EQ(count(), 0) << "a scope left without commit rolls back";
  {
    auto tx = db().transaction();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'kept')"));
    {
      auto inner = db().transaction();
      ASSERT_TRUE(inner);
      ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (2, 'inner, dropped')"));
    }
    {
      auto inner = db().transaction();
      ASSERT_TRUE(inner);
      ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (3, 'inner, kept')"));
      ASSERT_TRUE(inner->commit());
    }
    EXPECT_TRUE(db().is_in_transaction());
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_FALSE(db().is_in_transaction());
  reopen();
  auto rows = db().query("SELECT id FROM notes ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].integer(0), 1);
  EXPECT_EQ((*rows)[1].integer(0), 3);
}

TEST_P(SqlStoreTest, MigrationsRunOnceInOrderAndRefuseANewerSchema) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  EXPECT_EQ(db().schema_version().value_or(-1), 1);
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'kept across the upgrade')"));
  reopen();
  auto upgraded = db().migrate(NOTES_V2);
  ASSERT_TRUE(upgraded) << upgraded.error().message;
  ASSERT_TRUE(db().migrate(NOTES_V2)) << "migrating again changes nothing";
  EXPECT_EQ(db().applied_migrations().value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"notes", "notes-tags"}));
  ASSERT_TRUE(db().exec("INSERT INTO tags (note, tag) VALUES (1, 'x')"));

  auto older = db().migrate(NOTES_V1);
  ASSERT_FALSE(older) << "a database with a migration the list lacks was made by a newer server";
  EXPECT_NE(older.error().message.find("notes-tags"), std::string::npos) << older.error().message;

  constexpr db::Migration broken[] = {
      NOTES_V2[0], NOTES_V2[1], {"broken", "CREATE TABLE half (a BIGINT); SELEKT"}};
  EXPECT_FALSE(db().migrate(broken));
  EXPECT_EQ(db().schema_version().value_or(-1), 2) << "a failed migration leaves nothing behind";
  EXPECT_FALSE(db().query("SELECT a FROM half")) << "nor any of its statements";

  constexpr db::Migration twice[] = {NOTES_V2[0], NOTES_V2[0]};
  EXPECT_FALSE(db().migrate(twice));
}

INSTANTIATE_TEST_SUITE_P(Backends, SqlStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgresql),
                         backend_name);

TEST(SqliteBackup, CopiesTheDatabaseWhileItIsOpen) {
  auto opened = db::open_sqlite(data_folder() / "live.db");
  ASSERT_TRUE(opened) << opened.error().message;
  Database& live = **opened;
  ASSERT_TRUE(live.migrate(NOTES_V1));
  ASSERT_TRUE(live.exec("INSERT INTO notes (id, body) VALUES (1, 'in the copy')"));
  const auto copy_file = data_folder() / "copy.db";
  ASSERT_TRUE(live.backup(copy_file));
  ASSERT_TRUE(live.exec("INSERT INTO notes (id, body) VALUES (2, 'after the copy')"));
  EXPECT_FALSE(std::filesystem::exists(copy_file.string() + ".part"));
  auto copy = db::open_sqlite(copy_file);
  ASSERT_TRUE(copy) << copy.error().message;
  auto rows = (*copy)->query("SELECT body FROM notes");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text(0), "in the copy");

  EXPECT_FALSE(live.backup(data_folder() / "no-such-folder" / "copy.db"));
}

TEST(SqliteOpen, RefusesAFileThatIsNotADatabase) {
  std::filesystem::create_directories(data_folder());
  const auto file = data_folder() / "junk.db";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("this is not a database, it is a text file that is long enough to have a header\n", f);
    std::fclose(f);
  }
  EXPECT_FALSE(db::open_sqlite(file));
  EXPECT_FALSE(db::open_database("mysql://nobody@localhost/x", data_folder()));
}

}  // namespace
}  // namespace qavrin::server
