// The social rules between three accounts and a guest, with the hub's pushes caught, on each social book: in
// memory, SQLite in the test's folder (with and without the book's cache), and PostgreSQL on a throw-away
// server (skipped where it cannot start).
#include "server/social_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/io/random.h"
#include "engine/os/env.h"
#include "server/account_book.h"
#include "server/db/database.h"
#include "server/schema.h"
#include "server/sql_social_book.h"
#include "server/testing/test_database.h"

namespace qavrin::server {
namespace {

using qv::Json;

// Stands in for the hub: what the rules push is kept per player in the order sent, and the
// fixture's `online` set answers is_online. Tests empty `sent` when an older message could pass
// for a new one.
struct CaughtOutbox final : SocialOutbox {
  void push(const std::string& pid, const Json& msg) override {
    // A push to somebody offline is dropped. After a disconnect, last() for that player still
    // gives what came before it.
    if (online.contains(pid)) sent[pid].push_back(msg);
  }
  bool is_online(std::string_view pid) const override { return online.contains(std::string(pid)); }
  // The newest message of type `t` that `pid` got, or null.
  Json last(const std::string& pid, std::string_view t) const {
    // find() rather than operator[], which would add an entry for a player who got nothing and
    // cannot be used in a const method.
    auto it = sent.find(pid);
    if (it == sent.end()) return nullptr;
    // Searched from the newest back. A check through last() shows a change only if an older
    // message of the same type would have failed it.
    for (auto m = it->second.rbegin(); m != it->second.rend(); ++m) {
      if ((*m)["t"] == t) return *m;
    }
    return nullptr;
  }
  std::set<std::string> online;
  std::map<std::string, std::vector<Json>> sent;
};

const std::string A = "aaaaaaaaaa";
const std::string B = "bbbbbbbbbb";
const std::string C = "cccccccccc";
// SetUp connects this id like the others but puts no account for it, and that alone makes it a
// guest to the rules.
const std::string GUEST = "gggggggggg";

// Sqlite and SqliteCached use the same database backend and differ in the Caching flag that
// reopen() hands the book.
enum class Book { Memory, Sqlite, SqliteCached, Postgresql };

// GoogleTest puts this after the test's name, so each must be unique and made of letters, digits
// or underscores.
std::string book_name(const ::testing::TestParamInfo<Book>& info) {
  switch (info.param) {
    case Book::Memory:
      return "Memory";
    case Book::Sqlite:
      return "Sqlite";
    case Book::SqliteCached:
      return "SqliteCached";
    case Book::Postgresql:
      return "Postgresql";
  }
  // The switch names every book and has no default, so a compiler can warn when a new one is left
  // out; this return is for the path after it.
  return "";
}

// Runs each test body once per book. Messages go straight into SocialRules and the answers are
// read from the caught outbox, so when send() returns its pushes can be checked at once.
class SocialRulesTest : public ::testing::TestWithParam<Book> {
 protected:
  // Taken down from the top: the rules refer to the book and the book to the database, and the
  // folder goes once the database in it is closed. GoogleTest calls this after a skipped SetUp
  // too, when the pointers may still be null; resetting those does nothing.
  void TearDown() override {
    _rules.reset();
    _book.reset();
    _db.reset();
    // The folder has a name just for the two SQLite books.
    if (!_folder.empty()) std::filesystem::remove_all(_folder);
  }
  void SetUp() override {
    if (GetParam() == Book::Memory) {
      _book = std::make_unique<MemorySocialBook>();
    } else {
      if (GetParam() != Book::Postgresql)
        _folder = std::filesystem::temp_directory_path() / ("qavrin_social_book_" + qv::io::random_id(8));
      _database.choose(GetParam() == Book::Postgresql ? db::Backend::Postgresql : db::Backend::Sqlite,
                       _folder / "qavrin.db");
      // A skip or a fatal failure inside a helper ends that helper alone, so SetUp has to ask
      // before it goes on without a database.
      if (IsSkipped() || HasFatalFailure()) return;
      reopen();
      if (HasFatalFailure()) return;
    }
    // For the SQL books reopen() has made the book but no rules yet, as nobody is online at this
    // point; all four books get their rules here.
    _rules = std::make_unique<SocialRules>(*_book, accounts, out);
    // The tests search by these names, so they must differ: ask() expects exactly one match.
    for (const auto& [pid, name] : {std::pair{A, "אלה"}, std::pair{B, "בני"}, std::pair{C, "גיל"}}) {
      KidAccount account;
      account.pid = pid;
      account.name = name;
      ASSERT_TRUE(accounts.put_account(account));
    }
    // The rules read the test's clock through the fixture, so adding to `now` lets minutes pass
    // without waiting.
    rules().now_s = [this] { return now; };
    for (const std::string& pid : {A, B, C, GUEST})
      connect(pid);
  }
  // The database opened anew, as by a restarted server, with a new book and new rules on it.
  void reopen() {
    // Everything is let go before the database is opened again, so the new book cannot find
    // anything but what was stored.
    _rules.reset();
    _book.reset();
    _db.reset();
    auto opened = _database.open();
    ASSERT_TRUE(opened) << opened.error().message;
    _db = std::move(*opened);
    // Runs on every opening, so a second reopen() migrates a database that already holds data, and
    // that data must come through it.
    auto migrated = _db->migrate(schema());
    ASSERT_TRUE(migrated) << migrated.error().message;
    _book = std::make_unique<SqlSocialBook>(
        *_db, GetParam() == Book::SqliteCached ? SqlSocialBook::Caching::On : SqlSocialBook::Caching::Off);
    // Nobody is online during SetUp, which makes the rules itself. Later the outbox still holds
    // who is online, so the new rules see the same players there without joined() being called
    // again.
    if (!out.online.empty()) {
      _rules = std::make_unique<SocialRules>(*_book, accounts, out);
      rules().now_s = [this] { return now; };
    }
  }
  void connect(const std::string& pid) {
    // Online first: pushes that joined() makes to this player would otherwise be dropped by the
    // outbox.
    out.online.insert(pid);
    rules().joined(pid);
  }
  void disconnect(const std::string& pid) {
    // Offline first, so is_online already says no while left() tells the others.
    out.online.erase(pid);
    rules().left(pid);
  }
  void send(const std::string& pid, Json m) { rules().handle(pid, m); }
  // The member record of `other` in the roster `pid` was last sent, or null.
  Json member(const std::string& pid, const std::string& other) const {
    // A copy that may be changed: if no roster came, operator[] on the null gives an empty
    // "members", the loop does nothing and the answer is null.
    Json roster = out.last(pid, "roster");
    for (const Json& m : roster["members"]) {
      if (m["id"] == other) return m;
    }
    return nullptr;
  }
  std::string error_of(const std::string& pid) const {
    // The newest error, however old. A test that expects a second error, or none after one, clears
    // `out.sent` first.
    Json err = out.last(pid, "err");
    return err.is_null() ? "" : err["c"].get<std::string>();
  }
  // `from` finds `to` by its name and asks with `phrase`.
  void ask(const std::string& from, const std::string& to_name, int phrase) {
    // A request names the reference from a search answer, not an id, so each ask() spends one of
    // the sender's searches for the minute.
    send(from, {{"t", "fnr"}, {"q", to_name}});
    Json found = out.last(from, "fnf")["res"];
    // Fails as well when no answer came, since a null has size 0. It ends this helper only; the
    // test that called it runs on.
    ASSERT_EQ(found.size(), 1u) << to_name;
    send(from, {{"t", "fnq"}, {"r", found[0]["r"]}, {"s", phrase}});
  }
  void befriend(const std::string& a, const std::string& b, const std::string& b_name) {
    ask(a, b_name, 0);
    send(b, {{"t", "fra"}, {"id", a}});
    // Checked in the asker's roster, which shows that the accept was pushed to the side that did
    // not send it.
    ASSERT_EQ(member(a, b)["friend"], true);
  }
  std::string make_group(const std::string& admin, int kind) {
    send(admin, {{"t", "gcreate"}, {"kind", kind}, {"emoji", nullptr}});
    // A refused group has no "gok"; reading a string from the null then throws and ends the test.
    return out.last(admin, "gok")["code"].get<std::string>();
  }
  // Null both when the player's last roster lacks the group and when no roster came.
  Json group_of(const std::string& pid, const std::string& code) const {
    Json roster = out.last(pid, "roster");
    for (const Json& g : roster["groups"]) {
      if (g["code"] == code) return g;
    }
    return nullptr;
  }

