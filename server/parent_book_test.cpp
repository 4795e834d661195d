// The parent book's rules, the same on each book: in memory, and in the database on SQLite and on PostgreSQL
// (on a throw-away server of the test program, skipped where that cannot start). The database books are
// opened anew between writes and reads, as a restarted server would.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "server/db/database.h"
#include "server/parent_book.h"
#include "server/schema.h"
#include "server/sql_parent_book.h"
#include "server/testing/test_database.h"

namespace qavrin::server {
namespace {

enum class Kind { Memory, Sqlite, Postgresql };

class ParentBookTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::Memory) {
      _memory = std::make_unique<MemoryParentBook>();
      return;
    }
    if (GetParam() == Kind::Sqlite) {
      _folder = std::filesystem::temp_directory_path() /
                ("qavrin_parent_book_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::remove_all(_folder);
    }
    _database.choose(GetParam() == Kind::Sqlite ? db::Backend::Sqlite : db::Backend::Postgresql,
                     _folder / "qavrin.db");
    if (IsSkipped() || HasFatalFailure()) return;
    reopen();
    ASSERT_TRUE(_db->migrate(schema()));
    for (const char* pid : {"kid000000001", "kid000000002"}) {
      ASSERT_TRUE(_db->exec("INSERT INTO kids (pid, name, created_at) VALUES ($1, $1, 1)",
                            {db::Value(std::string(pid))}));
    }
  }
  void TearDown() override {
    _book.reset();
    _db.reset();
    if (!_folder.empty()) std::filesystem::remove_all(_folder);
  }

  // The book as a restarted server finds it (the memory book stays what it is).
  ParentBook& reopen() {
    if (_memory) return *_memory;
    _book.reset();
    _db.reset();
    auto opened = _database.open();
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) std::abort();
    _db = std::move(*opened);
    _book = std::make_unique<SqlParentBook>(*_db);
    return *_book;
  }
  ParentBook& book() { return _memory ? static_cast<ParentBook&>(*_memory) : *_book; }

  static ParentAccount dana() {
    return {.id = "pdana", .name = "Dana", .name_key = "dana", .password_hash = "scrypt$x", .created_at = 5};
  }

  std::unique_ptr<MemoryParentBook> _memory;
  std::filesystem::path _folder;
  testing::TestDatabase _database;
  std::unique_ptr<db::Database> _db;
  std::unique_ptr<SqlParentBook> _book;
};

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::Memory ? "Memory" : info.param == Kind::Sqlite ? "Sqlite" : "Postgresql";
}

TEST_P(ParentBookTest, ParentsHaveUniqueIdsAndNames) {
  EXPECT_TRUE(book().add_parent(dana()));
  ParentAccount same_name = dana();
  same_name.id = "pother";
  EXPECT_FALSE(book().add_parent(same_name));
  ParentAccount same_id = dana();
  same_id.name_key = "other";
  EXPECT_FALSE(book().add_parent(same_id));

  ParentAccount locked = dana();
  locked.wrong_tries = 3;
  locked.locked_until = 99;
  locked.name = "changed";
  book().update_parent(locked);

  ParentBook& again = reopen();
  const auto found = again.parent_by_key("dana");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "pdana");
  EXPECT_EQ(found->name, "Dana") << "the name never changes";
  EXPECT_EQ(found->password_hash, "scrypt$x");
  EXPECT_EQ(found->wrong_tries, 3);
  EXPECT_EQ(found->locked_until, 99);
  EXPECT_EQ(found->created_at, 5);
  EXPECT_FALSE(again.parent("pother"));
  EXPECT_FALSE(again.parent_by_key("other"));
}

TEST_P(ParentBookTest, ChildrenAreLinkedOnceInTheirOrder) {
  ASSERT_TRUE(book().add_parent(dana()));
  ParentAccount second = dana();
  second.id = "psecond";
  second.name_key = "second";
  ASSERT_TRUE(book().add_parent(second));
  EXPECT_FALSE(book().has_parent("kid000000001"));
  EXPECT_TRUE(book().link("pdana", "kid000000002"));
  EXPECT_TRUE(book().link("pdana", "kid000000001"));
  EXPECT_FALSE(book().link("pdana", "kid000000002"));
  EXPECT_TRUE(book().link("psecond", "kid000000002")) << "a child may have two parents";

  ParentBook& again = reopen();
  EXPECT_EQ(again.children("pdana"), (std::vector<std::string>{"kid000000002", "kid000000001"}));
  EXPECT_EQ(again.children("psecond"), (std::vector<std::string>{"kid000000002"}));
  EXPECT_TRUE(again.children("nobody").empty());
  EXPECT_TRUE(again.has_parent("kid000000001"));
}

TEST_P(ParentBookTest, SessionsAreFoundByTheirHashUntilTheyExpireOrEnd) {
  book().put_session(
      {.id_hash = "h1", .parent_id = "pdana", .child_pid = "", .csrf = "c1", .expires_at = 100});
  book().put_session(
      {.id_hash = "h2", .parent_id = "", .child_pid = "kid1", .csrf = "c2", .expires_at = 300});
  book().put_session(
      {.id_hash = "h3", .parent_id = "pdana", .child_pid = "", .csrf = "c3", .expires_at = 300});

  ParentBook& again = reopen();
  const auto child = again.session("h2");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->child_pid, "kid1");
  EXPECT_EQ(child->parent_id, "");
  EXPECT_EQ(child->csrf, "c2");
  EXPECT_EQ(child->expires_at, 300);

  again.remove_expired_sessions(200);
  again.remove_session("h3");
  ParentBook& last = reopen();
  EXPECT_FALSE(last.session("h1"));
  EXPECT_TRUE(last.session("h2"));
  EXPECT_FALSE(last.session("h3"));
}

INSTANTIATE_TEST_SUITE_P(Books, ParentBookTest,
                         ::testing::Values(Kind::Memory, Kind::Sqlite, Kind::Postgresql), kind_name);

}  // namespace
}  // namespace qavrin::server
