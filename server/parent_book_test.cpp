// The parent book's rules, the same on each book: in memory, and in the database on SQLite and on PostgreSQL
// (on a throw-away server of the test program, skipped where that cannot start). The database books are
// opened anew between writes and reads, as a restarted server would.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <functional>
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

// The value of a read or a write that must work here.
template <class T>
T kept(qv::Result<T> result) {
  EXPECT_TRUE(result) << result.error().message;
  // A failed result is reported and then answered with a value-initialised T, so a test goes on to
  // its next check instead of reading a value that is not there.
  return result ? std::move(*result) : T{};
}
void kept(const qv::Result<void>& result) {
  EXPECT_TRUE(result) << result.error().message;
}

// The fixture gives each test a book of its kind. For the memory kind _memory is set; for the
// database kinds _book works on _db and _memory stays null, which is how reopen and book tell them
// apart.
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
    // A skip or a fatal failure raised inside choose returns from choose alone, so SetUp has to
    // look for it and stop before it opens the database.
    if (IsSkipped() || HasFatalFailure()) return;
    reopen();
    ASSERT_TRUE(_db->migrate(schema()));
    for (const char* pid : {"kid000000001", "kid000000002"}) {
      ASSERT_TRUE(_db->exec("INSERT INTO kids (pid, name, created_at) VALUES ($1, $1, 1)",
                            {db::Value(std::string(pid))}));
    }
  }
  void TearDown() override {
    // The book was built on *_db, so it goes first, then the database, and the files last, once
    // the test no longer has them open.
    _book.reset();
    _db.reset();
    if (!_folder.empty()) std::filesystem::remove_all(_folder);
  }

  // The book as a restarted server finds it (the memory book stays what it is).
  ParentBook& reopen() {
    if (_memory) return *_memory;
    // The old book and its database go before a new one is opened, so a later read can only come
    // from what was stored. References returned earlier by book() or reopen() dangle after this; a
    // test must go on with the new one.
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

  static SiteSession session_of(std::string id_hash, std::string parent_id = "") {
    return {.id_hash = std::move(id_hash),
            .parent_id = std::move(parent_id),
            .child_pid = "",
            .csrf = "c",
            .expires_at = 100};
  }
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
  EXPECT_TRUE(kept(book().add_parent(dana())));
  ParentAccount same_name = dana();
  same_name.id = "pother";
  // The id differs but name_key is still "dana", so the key alone makes this parent a duplicate.
  // That answers false and not an error, which kept would report.
  EXPECT_FALSE(kept(book().add_parent(same_name)));
  ParentAccount same_id = dana();
  same_id.name_key = "other";
  EXPECT_FALSE(kept(book().add_parent(same_id)));

  ParentAccount locked = dana();
  locked.wrong_tries = 3;
  locked.locked_until = 99;
  // The changed name is sent along with the new lock values to show that update_parent stores
  // wrong_tries 3 and locked_until 99 but leaves the name at "Dana".
  locked.name = "changed";
  kept(book().update_parent(locked));

  ParentBook& again = reopen();
  const auto found = kept(again.parent_by_key("dana"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "pdana");
  EXPECT_EQ(found->name, "Dana") << "the name never changes";
  EXPECT_EQ(found->password_hash, "scrypt$x");
  EXPECT_EQ(found->wrong_tries, 3);
  EXPECT_EQ(found->locked_until, 99);
  EXPECT_EQ(found->created_at, 5);
  EXPECT_FALSE(kept(again.parent("pother")));
  EXPECT_FALSE(kept(again.parent_by_key("other")));
}

TEST_P(ParentBookTest, ChildrenAreLinkedOnceInTheirOrder) {
  ASSERT_TRUE(kept(book().add_parent(dana())));
  ParentAccount second = dana();
  second.id = "psecond";
  second.name_key = "second";
  ASSERT_TRUE(kept(book().add_parent(second)));
  EXPECT_FALSE(kept(book().has_parent("kid000000001")));
  // The second kid is linked before the first, so the list read back below, 2 then 1, shows the
  // order of linking and not the order of the ids.
  EXPECT_TRUE(kept(book().link("pdana", "kid000000002")));
  EXPECT_TRUE(kept(book().link("pdana", "kid000000001")));
  // Linking the same pair again answers false and adds no second entry; the same child under
  // another parent is a new pair.
  EXPECT_FALSE(kept(book().link("pdana", "kid000000002")));
  EXPECT_TRUE(kept(book().link("psecond", "kid000000002"))) << "a child may have two parents";

  ParentBook& again = reopen();
  EXPECT_EQ(kept(again.children("pdana")), (std::vector<std::string>{"kid000000002", "kid000000001"}));
  EXPECT_EQ(kept(again.children("psecond")), (std::vector<std::string>{"kid000000002"}));
  EXPECT_TRUE(kept(again.children("nobody")).empty());
  EXPECT_TRUE(kept(again.has_parent("kid000000001")));
}

TEST_P(ParentBookTest, SessionsAreFoundByTheirHashUntilTheyExpireOrEnd) {
  kept(book().put_session(
      {.id_hash = "h1", .parent_id = "pdana", .child_pid = "", .csrf = "c1", .expires_at = 100}));
  kept(book().put_session(
      {.id_hash = "h2", .parent_id = "", .child_pid = "kid1", .csrf = "c2", .expires_at = 300}));
  kept(book().put_session(
      {.id_hash = "h3", .parent_id = "pdana", .child_pid = "", .csrf = "c3", .expires_at = 300}));

  ParentBook& again = reopen();
  const auto child = kept(again.session("h2"));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->child_pid, "kid1");
  EXPECT_EQ(child->parent_id, "");
  EXPECT_EQ(child->csrf, "c2");
  EXPECT_EQ(child->expires_at, 300);

  // At 200, h1 with its end at 100 goes and h2 with 300 stays. h3 also ends at 300, so only
  // remove_session can account for its absence.
  kept(again.remove_expired_sessions(200));
  kept(again.remove_session("h3"));
  ParentBook& last = reopen();
  EXPECT_FALSE(kept(last.session("h1")));
  EXPECT_TRUE(kept(last.session("h2")));
  EXPECT_FALSE(kept(last.session("h3")));
}