  SocialBook& book() { return *_book; }
  SocialRules& rules() { return *_rules; }

  // Seconds, from a fixed start, so no result depends on the day the tests run.
  std::int64_t now = 1'800'000'000;
  // Accounts stay in memory whichever book is tested, so they are still there after reopen().
  MemoryAccountBook accounts;
  CaughtOutbox out;
  std::filesystem::path _folder;
  testing::TestDatabase _database;
  // Members are destroyed in reverse order, so the rules go before the book and the book before
  // the database even without TearDown.
  std::unique_ptr<db::Database> _db;
  std::unique_ptr<SocialBook> _book;
  std::unique_ptr<SocialRules> _rules;
};

TEST_P(SocialRulesTest, AFriendRequestByWholeNameReachesTheOtherWithItsPhraseAndAnAcceptMakesFriends) {
  // Two of the three letters of B's name.
  send(A, {{"t", "fnr"}, {"q", "בנ"}});
  EXPECT_TRUE(out.last(A, "fnf")["res"].empty()) << "part of a name finds nothing";
  ask(A, "בני", 3);
  EXPECT_FALSE(out.last(A, "fcsent").is_null());
  // "fr" is 1 for the one who asked, 2 for the one who was asked and 0 once they are friends; "fi"
  // carries the index of the phrase sent with the request.
  EXPECT_EQ(member(A, B)["fr"], 1);
  EXPECT_EQ(member(B, A)["fr"], 2);
  EXPECT_EQ(member(B, A)["fi"], 3);
  EXPECT_EQ(out.last(B, "fni")["nm"][A], "אלה") << "the asked one learns the asker's name";

  send(B, {{"t", "fra"}, {"id", A}});
  for (const auto& [me, other] : {std::pair{A, B}, std::pair{B, A}}) {
    EXPECT_EQ(member(me, other)["friend"], true);
    EXPECT_EQ(member(me, other)["fr"], 0);
    EXPECT_EQ(member(me, other)["on"], true);
  }
  disconnect(B);
  EXPECT_EQ(member(A, B)["on"], false) << "a friend who leaves is shown offline at once";
}

TEST_P(SocialRulesTest, AFriendCodeFindsItsOwnerAndARequestBackMakesFriendsAtOnce) {
  send(B, {{"t", "fcg"}});
  const std::string code = out.last(B, "fcode")["code"];
  ASSERT_EQ(code.size(), SocialRules::FRIEND_CODE_DIGITS);
  send(B, {{"t", "fcg"}});
  EXPECT_EQ(out.last(B, "fcode")["code"], code) << "a player keeps its code";

  // The same search field takes a name or a code, here with blanks around it.
  send(A, {{"t", "fnr"}, {"q", " " + code + " "}});
  Json res = out.last(A, "fnf")["res"];
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["nm"], "בני");
  EXPECT_FALSE(res[0].contains("id")) << "a search gives a reference, never the id";
  send(A, {{"t", "fnq"}, {"r", res[0]["r"]}, {"s", 1}});
  // B sends a request of its own instead of accepting A's; two requests that cross count as an
  // accept.
  ask(B, "אלה", 2);
  EXPECT_EQ(member(A, B)["friend"], true);
  EXPECT_EQ(member(B, A)["friend"], true);

