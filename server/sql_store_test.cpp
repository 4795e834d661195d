// The SQL layer and the persistent store, the same tests on both backends: SQLite in the test's own folder,
// and PostgreSQL on a throw-away server of the test program (skipped where that cannot start).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/io/sha256.h"
#include "engine/os/env.h"
#include "server/db/database.h"
#include "server/sql_store.h"
#include "server/testing/test_database.h"

namespace qavrin::server {
namespace {

using db::Backend;
using db::Database;
using db::Value;

// XDG_DATA_HOME is read at each call, with /tmp standing in when it is unset. Tests that make
// files here share the folder, so they use different file names.
std::filesystem::path data_folder() {
  return std::filesystem::path(qv::os::env("XDG_DATA_HOME").value_or("/tmp")) / "qavrin-server";
}

// Each TEST_P body runs once per backend. `_db` is a bare connection with no schema applied: tests
// of the SQL layer migrate it with their own small tables, while tests of the store leave it alone
// and call open_store(), which brings the same database to the server's schema on another
// connection.
class SqlStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    _database.choose(GetParam(), data_folder() / "qavrin.db");
    // A skip or fatal failure inside choose() returns only from choose(), so SetUp has to look for
    // it before it opens a connection.
    if (IsSkipped() || HasFatalFailure()) return;
    reopen();
  }

  // Opens the store's database anew, as a restarted server would.
  void reopen() {
    // The old connection goes before the new one opens, so what a test reads afterwards comes from
    // the database and not from connection state.
    _db.reset();
    auto opened = _database.open();
    ASSERT_TRUE(opened) << opened.error().message;
    _db = std::move(*opened);
  }

  Database& db() { return *_db; }

  // The store on a fresh connection to the same database, as a restarted server opens it.
  std::unique_ptr<SqlStore> open_store() {
    // An ASSERT can only leave a void function, so here a failure is recorded with EXPECT and
    // answered as null. Callers must assert the pointer before they use it.
    auto opened = _database.open();
    EXPECT_TRUE(opened) << opened.error().message;
    if (!opened) return nullptr;
    auto store = SqlStore::open(std::move(*opened));
    EXPECT_TRUE(store) << store.error().message;
    return store ? std::move(*store) : nullptr;
  }

  // Declared before `_db`, so it is destroyed after it: the connection closes while its test
  // database still exists.
  testing::TestDatabase _database;
  std::unique_ptr<Database> _db;
};

// Every text column of every table of the store, joined: where a secret must never be found in clear.
std::string everything_stored(Database& db) {
  // The newline after each value keeps a search from matching text that spans two columns. A table
  // that comes to hold secrets must be added to the list below, or the searches miss it.
  std::string all;
  for (const char* table : {"kids", "guests", "tokens", "devices", "sign_in_requests", "one_time_codes"}) {
    auto rows = db.query(std::string("SELECT * FROM ") + table);
    EXPECT_TRUE(rows) << table;
    if (!rows) continue;
    for (const db::Row& row : *rows)
      for (std::size_t i = 0; i < row.values.size(); ++i)
        all += row.text(i) + "\n";
  }
  return all;
}

// What a book's write answered; a write that failed fails the test.
template <class T>
T kept(qv::Result<T> answer) {
  // Only an error fails the test here. A write that was refused is a good result holding false or
  // nothing, so `EXPECT_FALSE(kept(...))` means the write ran and said no.
  EXPECT_TRUE(answer) << answer.error().message;
  return answer ? std::move(*answer) : T{};
}
// A Result<void> has no value to hand back, so this overload only records the failure; being no
// template, it wins over the one above.
void kept(qv::Result<void> answer) {
  EXPECT_TRUE(answer) << answer.error().message;
}
// What a book's read found; a read that failed fails the test.
template <class T>
T read_back(qv::Result<T> answer) {
  // Something not found is a good result too, an empty optional or false, and it is the caller
  // that checks for it.
  EXPECT_TRUE(answer) << answer.error().message;
  return answer ? std::move(*answer) : T{};
}

// The hash is a fixed string that the tests only compare for equality after a round trip. The
// approval is set so that reading it back can be checked as well.
KidAccount kid(std::string pid, std::string name) {
  KidAccount a;
  a.pid = std::move(pid);
  a.name = std::move(name);
  a.password_hash = "scrypt$1$1$1$00$00";
  a.approval = fixtures::Approval::ByParents;
  return a;
}