// Each call is made while its table is renamed away, so its statement must fail. The lambdas test
// the Result itself: a Result that holds none or false still counts as success, so
// !book().parent(...) is true for an error alone.
TEST_P(ParentBookTest, AReadOrAWriteTheDatabaseCannotMakeIsAnErrorNeverNone) {
  if (GetParam() == Kind::Memory) GTEST_SKIP() << "the memory book cannot fail";
  ASSERT_TRUE(kept(book().add_parent(dana())));
  ASSERT_TRUE(kept(book().link("pdana", "kid000000001")));
  kept(book().put_session(session_of("h1", "pdana")));
  ParentAccount other = dana();
  other.id = "pother";
  other.name_key = "other";
  struct Case {
    const char* table;
    const char* what;
    std::function<bool()> failed;
  } cases[] = {
      {"parents", "parent", [&] { return !book().parent("pdana"); }},
      {"parents", "parent_by_key", [&] { return !book().parent_by_key("dana"); }},
      {"parents", "add_parent", [&] { return !book().add_parent(other); }},
      {"parents", "update_parent", [&] { return !book().update_parent(dana()); }},
      {"parent_links", "link", [&] { return !book().link("pdana", "kid000000002"); }},
      {"parent_links", "children", [&] { return !book().children("pdana"); }},
      {"parent_links", "has_parent", [&] { return !book().has_parent("kid000000001"); }},
      {"site_sessions", "put_session", [&] { return !book().put_session(session_of("h2")); }},
      {"site_sessions", "session", [&] { return !book().session("h1"); }},
      {"site_sessions", "remove_session", [&] { return !book().remove_session("h1"); }},
      {"site_sessions", "remove_expired_sessions", [&] { return !book().remove_expired_sessions(200); }},
  };
  for (const Case& c : cases) {
    const std::string table = c.table;
    ASSERT_TRUE(_db->exec("ALTER TABLE " + table + " RENAME TO " + table + "_away"));
    EXPECT_TRUE(c.failed()) << c.what << " without " << table;
    // The table comes back before the next case, so each failure is down to one missing table, and
    // the checks after the loop can read the rows again.
    ASSERT_TRUE(_db->exec("ALTER TABLE " + table + "_away RENAME TO " + table));
  }
  // h1 ends at 100, so either removal tried above, by hash or by the time 200, would have deleted
  // it had it taken effect.
  EXPECT_TRUE(kept(book().session("h1"))) << "the failures changed nothing";
  EXPECT_EQ(kept(book().children("pdana")), (std::vector<std::string>{"kid000000001"}));
}

TEST_P(ParentBookTest, AChangeThatFailsPartWayKeepsNoneOfItsWrites) {
  if (GetParam() == Kind::Memory) GTEST_SKIP() << "the memory book cannot fail";
  // Both writes succeed before the body returns an error, so what is tested is that they are
  // undone. The return type is spelled out because the body returns both std::unexpected and
  // Result<void>, which a lambda cannot deduce together.
  const auto done = book().atomically([&]() -> qv::Result<void> {
    if (auto added = book().add_parent(dana()); !added) return std::unexpected(added.error());
    if (auto put = book().put_session(session_of("h1", "pdana")); !put) return put;
    return qv::fail("the next write failed");
  });
  EXPECT_FALSE(done);
  ParentBook& again = reopen();
  EXPECT_FALSE(kept(again.parent("pdana")));
  EXPECT_FALSE(kept(again.session("h1")));
  // The same path with a body that succeeds: without it, an atomically that never stored anything
  // would pass the checks above.
  kept(again.atomically([&] { return again.put_session(session_of("h2")); }));
  EXPECT_TRUE(kept(reopen().session("h2"))) << "a change that works is kept whole";
}

INSTANTIATE_TEST_SUITE_P(Books, ParentBookTest,
                         ::testing::Values(Kind::Memory, Kind::Sqlite, Kind::Postgresql), kind_name);

}  // namespace
}  // namespace qavrin::server