  // C sends the reference that A's search got. It must lead nowhere, or references could be passed
  // around like ids.
  send(C, {{"t", "fnq"}, {"r", res[0]["r"]}, {"s", 1}});
  EXPECT_TRUE(member(B, C).is_null()) << "a reference is only its searcher's";
}

TEST_P(SocialRulesTest, ADeclinedRequestLeavesTheAskerANoticeUntilDismissed) {
  ask(A, "בני", 0);
  send(B, {{"t", "frd"}, {"id", A}});
  EXPECT_TRUE(member(A, B).is_null());
  // The request is gone from the roster, but the notice keeps the name and an id of its own entry,
  // which is what dismisses it.
  Json rj = out.last(A, "fni")["rj"];
  ASSERT_EQ(rj.size(), 1u);
  EXPECT_EQ(rj[0]["nm"], "בני");
  send(A, {{"t", "fnd"}, {"id", rj[0]["id"]}});
  EXPECT_TRUE(out.last(A, "fni")["rj"].empty());
}

TEST_P(SocialRulesTest, ABlockEndsTheFriendshipHidesTheBlockerAndAnUnblockLiftsOnlyTheBlock) {
  befriend(A, B, "בני");
  send(A, {{"t", "blk"}, {"id", B}});
  // The blocker keeps a record of the blocked, marked "blk", or there would be nothing to unblock.
  // The other side keeps none.
  EXPECT_EQ(member(A, B)["blk"], true);
  EXPECT_EQ(member(A, B)["friend"], false);
  // B's earlier roster had A as a friend, so null here also shows that B was sent a new one.
  EXPECT_TRUE(member(B, A).is_null()) << "the blocked no longer sees the blocker";
  send(B, {{"t", "fnr"}, {"q", "אלה"}});
  EXPECT_TRUE(out.last(B, "fnf")["res"].empty());

  send(A, {{"t", "ublk"}, {"id", B}});
  EXPECT_TRUE(member(A, B).is_null()) << "no friendship comes back";
}

TEST_P(SocialRulesTest, AReportIsKeptWithItsReasonIndexBlocksThePairAndIsAnswered) {
  befriend(A, C, "גיל");
  send(A, {{"t", "rpt"}, {"id", C}, {"r", 4}});
  // Read from the book, as the reported player is not sent the report.
  ASSERT_EQ(book().reports_on(C).size(), 1u);
  EXPECT_EQ(book().reports_on(C)[0].reason, 4);
  EXPECT_EQ(member(A, C)["blk"], true);
  EXPECT_EQ(out.sent[A].back()["t"], "rptok") << "the roster first, then the answer";
}

TEST_P(SocialRulesTest, OnlyIndexesWithinTheirListsTravel) {
  // One index below the list and two beyond it. Phrases 0 to 3 pass in other tests, so it is the
  // index that is refused and not the request.
  const Json bad[] = {-1, 8, 1000};
  for (const Json& phrase : bad) {
    send(A, {{"t", "fnr"}, {"q", "בני"}});
    send(A, {{"t", "fnq"}, {"r", out.last(A, "fnf")["res"][0]["r"]}, {"s", phrase}});
    EXPECT_TRUE(member(B, A).is_null()) << phrase;
  }
  // Reasons have a shorter range than phrases: 6 is refused here, though the server test sends 6
  // as a phrase.
  for (const Json& reason : {Json(-1), Json(6)}) {
    send(A, {{"t", "rpt"}, {"id", C}, {"r", reason}});
    EXPECT_TRUE(book().reports_on(C).empty()) << reason;
  }
}

TEST_P(SocialRulesTest, AGuestHasNoSocialWorld) {
  const struct {
    Json msg;
    const char* error;
  } cases[] = {
      {{{"t", "fnr"}, {"q", "בני"}}, "forbidden"},
      {{{"t", "fnq"}, {"r", "x"}, {"s", 1}}, "forbidden"},
      {{{"t", "gcreate"}, {"kind", 1}}, "forbidden"},
      {{{"t", "gfs"}, {"q", "abcde"}}, "forbidden"},
      {{{"t", "cnv"}, {"id", A}}, "forbidden"},
      {{{"t", "ofs"}, {"o", Json::object()}, {"base", 0}}, "need_pass"},
  };
  for (const auto& c : cases) {
    // Five of the six cases expect the same error, so one left from the case before would hide a
    // missing answer.
    out.sent.clear();
    send(GUEST, c.msg);
    EXPECT_EQ(error_of(GUEST), c.error) << c.msg.dump();
  }
  // Asking for the wallet is not refused to a guest; it shows a balance of 0.
  send(GUEST, {{"t", "walq"}});
  EXPECT_EQ(out.last(GUEST, "wal")["bal"], 0);
}

TEST_P(SocialRulesTest, AGroupIsFoundByItsJoinCodeAndJoinedByTheAdminsApproval) {
  const std::string code = make_group(A, 3);
  Json made = group_of(A, code);
  ASSERT_FALSE(made.is_null());
  EXPECT_EQ(made["kind"], 3);
  // A group has two codes: "code" names it in messages between those who know it, "jcode" is what
  // others search for.
  const std::string jcode = made["jcode"];
  EXPECT_EQ(jcode.size(), 5u);
  // No character outside the sixteen letters a to p.
  EXPECT_EQ(jcode.find_first_not_of("abcdefghijklmnop"), std::string::npos);

  send(C, {{"t", "gfs"}, {"q", jcode}});
  Json res = out.last(C, "gfr")["res"];
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0]["kind"], 3);
  EXPECT_FALSE(res[0].contains("code")) << "only the kind is shown of a found group";
  send(C, {{"t", "gfq"}, {"r", res[0]["r"]}, {"s", 5}});
  EXPECT_EQ(out.last(C, "gok")["op"], "request");
  // The request waits with the admin: C is listed in "pending" and its phrase, 5, under C's id in
  // "pi".
  EXPECT_EQ(group_of(A, code)["pending"], Json::array({C}));
  EXPECT_EQ(group_of(A, code)["pi"][C], 5);

  // B knows the code and the asker's id, so what fails is B's right to answer.
  send(B, {{"t", "gja"}, {"code", code}, {"id", C}});
  EXPECT_EQ(error_of(B), "forbidden") << "only the admin answers";
  send(A, {{"t", "gja"}, {"code", code}, {"id", C}});
  EXPECT_EQ(group_of(C, code)["members"], Json::array({A, C}));
  EXPECT_TRUE(group_of(C, code)["pending"].empty());
  // A and C are not friends. C has a record of A because of the group, and "gs" lists the groups
  // they share.
  EXPECT_EQ(member(C, A)["gs"], Json::array({code}));

  // C is the one member left and becomes admin; when C leaves too, nobody is left to take over.
  send(A, {{"t", "gleave"}, {"code", code}});
  EXPECT_EQ(group_of(C, code)["admin"], C) << "the admin who leaves hands the group on";
  send(C, {{"t", "gleave"}, {"code", code}});
  EXPECT_FALSE(book().group(code)) << "a group left empty is gone";
}

