// The app server's account rules, through the app's own routes on a real server process: accounts opened from
// guest identities, unique names with suggestions, sign-ins that wait for the parents, the lock after wrong
// passwords, one-time codes, and records that outlive a restart. The parents' answers are given through the
// account book on the server's own database file, as the parents' pages give them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/io/json_util.h"
#include "engine/os/env.h"
#include "server/db/database.h"
#include "server/sql_store.h"
#include "server/testing/app_client.h"
#include "server/testing/child_process.h"
#include "server/testing/postgres_process.h"
#include "server/testing/server_process.h"

namespace qavrin::server {
namespace {

using qv::Json;
using testing::AppClient;
using testing::Identity;
using testing::ServerProcess;

// The server gets this folder through --data and parents_side opens qavrin.db inside it, so both
// must build the path here. A second start in one test finds the first one's records for the same
// reason. The backup test counts exactly one account, so it needs a folder that starts empty.
std::filesystem::path data_folder() {
  return std::filesystem::path(qv::os::env("XDG_DATA_HOME").value_or("/tmp")) / "qavrin-server";
}

std::string text(const Json& reply, const char* key) {
  return qv::io::to_text(qv::io::get_path(reply, key));
}
// Compares with the JSON boolean true, so a reply counts as good only when "ok" is that boolean
// and not merely present.
bool is_ok(const Json& reply) {
  return qv::io::get_path(reply, "ok") == Json(true);
}
std::string error_of(const Json& reply) {
  return text(reply, "error");
}

// By default the minimum guest age is 0, so a guest made a moment ago can open an account at once;
// a caller that passes an empty list gets the server's own minimum instead. A failed start is
// recorded here and gives null, so each caller asserts the pointer before using it.
std::unique_ptr<ServerProcess> start_app_server(std::vector<std::string> extra = {"--guest-min-age=0"}) {
  extra.push_back("--data=" + data_folder().string());
  auto server = ServerProcess::start({}, std::move(extra), ServerProcess::Mode::App);
  EXPECT_TRUE(server) << server.error().message;
  return server ? std::move(*server) : nullptr;
}

// The server's database, opened beside the running server, as the parents' pages use it.
std::unique_ptr<SqlStore> parents_side() {
  // A second connection to the file the running server has open. What is written through it, a
  // parent's answer as well as a trigger or a renamed table, is in the database itself and so
  // takes effect for the server's connection too.
  auto db = db::open_sqlite(data_folder() / "qavrin.db");
  EXPECT_TRUE(db) << db.error().message;
  if (!db) return nullptr;
  auto store = SqlStore::open(std::move(*db));
  EXPECT_TRUE(store) << store.error().message;
  return store ? std::move(*store) : nullptr;
}

// Opens an account from a fresh guest identity: the account's id and the guest's token, now the account's.
Identity open_account(const AppClient& app, const std::string& name, const std::string& pw,
                      const std::string& dv) {
  // The checks here are EXPECT because ASSERT returns without a value and works only in void
  // functions. A guest that could not be made gives an empty identity, and the test goes on with
  // it.
  auto guest = app.make_guest();
  EXPECT_TRUE(guest);
  if (!guest) return {};
  const Json reply = app.post(
      "/api/kid/open", {{"pid", guest->id}, {"tok", guest->tok}, {"name", name}, {"pw", pw}, {"dv", dv}});
  EXPECT_TRUE(is_ok(reply)) << reply.dump();
  // Opening issues no new token: the account keeps the guest's id and token, so the guest's
  // identity is returned as the account's. The device dv is granted by the opening as well, which
  // is why later sign-ins from it need no approval.
  return *guest;
}

// rem is stored with the waiting request when the parents must be asked, and it decides whether
// their approval also grants the device for later sign-ins.
Json login(const AppClient& app, const std::string& name, const std::string& pw, const std::string& dv,
           bool rem = true) {
  return app.post("/api/kid/login", {{"name", name}, {"pw", pw}, {"dv", dv}, {"rem", rem}});
}

// asked is the "approve" reply of a login, whose rid and ck together name the waiting request. The
// poll route does not read the "rem" sent here: what counts is the value stored at the login.
Json poll(const AppClient& app, const Json& asked) {
  return app.post("/api/kid/login/poll",
                  {{"rid", text(asked, "rid")}, {"ck", text(asked, "ck")}, {"rem", true}});
}

// Tells the two refusals apart: "not_found" for an id without an account, "auth" for an account
// whose token does not match.
Json account_check(const AppClient& app, const std::string& pid, const std::string& tok) {
  return app.post("/api/kid/acct", {{"pid", pid}, {"tok", tok}});
}

// Every row of every table of the account records, one line each in a stable order: what a comparison of
// "before" and "after" needs.
std::string every_row(db::Database& db) {
  // Table names come from SQLite's own catalogue, so a table added to the schema later is compared
  // without a change here. SQLite's internal tables are left out.
  auto tables = db.query(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  EXPECT_TRUE(tables);
  std::vector<std::string> lines;
  for (const db::Row& table : tables.value_or(db::Rows{})) {
    auto rows = db.query("SELECT * FROM " + table.text(0));
    EXPECT_TRUE(rows);
    for (const db::Row& row : rows.value_or(db::Rows{})) {
      // Each line begins with its table's name, so equal rows in two tables stay distinct and a
      // row that moved between tables shows as a change.
      std::string line = table.text(0);
      for (std::size_t i = 0; i < row.values.size(); ++i)
        line += "|" + row.text(i);
      lines.push_back(std::move(line));
    }
  }
  // SELECT without ORDER BY promises no order, so the lines are sorted before they are joined;
  // otherwise two equal states could compare as different.
  std::ranges::sort(lines);
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  return all;
}

// Makes every write to the tables `only` (all of them when empty) fail as a full disk does, or, with `on`
// false, lets them through again.
void refuse_writes(db::Database& db, std::vector<std::string> only, bool on) {
  // An empty list is filled with every table but SQLite's own and schema_migrations. The caller
  // must pass the same list to switch the refusal off, because the trigger names are built from
  // it.
  if (only.empty()) {
    auto tables = db.query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> "
        "'schema_migrations'");
    ASSERT_TRUE(tables);
    for (const db::Row& table : *tables)
      only.push_back(table.text(0));
  }
  // Three triggers per table: "tokens" gets full_tokens_INSERT, full_tokens_UPDATE and
  // full_tokens_DELETE. Calls must come in pairs, since creating a trigger that exists or dropping
  // one that does not is an error in SQLite.
  for (const std::string& table : only) {
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      const std::string trigger = "full_" + table + "_" + op;
      // RAISE(ABORT) undoes only the failing statement and leaves an open transaction with its
      // earlier writes. The server has to roll those back itself, which is what the comparisons of
      // rows put to the test. The triggers fire per row, so a DELETE or UPDATE that matches no row
      // still passes.
      const std::string sql = on ? "CREATE TRIGGER " + trigger + " BEFORE " + op + " ON " + table +
                                       " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
                                 : "DROP TRIGGER " + trigger;
      ASSERT_TRUE(db.exec(sql)) << sql;
    }
  }
}

// Hides the table from the server's reads, as a lost database does, or, with `hidden` false, brings it back.
void hide_table(db::Database& db, const std::string& table, bool hidden) {
  // Renaming keeps the rows, so the table comes back as it was, while a query by the old name
  // fails with an error instead of finding nothing. That difference is the point: an empty result
  // would lead to an ordinary refusal such as "not_found".
  const std::string away = table + "_away";
  const std::string sql =
      hidden ? "ALTER TABLE " + table + " RENAME TO " + away : "ALTER TABLE " + away + " RENAME TO " + table;
  ASSERT_TRUE(db.exec(sql)) << sql;
}

// The hub's messages on `hub` until it ends (or none come for a while).
std::vector<Json> until_closed(testing::HubSocket& hub) {
  // The loop also ends when five seconds pass without a message, so an ended loop alone does not
  // prove that the hub closed the socket; the caller checks the close code for that.
  std::vector<Json> got;
  while (auto m = hub.receive(std::chrono::seconds(5)))
    got.push_back(std::move(*m));
  return got;
}

TEST(AccountRules, AGuestOpensAnAccountWithAFreeNameAndAGoodPassword) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  auto first = app.make_guest();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tok.size(), 48u);
  EXPECT_TRUE(is_ok(app.post("/api/kid/name/check", {{"name", "דנה"}, {"pid", first->id}})));

  // Each case has one fault and is otherwise a good opening, so the error word shows which check
  // refused it. The server looks at the guest first, then the name, then the password. The single
  // letter takes two bytes in UTF-8 but counts as one character, below the minimum of two.
  struct Case {
    const char* what;
    std::string name;
    std::string pw;
    const char* error;
  } refused[] = {
      {"one digit four times", "דנה", "1111", "bad"},
      {"three digits", "דנה", "123", "bad"},
      {"not digits", "דנה", "12a4", "bad"},
      {"a name in Latin letters", "dana", "4826", "name_bad"},
      {"a name of one letter", "ד", "4826", "name_bad"},
  };
  for (const Case& c : refused) {
    const Json reply = app.post(
        "/api/kid/open",
        {{"pid", first->id}, {"tok", first->tok}, {"name", c.name}, {"pw", c.pw}, {"dv", "device-a"}});
    EXPECT_EQ(error_of(reply), c.error) << c.what;
  }
  // Name and password are good here, so only the altered token can cause the refusal.
  const Json wrong_token =
      app.post("/api/kid/open",
               {{"pid", first->id}, {"tok", "x" + first->tok}, {"name", "דנה"}, {"pw", "4826"}, {"dv", "d"}});
  EXPECT_EQ(error_of(wrong_token), "auth");

  // The same guest is used again after all the refusals, which shows that none of them used it up.
  // The spaces around the name are trimmed before it is checked and stored, so the reply carries
  // the bare name.
  const Json opened = app.post(
      "/api/kid/open",
      {{"pid", first->id}, {"tok", first->tok}, {"name", " דנה "}, {"pw", "4826"}, {"dv", "device-a"}});
  ASSERT_TRUE(is_ok(opened)) << opened.dump();
  EXPECT_EQ(text(opened, "name"), "דנה");
  const Json checked = account_check(app, first->id, first->tok);
  EXPECT_TRUE(is_ok(checked)) << "the guest's token is the account's: " << checked.dump();
  EXPECT_EQ(qv::io::get_path(checked, "gombi"), Json(false));
  // The name is free and the token still works for the account, but the id no longer belongs to a
  // guest, and that check comes first.
  const Json again = app.post(
      "/api/kid/open",
      {{"pid", first->id}, {"tok", first->tok}, {"name", "רון"}, {"pw", "4826"}, {"dv", "device-a"}});
  EXPECT_EQ(error_of(again), "auth") << "no guest any more";

  auto second = app.make_guest();
  ASSERT_TRUE(second);
  // Both routes build the refusal with the same helper, so they are held to the same reply. The
  // name check reads only "name" and ignores the other fields of this body.
  for (const char* path : {"/api/kid/name/check", "/api/kid/open"}) {
    const Json taken = app.post(
        path,
        {{"pid", second->id}, {"tok", second->tok}, {"name", "דנה"}, {"pw", "5937"}, {"dv", "device-b"}});
    ASSERT_EQ(error_of(taken), "taken") << path;
    const Json& sugg = qv::io::get_path(taken, "sugg");
    ASSERT_TRUE(sugg.is_array());
    // Only the plain name is taken, so the endings 7, 12, 2 and 99 give four free names at once:
    // the ending 5 is passed over and no random digits are tried.
    EXPECT_EQ(sugg.size(), 4u);
    std::set<std::string> distinct;
    for (const Json& name : sugg) {
      const std::string s = name.get<std::string>();
      EXPECT_TRUE(s.starts_with("דנה")) << s;
      EXPECT_TRUE(distinct.insert(s).second) << s;
      // A suggestion must itself pass the name check: well formed, at most 12 characters and not
      // taken.
      EXPECT_TRUE(is_ok(app.post("/api/kid/name/check", {{"name", s}, {"pid", second->id}})))
          << s << " is free";
    }
  }
}