// Ends the test's name, as in Backends/SqlStoreTest.ErrorsComeBackAsValues/Sqlite. googletest
// accepts only letters, digits and underscores here, and no two parameters may share a name.
std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgresql";
}

// The first SQL text is for SQLite and the second for PostgreSQL, which has BYTEA where SQLite
// takes BLOB.
constexpr db::Migration NOTES_V1[] = {
    {"notes",
     "CREATE TABLE notes (id BIGINT PRIMARY KEY, body TEXT NOT NULL, score DOUBLE PRECISION, raw BLOB)",
     "CREATE TABLE notes (id BIGINT PRIMARY KEY, body TEXT NOT NULL, score DOUBLE PRECISION, raw BYTEA)"},
};
// An upgrade repeats the earlier entries in their order and adds its own at the end. The two
// adjacent literals join into one text, so this migration runs two statements, the same on both
// backends.
constexpr db::Migration NOTES_V2[] = {
    NOTES_V1[0],
    {"notes-tags",
     "CREATE TABLE tags (note BIGINT NOT NULL REFERENCES notes(id), tag TEXT NOT NULL);"
     "CREATE INDEX tags_by_note ON tags (note)"},
};

TEST_P(SqlStoreTest, ValuesRoundTripThroughBoundParameters) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  // Pasted into the SQL, this would close the string and drop the table; bound as a parameter it
  // has to come back unchanged, Hebrew letters included.
  const std::string tricky = "שלום'); DROP TABLE notes; --";
  // The zero bytes at both ends would be lost if a blob were handled as zero-terminated text.
  const db::Blob bytes{0, 1, 0xff, 0x5c, 0x78, 0};
  // 1 << 40 is 1099511627776, too large for 32 bits, so an id narrowed on the way would not
  // compare equal.
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body, score, raw) VALUES ($1, $2, $3, $4)",
                        {Value(std::int64_t(1) << 40), Value(tricky), Value(2.5), Value(bytes)}));
  // $2 stands first in the text but takes the second value, so id becomes -7 and body "second". A
  // default Value() binds NULL, and ordering by id puts this row first.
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

  // Of the ids -7 and 1 << 40 only the second is above 0, so exec must answer one changed row.
  auto changed = db().exec("UPDATE notes SET score = $1 WHERE id > $2", {Value(1.0), Value(std::int64_t(0))});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1);
}

TEST_P(SqlStoreTest, ErrorsComeBackAsValues) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'a')"));
  // In order: a syntax error, a missing table, a primary key used twice, and a NOT NULL column
  // left out.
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
  // The count shows that neither failed INSERT left a row, and that the connection still answers
  // after the errors.
  auto rows = db().query("SELECT count(*) FROM notes");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].integer(0), 1);
}

TEST_P(SqlStoreTest, TransactionsCommitRollBackAndNest) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  // A failed query gives -1, which no expected count equals, so it cannot pass for an empty table.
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
      // Leaving this scope uncommitted undoes row 2 alone; row 1, written by the outer
      // transaction, has to stay.
      auto inner = db().transaction();
      ASSERT_TRUE(inner);
      ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (2, 'inner, dropped')"));
    }
    {
      auto inner = db().transaction();
      ASSERT_TRUE(inner);
      ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (3, 'inner, kept')"));
      // Committing the inner transaction leaves the outer one open, as the check after this block
      // shows. Row 3 becomes final only with the outer commit.
      ASSERT_TRUE(inner->commit());
    }
    EXPECT_TRUE(db().is_in_transaction());
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_FALSE(db().is_in_transaction());
  // Read over a new connection, only what was really committed can appear: ids 1 and 3.
  reopen();
  auto rows = db().query("SELECT id FROM notes ORDER BY id");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].integer(0), 1);
  EXPECT_EQ((*rows)[1].integer(0), 3);
}