TEST_P(SocialRulesTest, AGroupInvitationGoesOnlyToAFriendAndAddsOnAccept) {
  befriend(A, B, "בני");
  const std::string code = make_group(A, 1);
  // Each row breaks a rule. In the last, C is neither a member nor a friend of B, and "forbidden"
  // rather than "not_friends" shows that the right to invite is checked first.
  const struct {
    std::string from, code, to;
    const char* error;
  } refused[] = {
      {A, "nosuchgroup", B, "no_group"},
      {A, code, C, "not_friends"},
      {C, code, B, "forbidden"},
  };
  for (const auto& r : refused) {
    out.sent.clear();
    send(r.from, {{"t", "gin"}, {"code", r.code}, {"id", r.to}});
    EXPECT_EQ(error_of(r.from), r.error) << r.code << " " << r.to;
  }
  send(A, {{"t", "gin"}, {"code", code}, {"id", B}});
  // The inviter gets "gis" naming the invited; the invited gets "gii" naming the inviter, with the
  // group's kind in "k".
  EXPECT_EQ(out.last(A, "gis")["id"], B);
  Json gii = out.last(B, "gii");
  EXPECT_EQ(gii["code"], code);
  EXPECT_EQ(gii["id"], A);
  EXPECT_EQ(gii["k"], 1);
  send(B, {{"t", "gia"}, {"code", code}, {"id", A}, {"ok", true}});
  EXPECT_EQ(group_of(B, code)["members"], Json::array({A, B}));
  EXPECT_EQ(out.last(A, "gir")["ok"], true);

  // B is a member by now, yet not the admin. The book is asked, since B's last roster would list
  // the group either way if nothing were pushed.
  send(B, {{"t", "gdelete"}, {"code", code}});
  EXPECT_TRUE(book().group(code)) << "only the admin deletes";
  send(A, {{"t", "gdelete"}, {"code", code}});
  EXPECT_TRUE(group_of(B, code).is_null());
}