TEST(AccountRules, AGuestYoungerThanTheMinimumAgeCannotOpenAnAccount) {
  // The empty list leaves out --guest-min-age=0, so the server's default minimum applies.
  auto server = start_app_server({});
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  auto guest = app.make_guest();
  ASSERT_TRUE(guest);
  // Token, name and password are all good and the guest is only moments old, so "auth" can come
  // only from the age check. The app gets the same word as for a wrong token.
  const Json reply = app.post(
      "/api/kid/open",
      {{"pid", guest->id}, {"tok", guest->tok}, {"name", "דנה"}, {"pw", "4826"}, {"dv", "device-a"}});
  EXPECT_EQ(error_of(reply), "auth");
}

TEST(AccountRules, ASignInOnANewDeviceWaitsForTheParents) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  // Opening the account on device-a also grants that device. Each later part of this test uses a
  // device of its own, so that the list of granted devices at the end shows the effect of each
  // answer.
  const Identity kid = open_account(app, "מיכל", "2580", "device-a");
  auto parents = parents_side();
  ASSERT_TRUE(parents);
  AccountBook& book = parents->accounts();

  // Accounts of the app server need the parents' approval, but the server asks only for a device
  // that is not granted yet, so this login gets its token at once.
  const Json at_home = login(app, "מיכל", "2580", "device-a");
  ASSERT_TRUE(is_ok(at_home)) << "the device it was opened on is granted: " << at_home.dump();
  EXPECT_EQ(text(at_home, "pid"), kid.id);
  EXPECT_EQ(text(at_home, "tok").size(), 48u);
  // A new token does not replace the earlier ones: both stay valid for the account, which the next
  // two checks confirm.
  EXPECT_NE(text(at_home, "tok"), kid.tok) << "each sign-in has a token of its own";
  EXPECT_TRUE(is_ok(account_check(app, kid.id, text(at_home, "tok"))));
  EXPECT_TRUE(is_ok(account_check(app, kid.id, kid.tok))) << "the first device keeps its token";

  // Approved on the parents' page, remembered: the device signs in at once from then on.
  const Json asked = login(app, "מיכל", "2580", "device-b");
  ASSERT_EQ(error_of(asked), "approve") << asked.dump();
  EXPECT_EQ(qv::io::get_path(asked, "ttl"), Json(600));
  // A poll before the parents answer leaves the request as it was, so it can be repeated until the
  // answer comes or the request is too old.
  EXPECT_EQ(error_of(poll(app, asked)), "pending");
  auto waiting = book.waiting_requests(kid.id, 0).value();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].dv, "device-b");
  EXPECT_EQ(waiting[0].parent_code.size(), 6u);
  // value_or(false) makes a store error fail the test in the same way as an answer that was not
  // taken.
  ASSERT_TRUE(book.answer_request(text(asked, "rid"), SignInRequest::Answer::Approved, 0).value_or(false));
  // This poll does three things in one transaction: it grants device-b, removes the request and
  // issues the token. The request is therefore gone for the next poll, and the next login from
  // device-b is let in at once.
  const Json approved = poll(app, asked);
  ASSERT_TRUE(is_ok(approved)) << approved.dump();
  EXPECT_TRUE(is_ok(account_check(app, kid.id, text(approved, "tok"))));
  EXPECT_EQ(error_of(poll(app, asked)), "expired") << "a request is used once";
  EXPECT_TRUE(is_ok(login(app, "מיכל", "2580", "device-b")));

  // Approved without "remember": this sign-in only.
  const Json shared = login(app, "מיכל", "2580", "device-c", false);
  ASSERT_EQ(error_of(shared), "approve");
  ASSERT_TRUE(book.answer_request(text(shared, "rid"), SignInRequest::Answer::Approved, 0).value_or(false));
  // Sent without "rem" on purpose: the false stored at the login decides, so the poll issues a
  // token but does not grant device-c, and the next login has to ask again.
  EXPECT_TRUE(
      is_ok(app.post("/api/kid/login/poll", {{"rid", text(shared, "rid")}, {"ck", text(shared, "ck")}})));
  EXPECT_EQ(error_of(login(app, "מיכל", "2580", "device-c", false)), "approve");

  // Refused.
  const Json refused = login(app, "מיכל", "2580", "device-d");
  ASSERT_TRUE(book.answer_request(text(refused, "rid"), SignInRequest::Answer::Refused, 0).value_or(false));
  // The poll that reports the refusal also removes the request, so "denied" is told once and a
  // repeated poll finds nothing.
  EXPECT_EQ(error_of(poll(app, refused)), "denied");
  EXPECT_EQ(error_of(poll(app, refused)), "expired");

  // The parent code from the parents' page, typed by the child; a wrong check key finds nothing.
  const Json by_code = login(app, "מיכל", "2580", "device-e");
  // The code is read from the book because the reply to the child never carries it; only the
  // parents' side can see it.
  const std::string code = book.request(text(by_code, "rid")).value()->parent_code;
  // Picks a code that surely differs from the right one, even when the right one happens to be
  // 000000.
  const std::string wrong_code = code == "000000" ? "111111" : "000000";
  // ck is a parameter of its own so that the right code can be sent with a wrong check key.
  auto submit = [&](const Json& asked_for, const std::string& typed, const std::string& ck) {
    return app.post("/api/kid/login/code", {{"rid", text(asked_for, "rid")}, {"ck", ck}, {"code", typed}});
  };
  // A wrong check key is answered like an unknown request, before the code is looked at, so it
  // counts as no wrong code. The request is still there for the two submissions that follow.
  EXPECT_EQ(error_of(submit(by_code, code, "wrong-check-key")), "expired");
  EXPECT_EQ(error_of(submit(by_code, wrong_code, text(by_code, "ck"))), "wrong");
  const Json coded = submit(by_code, code, text(by_code, "ck"));
  ASSERT_TRUE(is_ok(coded)) << coded.dump();
  EXPECT_TRUE(is_ok(login(app, "מיכל", "2580", "device-e")));

  // Guessing the parent code ends the request after a few tries.
  const Json guessed = login(app, "מיכל", "2580", "device-f");
  const std::string right = book.request(text(guessed, "rid")).value()->parent_code;
  const std::string guess = right == "000000" ? "111111" : "000000";
  // The count goes from 1 to 5. The fifth wrong code removes the request but is still answered
  // "wrong", so the child learns of it only with the next submission, where even the right code
  // gets "expired".
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(error_of(submit(guessed, guess, text(guessed, "ck"))), "wrong");
  EXPECT_EQ(error_of(submit(guessed, right, text(guessed, "ck"))), "expired");

  const auto devices = book.devices(kid.id).value();
  std::set<std::string> granted;
  for (const GrantedDevice& d : devices)
    granted.insert(d.dv);
  // device-a was granted by the opening, device-b by a remembered approval and device-e by the
  // parent code. device-c was approved without being remembered, device-d was refused and device-f
  // lost its request to guessing, so none of these may appear.
  EXPECT_EQ(granted, (std::set<std::string>{"device-a", "device-b", "device-e"}));
}