TEST_P(SqlStoreTest, MigrationsRunOnceInOrderAndRefuseANewerSchema) {
  ASSERT_TRUE(db().migrate(NOTES_V1));
  // The version is the number of migrations applied, 1 here and 2 after the upgrade. The -1 keeps
  // a failed read from matching either.
  EXPECT_EQ(db().schema_version().value_or(-1), 1);
  ASSERT_TRUE(db().exec("INSERT INTO notes (id, body) VALUES (1, 'kept across the upgrade')"));
  reopen();
  // Only "notes-tags" may run now: running "notes" again would fail, because its table exists.
  auto upgraded = db().migrate(NOTES_V2);
  ASSERT_TRUE(upgraded) << upgraded.error().message;
  ASSERT_TRUE(db().migrate(NOTES_V2)) << "migrating again changes nothing";
  EXPECT_EQ(db().applied_migrations().value_or(std::vector<std::string>{}),
            (std::vector<std::string>{"notes", "notes-tags"}));
  // The tag refers to note 1, written before the upgrade, so where the foreign key is enforced
  // this insert also needs that row to have survived.
  ASSERT_TRUE(db().exec("INSERT INTO tags (note, tag) VALUES (1, 'x')"));

  // The error must name the migration that the list lacks, so that the message tells what the
  // database has and this list does not.
  auto older = db().migrate(NOTES_V1);
  ASSERT_FALSE(older) << "a database with a migration the list lacks was made by a newer server";
  EXPECT_NE(older.error().message.find("notes-tags"), std::string::npos) << older.error().message;

  // The first statement is valid and the second is not, so the failure comes after table `half`
  // was made. The version staying at 2 and the missing table show that both the record and the
  // statements rolled back.
  constexpr db::Migration broken[] = {
      NOTES_V2[0], NOTES_V2[1], {"broken", "CREATE TABLE half (a BIGINT); SELEKT"}};
  EXPECT_FALSE(db().migrate(broken));
  EXPECT_EQ(db().schema_version().value_or(-1), 2) << "a failed migration leaves nothing behind";
  EXPECT_FALSE(db().query("SELECT a FROM half")) << "nor any of its statements";

  constexpr db::Migration twice[] = {NOTES_V2[0], NOTES_V2[0]};
  EXPECT_FALSE(db().migrate(twice));
}