TEST_P(SocialRulesTest, AClanIsLedByItsFirstInviterAndEndsWhenOneIsLeft) {
  befriend(A, B, "בני");
  befriend(A, C, "גיל");
  send(A, {{"t", "cnv"}, {"id", B}});
  EXPECT_EQ(out.last(A, "cns")["inv"], Json::array({B}));
  EXPECT_EQ(out.last(B, "cni")["id"], A);
  send(B, {{"t", "cna"}, {"id", A}, {"ok", true}});
  for (const std::string& pid : {A, B}) {
    EXPECT_EQ(out.last(pid, "cns")["lead"], A);
    EXPECT_EQ(out.last(pid, "cns")["ms"], Json::array({A, B}));
  }
  // B and C are not friends either, so "forbidden" shows that leading the clan is checked before
  // friendship.
  send(B, {{"t", "cnv"}, {"id", C}});
  EXPECT_EQ(error_of(B), "forbidden") << "the leader alone invites";

  disconnect(C);
  send(A, {{"t", "cnv"}, {"id", C}});
  EXPECT_EQ(error_of(A), "offline");
  connect(C);
  // A is a friend and online, but already in a clan.
  send(C, {{"t", "cnv"}, {"id", A}});
  EXPECT_EQ(error_of(C), "party_busy");
  // B is in the clan too, but the answer is "not_friends": friendship is checked before whether
  // the other is busy.
  send(C, {{"t", "cnv"}, {"id", B}});
  EXPECT_EQ(error_of(C), "not_friends");

  send(A, {{"t", "cnl"}});
  EXPECT_EQ(out.last(A, "cns")["lead"], "");
  EXPECT_EQ(out.last(B, "cns")["lead"], "") << "a clan of one is no clan";
}