TEST(AccountRules, WrongPasswordsLockTheAccountForAMinute) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  open_account(app, "יונתן", "1357", "device-a");
  open_account(app, "שירה", "8642", "device-a");
  // The reply gives the tries left after this one is counted: with five allowed, the first four
  // wrong passwords leave 4, 3, 2 and 1.
  for (int left = 4; left >= 1; --left) {
    const Json reply = login(app, "יונתן", "9999", "device-a");
    EXPECT_EQ(error_of(reply), "wrong");
    EXPECT_EQ(qv::io::get_path(reply, "left"), Json(left));
  }
  // The fifth wrong password leaves 0, which locks the account and sets the count back to 0, so a
  // full set of tries is there once the lock ends. The reply is "locked" already here, not "wrong"
  // with 0 left.
  const Json locked = login(app, "יונתן", "9999", "device-a");
  EXPECT_EQ(error_of(locked), "locked");
  EXPECT_EQ(qv::io::get_path(locked, "lock"), Json(60));
  // The lock is checked before the password, so the right one is not even compared. This login
  // must arrive within the 60 seconds of the lock.
  const Json still = login(app, "יונתן", "1357", "device-a");
  EXPECT_EQ(error_of(still), "locked") << "the right password waits for the lock too";
  EXPECT_TRUE(is_ok(login(app, "שירה", "8642", "device-a"))) << "other accounts are not locked";
  // No account can have this name, since a hyphen is not allowed in one. It is answered with
  // "wrong" like a bad password, not with a word of its own.
  EXPECT_EQ(error_of(login(app, "אין-כזה", "1357", "device-a")), "wrong");
}