TEST_P(SqlStoreTest, AGuestBecomesAnAccountWithItsTokenAndDeviceAndNamesStayUnique) {
  auto store = open_store();
  ASSERT_TRUE(store);
  AccountBook& book = store->accounts();
  const std::string gtok = "guest-token-0123456789abcdef0123456789abcdef0123";
  kept(book.put_guest("guest00001", gtok, 1000));
  kept(book.put_guest("guest00002", "another-guest-token-0123456789", 1001));
  EXPECT_TRUE(read_back(book.has_guest("guest00001")));
  EXPECT_EQ(read_back(book.guest_created_at("guest00001")), 1000);
  EXPECT_TRUE(read_back(book.check_guest("guest00001", gtok)));
  EXPECT_TRUE(read_back(book.check_token("guest00001", gtok))) << "a guest's token joins the hub too";
  EXPECT_FALSE(read_back(book.check_guest("guest00001", "wrong")));

  // Opening the account moves everything in one call: the guest's row goes, its token now belongs
  // to the account, and the device it came from is granted.
  ASSERT_TRUE(kept(book.open_from_guest(kid("guest00001", "דנה"), gtok, "device-a")));
  EXPECT_FALSE(read_back(book.has_guest("guest00001")));
  EXPECT_TRUE(read_back(book.check_token("guest00001", gtok))) << "the guest's token is the account's now";
  EXPECT_TRUE(read_back(book.is_device_granted("guest00001", "device-a")));
  // The token is the right one for guest00002, so only the name, held by guest00001, can be the
  // reason for the refusal.
  EXPECT_FALSE(
      kept(book.open_from_guest(kid("guest00002", "דנה"), "another-guest-token-0123456789", "device-b")))
      << "the name is taken";
  EXPECT_TRUE(read_back(book.has_guest("guest00002"))) << "a refused opening changes nothing";
  // Now the name is free and the token is wrong, so the token alone must be enough to refuse.
  EXPECT_FALSE(kept(book.open_from_guest(kid("guest00002", "רון"), "not its token", "device-b")));

  auto named = read_back(book.account_named("דנה"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->pid, "guest00001");
  EXPECT_TRUE(named->tok.empty()) << "tokens are never read back";
  EXPECT_EQ(named->approval, fixtures::Approval::ByParents);
  // The account read back is a copy: changes to it reach the database only through put_account,
  // which overwrites the row with the same pid.
  named->gombi = true;
  named->wrong_tries = 3;
  kept(book.put_account(*named));

  // The right side runs first, so the new store opens while the old one still exists; the
  // assignment then destroys the old store and its connection.
  store = open_store();
  ASSERT_TRUE(store);
  auto again = read_back(store->accounts().account("guest00001"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->gombi);
  EXPECT_EQ(again->wrong_tries, 3);
  EXPECT_EQ(again->password_hash, "scrypt$1$1$1$00$00");
  EXPECT_TRUE(read_back(store->accounts().check_token("guest00001", gtok))) << "kept across a restart";
  EXPECT_EQ(everything_stored(*store->database()).find(gtok), std::string::npos) << "only its hash is kept";
}

TEST_P(SqlStoreTest, TokensArePerSignInAndOnlyTheirHashesAreKept) {
  auto store = open_store();
  ASSERT_TRUE(store);
  AccountBook& book = store->accounts();
  kept(book.put_account(kid("kid000000001", "נועם")));
  kept(book.put_account(kid("kid000000002", "תמר")));
  const std::string first = kept(book.issue_token("kid000000001", "device-a"));
  const std::string second = kept(book.issue_token("kid000000001", "device-b"));
  ASSERT_EQ(first.size(), fixtures::TOKEN_LENGTH);
  EXPECT_NE(first, second);
  EXPECT_TRUE(read_back(book.check_token("kid000000001", first)));
  EXPECT_TRUE(read_back(book.check_token("kid000000001", second)));
  EXPECT_FALSE(read_back(book.check_token("kid000000002", first))) << "a token is one account's";
  // An empty token or pid must be refused like a wrong one, not match anything.
  EXPECT_FALSE(read_back(book.check_token("kid000000001", "")));
  EXPECT_FALSE(read_back(book.check_token("", first)));
  const std::string stored = everything_stored(*store->database());
  EXPECT_EQ(stored.find(first), std::string::npos);
  // Finding the hash proves that the search covers the place where tokens are kept; without this,
  // not finding the clear token would prove little.
  EXPECT_NE(stored.find(qv::io::sha256_hex(first)), std::string::npos);

  // With two tokens issued before, the account would now have the cap plus two, so the first must
  // be gone. Repeated sign-ins on the one device "d" count separately.
  for (int i = 0; i < SqlAccountBook::MAX_TOKENS_PER_ACCOUNT; ++i)
    kept(book.issue_token("kid000000001", "d"));
  EXPECT_FALSE(read_back(book.check_token("kid000000001", first))) << "the oldest tokens past the cap go";
}

TEST_P(SqlStoreTest, WaitingSignInsAreAnsweredOnceAndExpire) {
  auto store = open_store();
  ASSERT_TRUE(store);
  AccountBook& book = store->accounts();
  kept(book.put_account(kid("kid000000001", "נועם")));
  // The last two arguments are the time of asking and the lifetime: this request ends at 1600, and
  // the second, asked at 1010, at 1610.
  const SignInRequest first = kept(book.new_request("kid000000001", "device-b", true, 1000, 600));
  const SignInRequest second = kept(book.new_request("kid000000001", "device-c", false, 1010, 600));
  EXPECT_EQ(first.parent_code.size(), 6u);
  EXPECT_EQ(first.parent_code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_NE(first.rid, second.rid);

  auto waiting = read_back(book.waiting_requests("kid000000001", 1100));
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].rid, first.rid) << "oldest first";
  EXPECT_EQ(waiting[0].dv, "device-b");
  EXPECT_EQ(waiting[0].parent_code, first.parent_code);
  EXPECT_FALSE(waiting[1].remember);

  EXPECT_TRUE(kept(book.answer_request(first.rid, SignInRequest::Answer::Approved, 1100)));
  EXPECT_FALSE(kept(book.answer_request(first.rid, SignInRequest::Answer::Refused, 1100)))
      << "answered already";
  // 1611 is just past the second request's end at 1610. The request was never answered, so its age
  // is the only reason for the refusal.
  EXPECT_FALSE(kept(book.answer_request(second.rid, SignInRequest::Answer::Approved, 1611))) << "too old";
  EXPECT_FALSE(kept(book.answer_request("no-such-request", SignInRequest::Answer::Approved, 1100)));
  // The later Refused did not replace the first answer. An answered request can still be read by
  // its rid but is no longer waiting, which leaves one.
  EXPECT_EQ(read_back(book.request(first.rid))->answer, SignInRequest::Answer::Approved);
  EXPECT_EQ(read_back(book.waiting_requests("kid000000001", 1100)).size(), 1u);
  EXPECT_TRUE(read_back(book.waiting_requests("kid000000001", 1611)).empty());

  // The unanswered second request lives until 1610 and is still waiting at 1300, so more requests
  // than the cap have been made and the book must hold the list to the cap.
  for (int i = 0; i < SqlAccountBook::MAX_REQUESTS_PER_ACCOUNT + 3; ++i)
    kept(book.new_request("kid000000001", "device-d", true, 1200 + i, 600));
  EXPECT_EQ(read_back(book.waiting_requests("kid000000001", 1300)).size(),
            static_cast<std::size_t>(SqlAccountBook::MAX_REQUESTS_PER_ACCOUNT));
}

TEST_P(SqlStoreTest, DevicesCodesAndDownloadsAreKept) {
  auto store = open_store();
  ASSERT_TRUE(store);
  AccountBook& book = store->accounts();
  kept(book.put_account(kid("kid000000001", "נועם")));
  kept(book.grant_device("kid000000001", "device-a"));
  kept(book.grant_device("kid000000001", "device-b"));
  // Granting a device again must not add a second entry: with device-b forgotten, exactly one is
  // left.
  kept(book.grant_device("kid000000001", "device-a"));
  kept(book.forget_device("kid000000001", "device-b"));
  ASSERT_EQ(read_back(book.devices("kid000000001")).size(), 1u);
  EXPECT_EQ(read_back(book.devices("kid000000001"))[0].dv, "device-a");
  EXPECT_FALSE(read_back(book.is_device_granted("kid000000001", "device-b")));

  // Expiry is compared with the time the caller passes, not with a clock the test would have to
  // wait for: a take at 0 is before this, while the code below that ends at 100 is refused at 101.
  const std::int64_t far = 4'000'000'000;
  const std::string code = kept(book.new_sign_in_code("kid000000001", far));
  EXPECT_EQ(code.size(), 12u);
  const std::string app_code = kept(book.new_app_code("kid000000001", far));
  EXPECT_EQ(app_code.size(), 32u);
  // The failed try must not use the code up, since it is still taken as a sign-in code after the
  // restart below.
  EXPECT_FALSE(kept(book.take_app_code(code, 0))) << "a sign-in code is not an app code";
  EXPECT_EQ(everything_stored(*store->database()).find(code), std::string::npos);

  store = open_store();
  ASSERT_TRUE(store);
  AccountBook& again = store->accounts();
  EXPECT_TRUE(read_back(again.is_device_granted("kid000000001", "device-a")));
  EXPECT_EQ(kept(again.take_sign_in_code(code, 0)), "kid000000001");
  EXPECT_FALSE(kept(again.take_sign_in_code(code, 0))) << "once only";
  EXPECT_EQ(kept(again.take_app_code(app_code, 0)), "kid000000001");

  const std::string expiring = kept(again.new_sign_in_code("kid000000001", 100));
  EXPECT_FALSE(kept(again.take_sign_in_code(expiring, 101)));
  const std::string replaced = kept(again.new_sign_in_code("kid000000001", far));
  const std::string newer = kept(again.new_sign_in_code("kid000000001", far));
  // Trying the replaced code must leave the newer one usable, as the next line checks.
  EXPECT_FALSE(kept(again.take_sign_in_code(replaced, 0))) << "a new ask replaces the code before";
  EXPECT_TRUE(kept(again.take_sign_in_code(newer, 0)));

  // 0 stands for no download noted yet; after that the latest note replaces the one before.
  EXPECT_EQ(read_back(again.last_download("kid000000001")), 0);
  kept(again.note_download("kid000000001", 1234));
  kept(again.note_download("kid000000001", 1240));
  EXPECT_EQ(read_back(again.last_download("kid000000001")), 1240);
}

TEST_P(SqlStoreTest, AWriteThatFailsIsAnErrorAndLeavesNoPartOfItsChange) {
  auto store = open_store();
  ASSERT_TRUE(store);
  AccountBook& book = store->accounts();
  const std::string gtok = "guest-token-0123456789abcdef0123456789abcdef0123";
  kept(book.put_guest("guest00001", gtok, 1000));
  kept(book.put_account(kid("kid000000001", "נועם")));
  const SignInRequest waiting = kept(book.new_request("kid000000001", "device-b", true, 1000, 600));
  // Without the tokens table every write that issues or moves a token fails part-way through.
  ASSERT_TRUE(store->database()->exec("DROP TABLE tokens"));

  // The result itself is tested here, without kept(): these writes have to come back as errors,
  // not as refusals.
  EXPECT_FALSE(book.issue_token("kid000000001", "device-a"));
  EXPECT_FALSE(book.open_from_guest(kid("guest00001", "דנה"), gtok, "device-a"));
  EXPECT_FALSE(read_back(book.account("guest00001"))) << "the account row went with the failed token";
  EXPECT_TRUE(read_back(book.check_guest("guest00001", gtok))) << "the guest stays as it was";
  EXPECT_TRUE(read_back(book.devices("guest00001")).empty());

  // The first two writes succeed and the third fails. Returning its error from the function is
  // what makes atomically undo the grant and the removal with it.
  auto changed = book.atomically([&]() -> qv::Result<void> {
    if (auto granted = book.grant_device("kid000000001", "device-b"); !granted) return granted;
    if (auto removed = book.remove_request(waiting.rid); !removed) return removed;
    auto tok = book.issue_token("kid000000001", "device-b");
    // The error is wrapped anew because issue_token's result holds a string, while this function
    // answers a Result<void>.
    if (!tok) return std::unexpected(tok.error());
    return {};
  });
  EXPECT_FALSE(changed);
  EXPECT_FALSE(read_back(book.is_device_granted("kid000000001", "device-b"))) << "rolled back with the token";
  EXPECT_TRUE(read_back(book.request(waiting.rid))) << "rolled back with the token";

  // The book goes on working after the failures: what does not touch tokens is kept.
  kept(book.grant_device("kid000000001", "device-c"));
  EXPECT_TRUE(read_back(book.is_device_granted("kid000000001", "device-c")));
}

// backend_name calls everything but SQLite "Postgresql", so a further backend here needs a name of
// its own there.
INSTANTIATE_TEST_SUITE_P(Backends, SqlStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgresql),
                         backend_name);