TEST_P(SocialRulesTest, AClanInvitationRunsOutAfterItsTime) {
  befriend(A, B, "בני");
  send(A, {{"t", "cnv"}, {"id", B}});
  // Exactly at the limit the invitation is already over; it holds only while less than
  // CLAN_INVITE_S has passed.
  now += SocialRules::CLAN_INVITE_S;
  send(B, {{"t", "cna"}, {"id", A}, {"ok", true}});
  // Asked from the rules directly, so the check does not depend on a late answer causing a push.
  EXPECT_EQ(rules().clan_record(B)["lead"], "");
}

TEST_P(SocialRulesTest, SearchesAreLimitedPerMinute) {
  // Exactly the number allowed, all within one second of the test's clock, so none may be refused.
  for (int i = 0; i < SocialRules::SEARCHES_PER_MINUTE; ++i)
    send(A, {{"t", "fnr"}, {"q", "nobody"}});
  EXPECT_EQ(error_of(A), "");
  disconnect(A);
  connect(A);
  // A group search, refused after friend searches alone: both kinds count towards one limit.
  send(A, {{"t", "gfs"}, {"q", "abcde"}});
  EXPECT_EQ(error_of(A), "rate") << "joining anew does not open the window again";
  now += 60;
  // Without this the "rate" from before would still be the newest error.
  out.sent.clear();
  send(A, {{"t", "fnr"}, {"q", "nobody"}});
  EXPECT_EQ(error_of(A), "");
}