TEST(AccountRules, CodesSignInOnceAndTokensAreCheckedEverywhere) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  const Identity kid = open_account(app, "אורי", "2468", "device-a");

  // "typed" 1 asks for the code that signs in another device. Without it the route makes an app
  // code, which is kept apart and is not accepted by the route that uses sign-in codes.
  const Json typed = app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}, {"typed", 1}});
  ASSERT_TRUE(is_ok(typed)) << typed.dump();
  const std::string code = text(typed, "code");
  EXPECT_EQ(code.size(), 12u);
  EXPECT_EQ(qv::io::get_path(typed, "ttl"), Json(120));
  // No "dv" is sent, and the server then takes an empty device name. The code leads straight to a
  // token, without the parents' approval that a password sign-in on a new device needs.
  const Json used = app.post("/api/kid/webcode/use", {{"code", code}});
  ASSERT_TRUE(is_ok(used)) << used.dump();
  EXPECT_EQ(text(used, "pid"), kid.id);
  EXPECT_EQ(text(used, "nm"), "אורי");
  EXPECT_TRUE(is_ok(account_check(app, kid.id, text(used, "tok"))));
  EXPECT_EQ(error_of(app.post("/api/kid/webcode/use", {{"code", code}})), "code") << "once only";

  const Json app_code = app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}});
  ASSERT_TRUE(is_ok(app_code));
  EXPECT_EQ(text(app_code, "code").size(), 32u);
  EXPECT_EQ(error_of(app.post("/api/kid/webcode/use", {{"code", text(app_code, "code")}})), "code")
      << "an app code opens the site, it signs no device in";

  EXPECT_EQ(error_of(account_check(app, kid.id, "x" + kid.tok)), "auth");
  // The account is looked up before its token, so an unknown id gives "not_found" even with a
  // token that is valid elsewhere. The webcode route below answers "auth" in both cases.
  EXPECT_EQ(error_of(account_check(app, "nobody000000", kid.tok)), "not_found");
  EXPECT_EQ(error_of(app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", "wrong"}, {"typed", 1}})),
            "auth");

  auto guest = app.make_guest();
  ASSERT_TRUE(guest);
  const Json merge = {{"gp", guest->id}, {"gt", guest->tok}, {"pid", kid.id}, {"tok", kid.tok}};
  // The guest's wrong token must be tried before the real merge: the refusal removes nothing, so
  // the right token still finds the guest afterwards.
  EXPECT_EQ(error_of(app.post("/api/kid/merge",
                              {{"gp", guest->id}, {"gt", "x"}, {"pid", kid.id}, {"tok", kid.tok}})),
            "bad");
  EXPECT_TRUE(is_ok(app.post("/api/kid/merge", merge)));
  EXPECT_EQ(error_of(app.post("/api/kid/merge", merge)), "bad") << "the guest is gone";

  // The family hub takes the account's tokens and no other.
  auto hub = app.open_hub();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(
      hub->send({{"t", "join"}, {"id", kid.id}, {"tok", kid.tok}, {"ch", "fox"}, {"keep", 1}, {"app", 1}}));
  EXPECT_TRUE(hub->receive_type("me"));
  auto stranger = app.open_hub();
  ASSERT_TRUE(stranger);
  // The token was a real one, but of the guest merged away above, so it must not open the
  // account's id on the hub.
  ASSERT_TRUE(
      stranger->send({{"t", "join"}, {"id", kid.id}, {"tok", guest->tok}, {"ch", "fox"}, {"app", 1}}));
  auto refused = stranger->receive_type("err");
  ASSERT_TRUE(refused);
  EXPECT_EQ(text(*refused, "c"), "auth") << refused->dump();
}