TEST(SqliteBackup, CopiesTheDatabaseWhileItIsOpen) {
  auto opened = db::open_sqlite(data_folder() / "live.db");
  ASSERT_TRUE(opened) << opened.error().message;
  // The first star opens the result and the second the pointer in it; `opened` keeps owning the
  // database, so it must outlive `live`.
  Database& live = **opened;
  ASSERT_TRUE(live.migrate(NOTES_V1));
  ASSERT_TRUE(live.exec("INSERT INTO notes (id, body) VALUES (1, 'in the copy')"));
  const auto copy_file = data_folder() / "copy.db";
  // Taken between the two inserts, so a copy with exactly the first row shows the state at the
  // time of the call and stays apart from later writes.
  ASSERT_TRUE(live.backup(copy_file));
  ASSERT_TRUE(live.exec("INSERT INTO notes (id, body) VALUES (2, 'after the copy')"));
  EXPECT_FALSE(std::filesystem::exists(copy_file.string() + ".part"));
  auto copy = db::open_sqlite(copy_file);
  ASSERT_TRUE(copy) << copy.error().message;
  auto rows = (*copy)->query("SELECT body FROM notes");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text(0), "in the copy");

  // The target's folder does not exist: backup must answer an error instead of creating it.
  EXPECT_FALSE(live.backup(data_folder() / "no-such-folder" / "copy.db"));
}

TEST(SqliteOpen, RefusesAFileThatIsNotADatabase) {
  // fopen creates no folders, and this test may be the first one to use the folder.
  std::filesystem::create_directories(data_folder());
  const auto file = data_folder() / "junk.db";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("this is not a database, it is a text file that is long enough to have a header\n", f);
    // Closed before the database is opened, as the text may sit in the stream's buffer until then.
    std::fclose(f);
  }
  // SQLite itself reads a file only when it is first used, so open_sqlite has to touch the content
  // to refuse it at this point.
  EXPECT_FALSE(db::open_sqlite(file));
  // An address of an unknown kind must be an error, not a quiet fall back to a SQLite file in the
  // folder given.
  EXPECT_FALSE(db::open_database("mysql://nobody@localhost/x", data_folder()));
}

}  // namespace
}  // namespace qavrin::server