TEST_P(SocialRulesTest, TheOutfitLookAndPrivateNamesAreKeptWithRevisions) {
  const Json outfit = {{"v", 1}, {"wd", {{"worn", {{"top", "sweater"}}}}}, {"skin", 5}};
  // "base" is the revision the sender last knew, 0 when nothing is stored. Each store raises it by
  // one, so the second send is based on 1 and gives 2.
  send(A, {{"t", "ofs"}, {"o", outfit}, {"base", 0}});
  EXPECT_EQ(out.last(A, "ofs")["rev"], 1);
  send(A, {{"t", "ofs"}, {"o", outfit}, {"base", 1}});
  EXPECT_EQ(out.last(A, "ofs")["rev"], 2);
  send(A, {{"t", "look"}, {"hs", "ponytail"}});
  // This message has no "hs", and the hairstyle sent before it must stay: a look changes just the
  // parts it names.
  send(A, {{"t", "look"}, {"human", {{"hairC", 4}, {"skin", 5}}}});
  // The text alone is LOOK_BYTES long, so with its key and braces the record is over the limit.
  send(A, {{"t", "look"}, {"human", {{"x", std::string(SocialRules::LOOK_BYTES, 'x')}}}});
  Json me = rules().me_record(A);
  EXPECT_EQ(me["of"]["rev"], 2);
  EXPECT_EQ(me["of"]["o"], outfit);
  EXPECT_EQ(me["hs"], "ponytail");
  EXPECT_EQ(me["prof"]["human"]["hairC"], 4) << "an oversized record is not kept";

  send(A, {{"t", "fnp"}, {"k", "f"}, {"id", B}, {"name", "  אחד שתיים שלוש ארבע  "}, {"pin", true}});
  Json info = out.last(A, "fni");
  // 3 + 1 + 5 + 1 + 4 = 14 characters, blanks included, so the fourth word is cut. In UTF-8 they
  // take 26 bytes, so the limit counts letters, not bytes.
  EXPECT_EQ(info["pn"]["f"][B], "אחד שתיים שלוש") << "trimmed, at most 14 letters";
  EXPECT_EQ(info["pins"]["f"], Json::array({B}));
  // An empty name takes the entry away instead of storing an empty one.
  send(A, {{"t", "fnp"}, {"k", "f"}, {"id", B}, {"name", ""}, {"pin", false}});
  EXPECT_FALSE(out.last(A, "fni")["pn"]["f"].contains(B));
  EXPECT_TRUE(out.last(A, "fni")["pins"]["f"].empty());
}

// The same, on the books that outlive their process.
class SocialBookPersistence : public SocialRulesTest {};

TEST_P(SocialBookPersistence, TheWorldOutlivesAReopenedDatabase) {
  befriend(A, B, "בני");
  befriend(A, C, "גיל");
  const std::string code = make_group(A, 4);
  send(A, {{"t", "gin"}, {"code", code}, {"id", B}});
  send(B, {{"t", "gia"}, {"code", code}, {"id", A}, {"ok", true}});
  send(A, {{"t", "cnv"}, {"id", C}});
  send(C, {{"t", "cna"}, {"id", A}, {"ok", true}});
  // The block comes after the clan was made, so whatever it does to C's clan must be stored as
  // well.
  send(A, {{"t", "blk"}, {"id", C}});
  send(B, {{"t", "ofs"}, {"o", {{"v", 1}}}, {"base", 0}});
  send(B, {{"t", "fnp"}, {"k", "g"}, {"id", code}, {"name", "הכיתה"}, {"pin", true}});
  // Computed by the rules rather than read from the outbox, which reopen() leaves as it was and
  // which would compare equal whatever the database held.
  Json roster_a = rules().roster(A);
  Json roster_b = rules().roster(B);
  Json clan_c = rules().clan_record(C);
  Json info_b = rules().friends_info(B);
  Json me_b = rules().me_record(B);

  reopen();
  EXPECT_EQ(rules().roster(A), roster_a);
  EXPECT_EQ(rules().roster(B), roster_b);
  EXPECT_EQ(rules().clan_record(C), clan_c);
  EXPECT_EQ(rules().friends_info(B), info_b);
  EXPECT_EQ(rules().me_record(B), me_b);
}

TEST_P(SocialRulesTest, AChangeThatFailsMidwayKeepsNothing) {
  EXPECT_THROW(book().atomically([&] {
    // The tie is put before the throw, so an empty list means it was taken back. With the caching
    // book this covers its cache too.
    book().put_tie({A, B, TieKind::Friend});
    throw SocialBookError("the disk is full");
  }),
               SocialBookError);
  EXPECT_TRUE(book().ties_of(A).empty());
}

INSTANTIATE_TEST_SUITE_P(Books, SocialRulesTest,
                         ::testing::Values(Book::Memory, Book::Sqlite, Book::SqliteCached, Book::Postgresql),
                         book_name);
// The memory book is left out: it has no database to open again.
INSTANTIATE_TEST_SUITE_P(Books, SocialBookPersistence,
                         ::testing::Values(Book::Sqlite, Book::SqliteCached, Book::Postgresql), book_name);

}  // namespace
}  // namespace qavrin::server