TEST(AccountRules, RecordsOutliveARestartAndSecretsNeverReachTheLog) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  const Identity kid = open_account(app, "נגה", "3691", "device-a");
  const Json signed_in = login(app, "נגה", "3691", "device-a");
  ASSERT_TRUE(is_ok(signed_in));
  // This code is left unused until after the restart. It lives 120 seconds, so the restart has to
  // fit into that time.
  const Json typed = app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}, {"typed", 1}});
  auto guest = app.make_guest();
  ASSERT_TRUE(guest);

  // The approval headers of the manifest refresh are noted, never required.
  const int without = app.get("/api/app/update.json");
  const int with = app.get("/api/app/update.json", {{"X-Kid-Pid", kid.id}, {"X-Kid-Tok", kid.tok}});
  EXPECT_EQ(without, with);
  EXPECT_EQ(app.get("/api/app/update.json", {{"X-Kid-Pid", kid.id}, {"X-Kid-Tok", "wrong"}}), without);
  // A time above 0 shows that a request naming the account was recorded, although the header had
  // no effect on the status of the reply.
  EXPECT_GT(parents_side()->accounts().last_download(kid.id).value(), 0);

  std::vector<std::string> secrets = {"3691", kid.tok, text(signed_in, "tok"), text(typed, "code"),
                                      guest->tok};
  // The server is stopped before its output is read, so that lines written during the shutdown are
  // searched for the secrets too.
  ASSERT_EQ(server->stop(), 0);
  for (const std::string& line : server->output_lines()) {
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }

  // Starts on the same data folder, so everything checked from here on comes from the database
  // file and not from the memory of the first process.
  server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient again(server->port());
  EXPECT_TRUE(is_ok(account_check(again, kid.id, kid.tok)));
  EXPECT_TRUE(is_ok(account_check(again, kid.id, text(signed_in, "tok"))));
  EXPECT_TRUE(is_ok(login(again, "נגה", "3691", "device-a"))) << "the device is still granted";
  EXPECT_TRUE(is_ok(again.post("/api/kid/webcode/use", {{"code", text(typed, "code")}})));
  auto hub = again.open_hub();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(
      hub->send({{"t", "join"}, {"id", guest->id}, {"tok", guest->tok}, {"ch", "unicorn"}, {"app", 1}}));
  EXPECT_TRUE(hub->receive_type("me")) << "a guest joins with its token after the restart";
}

TEST(AccountRules, AWriteTheStoreCannotKeepIsAServerFaultThatChangesNothing) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  auto parents = parents_side();
  ASSERT_TRUE(parents);
  AccountBook& book = parents->accounts();

  // A world with something for every route to change: an account on its own device, one with a wrong try
  // behind it, waiting sign-ins approved, refused and open, a guest and a sign-in code.
  const Identity kid = open_account(app, "יעל", "2580", "device-a");
  open_account(app, "תום", "1470", "device-t");
  // This wrong try leaves a count behind. Without it a right password for this account would have
  // nothing to clear, and the two cases about clearing the tries would not test that write.
  ASSERT_EQ(error_of(login(app, "תום", "0000", "device-t")), "wrong");
  // Each request is prepared for one outcome: approved, refused, or left open for the parent code.
  // They stay usable from case to case only because each case must fail without a trace.
  const Json approved = login(app, "יעל", "2580", "device-b");
  const Json refused = login(app, "יעל", "2580", "device-c");
  const Json by_code = login(app, "יעל", "2580", "device-d");
  ASSERT_TRUE(book.answer_request(text(approved, "rid"), SignInRequest::Answer::Approved, 0).value_or(false));
  ASSERT_TRUE(book.answer_request(text(refused, "rid"), SignInRequest::Answer::Refused, 0).value_or(false));
  const std::string parent_code = book.request(text(by_code, "rid")).value()->parent_code;
  const std::string wrong_code = parent_code == "000000" ? "111111" : "000000";
  auto guest = app.make_guest();
  ASSERT_TRUE(guest);
  const Json typed = app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}, {"typed", 1}});
  ASSERT_TRUE(is_ok(typed));

  auto code_of = [](const Json& asked, const std::string& code) {
    return Json{{"rid", text(asked, "rid")}, {"ck", text(asked, "ck")}, {"code", code}};
  };
  // Each write fails on every table, or only on the table of its last step, so that the steps before it
  // have been written when it fails.
  const std::vector<std::string> all;
  // The token is the last write of a sign-in. When only this table refuses, the cleared tries, the
  // granted device, the removed request or the spent code have already been written and must be
  // rolled back.
  const std::vector<std::string> tokens = {"tokens"};
  const Json opening = {
      {"pid", guest->id}, {"tok", guest->tok}, {"name", "רון"}, {"pw", "4826"}, {"dv", "device-g"}};
  auto signing_in = [](const char* name, const char* pw, const char* dv) {
    return Json{{"name", name}, {"pw", pw}, {"dv", dv}, {"rem", true}};
  };
  auto polling = [](const Json& asked) {
    return Json{{"rid", text(asked, "rid")}, {"ck", text(asked, "ck")}, {"rem", true}};
  };
  const Json using_code = {{"code", text(typed, "code")}, {"dv", "device-f"}};
  struct Case {
    const char* what;
    const char* path;
    Json body;
    std::vector<std::string> failing;
  } cases[] = {
      {"an account opened from a guest", "/api/kid/open", opening, all},
      {"an account opened, its device not kept", "/api/kid/open", opening, {"devices"}},
      {"a sign-in on a granted device", "/api/kid/login", signing_in("יעל", "2580", "device-a"), all},
      {"a wrong password counted", "/api/kid/login", signing_in("יעל", "0000", "device-a"), all},
      {"the wrong tries cleared", "/api/kid/login", signing_in("תום", "1470", "device-t"), all},
      {"the wrong tries cleared, no token kept", "/api/kid/login", signing_in("תום", "1470", "device-t"),
       tokens},
      {"a new device waiting for the parents", "/api/kid/login", signing_in("יעל", "2580", "device-e"), all},
      {"an approved sign-in", "/api/kid/login/poll", polling(approved), all},
      {"an approved sign-in, no token kept", "/api/kid/login/poll", polling(approved), tokens},
      {"a refused sign-in", "/api/kid/login/poll", polling(refused), all},
      {"a wrong parent code counted", "/api/kid/login/code", code_of(by_code, wrong_code), all},
      {"the right parent code", "/api/kid/login/code", code_of(by_code, parent_code), all},
      {"the right parent code, no token kept", "/api/kid/login/code", code_of(by_code, parent_code), tokens},
      {"a guest merged",
       "/api/kid/merge",
       {{"gp", guest->id}, {"gt", guest->tok}, {"pid", kid.id}, {"tok", kid.tok}},
       all},
      {"a sign-in code made", "/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}, {"typed", 1}}, all},
      {"an app code made", "/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}}, all},
      {"a sign-in code used", "/api/kid/webcode/use", using_code, all},
      {"a sign-in code used, no token kept", "/api/kid/webcode/use", using_code, tokens},
  };

  db::Database& db = *parents->database();
  // Taken once, before the loop: each case is compared with this same state, so whatever a case
  // leaves behind fails it at once.
  const std::string before = every_row(db);
  for (const Case& c : cases) {
    refuse_writes(db, c.failing, true);
    const Json reply = app.post(c.path, c.body);
    // Writes are let through again before the reply is judged, so the next case starts with only
    // its own triggers.
    refuse_writes(db, c.failing, false);
    EXPECT_FALSE(is_ok(reply)) << c.what;
    EXPECT_EQ(error_of(reply), "server") << c.what << ": " << reply.dump();
    EXPECT_EQ(every_row(db), before) << c.what << " left a part of its change";
  }
  // The hub's one-shot guest creation: turned down, as when the hub refuses one.
  refuse_writes(db, all, true);
  auto hub = app.open_hub();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->send({{"t", "join"}, {"id", "newguest01"}, {"ch", "unicorn"}, {"app", 1}, {"tk", 1}}));
  auto answer = hub->receive();
  // The triggers are dropped before the asserts, because a failing ASSERT leaves the test at once
  // and would leave them in the database.
  refuse_writes(db, all, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text(*answer, "t"), "err") << answer->dump();
  EXPECT_EQ(text(*answer, "c"), "guest") << answer->dump();
  EXPECT_EQ(every_row(db), before) << "the guest creation left a part of its change";

  // Nothing was spent by the failures: once the store takes writes again, the same requests succeed.
  for (const Case& c : cases) {
    // Only the cases that failed at the token are sent again, each with the very same body. The
    // earlier steps were undone, so the wrong try, the approval, the parent code and the sign-in
    // code are all still there to be used.
    if (c.failing == tokens) {
      EXPECT_TRUE(is_ok(app.post(c.path, c.body))) << c.what;
    }
  }
  // Shows that the failed openings kept the guest and left the name free.
  EXPECT_TRUE(is_ok(app.post("/api/kid/open", opening)));
}

TEST(AccountRules, AReadTheStoreCannotMakeIsAServerFaultAndTheSessionStays) {
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  auto parents = parents_side();
  ASSERT_TRUE(parents);

  // An account signed in on its device, a sign-in waiting on another, a guest and a sign-in code.
  const Identity kid = open_account(app, "מאיה", "3690", "device-a");
  const Json asked = login(app, "מאיה", "3690", "device-b");
  ASSERT_EQ(error_of(asked), "approve") << asked.dump();
  auto guest = app.make_guest();
  ASSERT_TRUE(guest);
  const Json typed = app.post("/api/kid/webcode", {{"pid", kid.id}, {"tok", kid.tok}, {"typed", 1}});
  ASSERT_TRUE(is_ok(typed));

  const Json signed_in = {{"pid", kid.id}, {"tok", kid.tok}};
  const Json merging = {{"gp", guest->id}, {"gt", guest->tok}, {"pid", kid.id}, {"tok", kid.tok}};
  const Json opening = {
      {"pid", guest->id}, {"tok", guest->tok}, {"name", "אורי"}, {"pw", "4826"}, {"dv", "device-g"}};
  const Json polling = {{"rid", text(asked, "rid")}, {"ck", text(asked, "ck")}, {"rem", true}};
  // The code is never compared: the request's table is hidden in the case that uses this body, so
  // the lookup fails before that. Whether it happens to be the right code makes no difference.
  const Json by_code = {{"rid", text(asked, "rid")}, {"ck", text(asked, "ck")}, {"code", "000000"}};
  // Each read finds its table gone; what it would have answered without the fault is in its name.
  struct Case {
    const char* what;
    const char* path;
    Json body;
    // The table hidden during the request. It need not be the first one read: a poll with "kids"
    // hidden still finds its request and fails at the account, and a sign-in code is already taken
    // when the account cannot be read, so that taking must be undone.
    const char* hidden;
  } cases[] = {
      {"the account check, no account read (not_found)", "/api/kid/acct", signed_in, "kids"},
      {"the account check, no token read (auth)", "/api/kid/acct", signed_in, "tokens"},
      {"a sign-in, no account read (wrong)",
       "/api/kid/login",
       {{"name", "מאיה"}, {"pw", "3690"}, {"dv", "device-a"}},
       "kids"},
      {"a sign-in, no device read",
       "/api/kid/login",
       {{"name", "מאיה"}, {"pw", "3690"}, {"dv", "device-c"}},
       "devices"},
      {"a poll, no request read (expired)", "/api/kid/login/poll", polling, "sign_in_requests"},
      {"a poll, no account read (expired)", "/api/kid/login/poll", polling, "kids"},
      {"a parent code, no request read (expired)", "/api/kid/login/code", by_code, "sign_in_requests"},
      {"a merge, no guest read (bad)", "/api/kid/merge", merging, "guests"},
      {"a merge, no token read (auth)", "/api/kid/merge", merging, "tokens"},
      {"a website code, no token read (auth)", "/api/kid/webcode", signed_in, "tokens"},
      {"a sign-in code used, no account read (code)",
       "/api/kid/webcode/use",
       {{"code", text(typed, "code")}, {"dv", "device-f"}},
       "kids"},
      {"a name check, no account read (ok)", "/api/kid/name/check", {{"name", "מאיה"}}, "kids"},
      {"an opening, no guest read (auth)", "/api/kid/open", opening, "guests"},
      {"an opening, no account read", "/api/kid/open", opening, "kids"},
  };

  db::Database& db = *parents->database();
  const std::string before = every_row(db);
  for (const Case& c : cases) {
    hide_table(db, c.hidden, true);
    const Json reply = app.post(c.path, c.body);
    // The table has to be back before every_row runs, since the name it has while hidden would
    // appear in the lines and make them differ.
    hide_table(db, c.hidden, false);
    EXPECT_FALSE(is_ok(reply)) << c.what;
    EXPECT_EQ(error_of(reply), "server") << c.what << ": " << reply.dump();
    EXPECT_EQ(every_row(db), before) << c.what << " changed the records";
  }

  // The hub's join: dropped as the server's fault (the app joins again), never refused with "auth".
  const Json join = {{"t", "join"},         {"id", kid.id}, {"ch", "unicorn"}, {"nk", 0},
                     {"lk", Json::array()}, {"keep", 1},    {"app", 1},        {"tok", kid.tok}};
  // The join reads both the token and the account, and a failure of either must look the same to
  // the app.
  for (const char* hidden : {"tokens", "kids"}) {
    hide_table(db, hidden, true);
    auto hub = app.open_hub();
    ASSERT_TRUE(hub);
    ASSERT_TRUE(hub->send(join));
    // Waits for the hub to close the socket while the table is still hidden; bringing it back
    // earlier could let the join succeed.
    const std::vector<Json> got = until_closed(*hub);
    hide_table(db, hidden, false);
    for (const Json& m : got)
      EXPECT_NE(text(m, "t"), "err") << hidden << ": " << m.dump();
    // 1011 is the WebSocket close code for an internal error of the server, which tells the app
    // that its token was not refused.
    EXPECT_EQ(hub->close_code(), 1011) << hidden;
  }
  // The guest creation cannot tell whether the id is free: turned down, not "bad".
  hide_table(db, "guests", true);
  auto hub = app.open_hub();
  ASSERT_TRUE(hub);
  ASSERT_TRUE(hub->send({{"t", "join"}, {"id", "newguest02"}, {"ch", "unicorn"}, {"app", 1}, {"tk", 1}}));
  auto answer = hub->receive();
  hide_table(db, "guests", false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text(*answer, "c"), "guest") << answer->dump();

  // Once the store reads again, the session is as it was: the account check and the join take its token.
  EXPECT_TRUE(is_ok(account_check(app, kid.id, kid.tok)));
  hub = app.open_hub();
  ASSERT_TRUE(hub);
  // The same join message as in the loop, so the only thing that differs is that the tables can be
  // read.
  ASSERT_TRUE(hub->send(join));
  EXPECT_TRUE(hub->receive_type("me"));
  EXPECT_EQ(every_row(db), before);
}

TEST(AccountRules, BackupAndTheDeveloperFlagAreCommandsOnTheDataFolder) {
  {
    // The block limits the life of this server object: the backup runs beside it, and the flag
    // commands below run after it is gone.
    auto server = start_app_server();
    ASSERT_TRUE(server);
    open_account(AppClient(server->port()), "עידו", "1593", "device-a");
    const auto backup = data_folder() / "copy.db";
    auto run = testing::ChildProcess::start(
        {QAVRIN_SERVER_PATH, "--data=" + data_folder().string(), "--backup=" + backup.string()});
    ASSERT_TRUE(run);
    EXPECT_EQ((*run)->wait_exit(std::chrono::seconds(30)), 0) << "while the server runs";
    auto copy = db::open_sqlite(backup);
    ASSERT_TRUE(copy);
    auto rows = (*copy)->query("SELECT name FROM kids");
    ASSERT_TRUE(rows);
    // Opening the copy and finding the one account in it shows that the backup holds the records,
    // not just that the command ended with 0.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].text(0), "עידו");
  }
  for (const char* option : {"--gombi-on=עידו", "--gombi-off=nobody"}) {
    auto run = testing::ChildProcess::start({QAVRIN_SERVER_PATH, "--data=" + data_folder().string(), option});
    ASSERT_TRUE(run);
    // The comparison goes through std::string because option is a plain char pointer, and == on
    // two of those would compare addresses. A name with an account must exit with 0, the unknown
    // name with 1.
    EXPECT_EQ((*run)->wait_exit(std::chrono::seconds(30)), option == std::string("--gombi-on=עידו") ? 0 : 1)
        << option;
  }
  // A server started after the command must report the flag as true; for an account nobody has set
  // it on, the first test expects false.
  auto server = start_app_server();
  ASSERT_TRUE(server);
  const AppClient app(server->port());
  const Json signed_in = login(app, "עידו", "1593", "device-a");
  EXPECT_EQ(qv::io::get_path(account_check(app, text(signed_in, "pid"), text(signed_in, "tok")), "gombi"),
            Json(true));

  auto help = testing::ChildProcess::start({QAVRIN_SERVER_PATH, "--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ((*help)->wait_exit(std::chrono::seconds(10)), 0);
  // The texts are looked for in the output of the finished process, so each must be part of what
  // --help prints.
  for (const char* option : {"--data=DIR", "--db=URL", "--backup=FILE", "pg_dump", "--gombi-on=NAME",
                             "--guest-min-age=S", "--hash-threads=N"})
    EXPECT_TRUE((*help)->wait_for_line(option, std::chrono::seconds(1))) << option;
}

TEST(AccountRules, TheRulesAndTheRecordsAreTheSameOnPostgresql) {
  auto pg = testing::PostgresProcess::shared();
  // Without a PostgreSQL to run against, the test is skipped with the reason and does not fail.
  if (!pg) GTEST_SKIP() << "PostgreSQL runs skipped: " << pg.error().message;
  auto url = (*pg)->fresh_schema_url();
  ASSERT_TRUE(url) << url.error().message;
  // The same list starts both servers. The schema is fresh for this test, and since the second
  // start uses its URL again, it must find the records of the first. start_app_server is not used
  // here because it would add the data folder.
  const std::vector<std::string> args = {"--guest-min-age=0", "--db=" + *url};
  auto server = ServerProcess::start({}, args, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  const AppClient app((*server)->port());
  const Identity kid = open_account(app, "הדס", "7531", "device-a");
  const Json asked = login(app, "הדס", "7531", "device-b");
  ASSERT_EQ(error_of(asked), "approve") << asked.dump();
  // The parents' answer goes through a connection of its own to the same schema, just as
  // parents_side does with the SQLite file.
  auto db = db::open_postgresql(*url);
  ASSERT_TRUE(db) << db.error().message;
  auto parents = SqlStore::open(std::move(*db));
  ASSERT_TRUE(parents);
  ASSERT_TRUE((*parents)
                  ->accounts()
                  .answer_request(text(asked, "rid"), SignInRequest::Answer::Approved, 0)
                  .value_or(false));
  const Json approved = poll(app, asked);
  ASSERT_TRUE(is_ok(approved)) << approved.dump();
  ASSERT_EQ((*server)->stop(), 0);

  server = ServerProcess::start({}, args, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  const AppClient again((*server)->port());
  EXPECT_TRUE(is_ok(account_check(again, kid.id, kid.tok)));
  EXPECT_TRUE(is_ok(account_check(again, kid.id, text(approved, "tok"))));
  // The login that asked for approval used rem true, so the approved poll granted device-b, and
  // that grant must have outlived the restart.
  EXPECT_TRUE(is_ok(login(again, "הדס", "7531", "device-b")));
  EXPECT_EQ(error_of(login(again, "הדס", "0000", "device-b")), "wrong");
}

}  // namespace
}  // namespace qavrin::server
