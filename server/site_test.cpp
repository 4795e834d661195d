// The site's pages on a real app server, through HTTP as a browser sends it: the parents' account, linking a
// child, the forms' protection, the cookies, and what the pages show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/io/sha256.h"
#include "server/db/database.h"
#include "server/routes.h"
#include "server/state.h"
#include "server/store.h"
#include "server/testing/app_client.h"
#include "server/testing/server_process.h"
#include "server/testing/web_client.h"

namespace qavrin::server {
namespace {

using testing::Browser;
using testing::ServerProcess;
using testing::WebReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Marks a page shown to a signed-in parent. It stops before the name, so a search for it works for
// whichever parent is signed in, and tests that care about the name add it themselves.
constexpr std::string_view GREETING = "<h1>שלום, ";

// The tests share one running server and one database, so accounts, links and locks made by one
// test are still there in the next. Each test therefore opens accounts under names no other test
// uses, and puts back any table it hides.
class SiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the directory's name keeps two test runs at the same time from sharing a
    // database.
    _data = std::filesystem::temp_directory_path() / ("qavrin_site_test_" + std::to_string(::getpid()));
    // The app server's own rules, but a guest may open an account at once.
    auto server =
        ServerProcess::start({}, {"--data=" + _data.string(), "--guest-min-age=0"}, ServerProcess::Mode::App);
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() {
    // The server is let go before its directory is removed, so the database is not deleted while
    // the fixture still holds the server that uses it.
    _server.reset();
    std::filesystem::remove_all(_data);
  }
  static int port() { return _server->port(); }

  // A parent's browser signed in to a new account named `name` (unique per test).
  static std::unique_ptr<Browser> parent(const std::string& name, const std::string& pw = "lemon tree 9") {
    // The first GET brings the "qv_form" cookie and its token, without which the sign-up form
    // would be refused. The browser's post() adds the Origin and the token by itself, so callers
    // pass only the fields they care about.
    auto browser = std::make_unique<Browser>(port());
    browser->get("/parent");
    const WebReply made = browser->post("/parent/signup", {{"name", name}, {"pw", pw}});
    EXPECT_EQ(made.header("Location"), "/parent?m=signed_up") << name;
    browser->get("/parent");  // the signed-in page, with its session's form token
    return browser;
  }
  // Renames a table of the server's own database away (or back): the server's reads and writes of it fail.
  static void hide(const std::string& table, bool hidden) {
    // A second connection to the file the running server has open. It lasts only for this call.
    // The ASSERT lines here leave this helper alone, not the test that called it.
    auto db = db::open_sqlite(_data / "qavrin.db");
    ASSERT_TRUE(db) << db.error().message;
    const std::string sql = hidden ? "ALTER TABLE " + table + " RENAME TO " + table + "_away"
                                   : "ALTER TABLE " + table + "_away RENAME TO " + table;
    ASSERT_TRUE((*db)->exec(sql)) << sql;
  }
  // The counter is shared by all stems, so two calls never give the same name within a run: "Dana
  // 1", then "Yael 2". Parents' names must be unique in the table, and accounts outlive the test
  // that made them.
  static std::string unique(std::string_view stem) {
    static int n = 0;
    return std::string(stem) + std::to_string(++n);
  }

  // Static, because the suite's set-up fills them once, before there is any test object.
  static std::filesystem::path _data;
  static std::unique_ptr<ServerProcess> _server;
};
std::filesystem::path SiteTest::_data;
std::unique_ptr<ServerProcess> SiteTest::_server;

TEST_F(SiteTest, PagesAreHebrewRightToLeftAndNeedNoScript) {
  // The third target carries a note, so a page with a message is held to the same rules as a plain
  // one.
  for (const char* target : {"/", "/parent", "/?m=linked"}) {
    SCOPED_TRACE(target);
    const WebReply page = testing::web_request(port(), "GET", target);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<html lang=\"he\" dir=\"rtl\">"), std::string::npos);
    // The tag is searched without its closing bracket, so a script element with attributes would
    // be found too.
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    EXPECT_NE(page.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  }
  EXPECT_NE(testing::web_request(port(), "GET", "/").body.find("href=\"/parent\""), std::string::npos);
}

TEST_F(SiteTest, AParentSignsUpOutAndInAgain) {
  const std::string name = unique("Dana ");
  auto browser = parent(name);
  // The id is kept to compare later: it must stop working after the sign-out, and the next sign-in
  // must not bring it back.
  const std::string id = browser->cookie("qv_site");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_NE(browser->get("/parent").body.find(std::string(GREETING) + name + "</h1>"), std::string::npos);

  EXPECT_EQ(browser->post("/parent/signout", {}).header("Location"), "/parent?m=signed_out");
  EXPECT_EQ(browser->cookie("qv_site"), "");
  EXPECT_EQ(browser->get("/parent").body.find(GREETING), std::string::npos);

  // The old cookie signs nobody in once its session ended.
  Browser stale(port());
  // The sign-out cleared the cookie only in the first browser. Putting the old id into another one
  // shows that the session ended on the server as well; clearing the cookie alone would leave a
  // copied id working.
  stale.set_cookie("qv_site", id);
  EXPECT_EQ(stale.get("/parent").body.find(GREETING), std::string::npos);

  const WebReply in = browser->post("/parent/signin", {{"name", name}, {"pw", "lemon tree 9"}});
  EXPECT_EQ(in.header("Location"), "/parent");
  EXPECT_NE(browser->cookie("qv_site"), id) << "a new session id at every sign-in";
  EXPECT_NE(browser->get("/parent").body.find(GREETING), std::string::npos);
}

TEST_F(SiteTest, CookiesAreHttpOnlyAndSameSite) {
  Browser browser(port());
  const WebReply page = browser.get("/parent");
  const WebReply made = browser.post("/parent/signup", {{"name", unique("Cookie ")}, {"pw", "12345678"}});
  for (const WebReply* reply : {&page, &made}) {
    // Each reply sets exactly one cookie: the page the form cookie, the sign-up the session
    // cookie. The ASSERT also guards front() below against an empty list.
    ASSERT_EQ(reply->set_cookies().size(), 1u);
    const std::string line = reply->set_cookies().front();
    EXPECT_NE(line.find("; HttpOnly"), std::string::npos) << line;
    EXPECT_NE(line.find("; SameSite=Lax"), std::string::npos) << line;
    EXPECT_NE(line.find("; Path=/"), std::string::npos) << line;
  }
}

TEST_F(SiteTest, SignUpRules) {
  const std::string taken = unique("Yael ");
  // The browser is dropped at once; only the account matters, as it keeps the name taken for the
  // cases below.
  parent(taken);
  struct Case {
    std::string name;
    std::string pw;
    std::string location;
  };
  // Names of one letter, of 41 letters or of spaces alone are refused. Passwords of 7 and of 129
  // characters both get the "short_password" note. Names are compared without regard to case: if
  // the taken name is "Yael 7", substr(4) is " 7" and the case tries "YAEL 7". The last case has
  // spaces around its name and a password of exactly 8 characters, one of them Hebrew (9 bytes in
  // UTF-8), and is accepted.
  const Case cases[] = {
      {"א", "12345678", "/parent?m=bad_name"},
      {std::string(41, 'a'), "12345678", "/parent?m=bad_name"},
      {"  ", "12345678", "/parent?m=bad_name"},
      {unique("Short "), "1234567", "/parent?m=short_password"},
      {unique("Long "), std::string(129, 'p'), "/parent?m=short_password"},
      {taken, "12345678", "/parent?m=name_taken"},
      {"YAEL" + taken.substr(4), "12345678", "/parent?m=name_taken"},
      {"  " + unique("אבא של נועה ") + " ", "1234567א", "/parent?m=signed_up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.pw);
    // A new browser for each case, so a session or form cookie from one case cannot affect the
    // next.
    Browser browser(port());
    browser.get("/parent");
    const WebReply reply = browser.post("/parent/signup", {{"name", c.name}, {"pw", c.pw}});
    EXPECT_EQ(reply.status, 303);
    EXPECT_EQ(reply.header("Location"), c.location);
    // Both sides are true for a refusal and false for a success, so one line checks that a session
    // cookie comes with a new account and with nothing else.
    EXPECT_EQ(browser.cookie("qv_site").empty(), c.location != "/parent?m=signed_up");
  }
}

TEST_F(SiteTest, FormsFromElsewhereOrWithoutTheirTokenChangeNothing) {
  auto browser = parent(unique("Noa's mom "));
  browser->get("/parent");
  const std::string own = browser->origin();
  // The body carries the session's right token, so a 403 below can come only from the headers.
  const std::string body = testing::form_body({{"csrf", browser->csrf()}});
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // The host alone is not enough to match: the last case has the server's address but port 1, and
  // is refused like a foreign site. "null" is what browsers send for an origin they will not name,
  // and it counts as foreign, not as missing.
  const Case cases[] = {
      {"no origin, no referer", {}, 403},
      {"another origin", {{"Origin", "http://evil.example"}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
      {"another referer", {{"Referer", "http://evil.example/parent"}}, 403},
      {"our origin, another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // post_raw() sends the body and headers as given and adds no Origin of its own, which is what
    // makes the first case possible.
    EXPECT_EQ(browser->post_raw("/parent/signout", body, c.headers).status, c.status);
  }
  // A token of another session, none, or the signed-out forms' one: the form is refused.
  auto other = parent(unique("Other "));
  // The Origin is right this time and only the token is wrong. That answers a redirect with the
  // "retry" note instead of a 403, since a parent can get there with an old page and only needs a
  // new one.
  for (const std::string& token : {other->csrf(), std::string(), browser->cookie("qv_form")}) {
    EXPECT_EQ(browser->post("/parent/signout", {{"csrf", token}}).header("Location"), "/parent?m=retry");
  }
  // Checks both loops at once: had one of those sign-outs been carried out, the greeting would be
  // gone.
  EXPECT_NE(browser->get("/parent").body.find(GREETING), std::string::npos) << "still signed in";

  Browser fresh(port());
  fresh.get("/parent");
  // Before signing in, the token must equal the one of the form cookie. The explicit "csrf" field
  // takes the place of the one post() would add.
  EXPECT_EQ(fresh.post("/parent/signup", {{"name", unique("Nocsrf ")}, {"pw", "12345678"}, {"csrf", "x"}})
                .header("Location"),
            "/parent?m=retry");
  EXPECT_EQ(fresh.cookie("qv_site"), "");

  // Our own page as the referer, without an Origin, is ours.
  EXPECT_EQ(browser->post_raw("/parent/signout", body, {{"Referer", own + "/parent"}}).status, 303);
}

TEST_F(SiteTest, LargeOrBrokenFormBodiesAreRefused) {
  auto browser = parent(unique("Big "));
  const std::string csrf = "csrf=" + browser->csrf();
  const std::vector<std::pair<std::string, std::string>> from_us = {{"Origin", browser->origin()}};
  // The name alone is 5000 bytes, above MAX_FORM_BYTES (4096), so the form is refused for its
  // size, whatever its fields say.
  EXPECT_EQ(browser->post_raw("/parent/link", csrf + "&name=" + std::string(5000, 'a'), from_us).status, 413);
  // "%zz" is no percent escape, as z is not a hex digit. The whole form is refused; the name is
  // not taken as written.
  EXPECT_EQ(browser->post_raw("/parent/link", csrf + "&name=%zz", from_us).status, 400);
  // The origin and the token are right, so the 404 is about the form's address alone.
  EXPECT_EQ(browser->post_raw("/parent/nothing", csrf, from_us).status, 404);
}

TEST_F(SiteTest, NamesAreEscaped) {
  // The name holds the five characters that matter in HTML text and attributes: both angle
  // brackets, both quotes and the ampersand.
  const std::string name = unique("<i>\"&'x ");
  auto browser = parent(name);
  const std::string page = browser->get("/parent").body;
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_NE(page.find("&lt;i&gt;&quot;&amp;&#39;x"), std::string::npos);
}

TEST_F(SiteTest, WrongPasswordsLockTheParentsAccount) {
  const std::string name = unique("Lock ");
  // The account is made in a browser of its own; the wrong tries come from another. The lock
  // belongs to the account, so it holds for whoever tries the name.
  parent(name, "the right one");
  Browser browser(port());
  browser.get("/parent");
  std::vector<std::string> notes;
  for (int i = 0; i < 6; ++i)
    notes.push_back(browser.post("/parent/signin", {{"name", name}, {"pw", "not it!!"}}).header("Location"));
  const std::string bad = "/parent?m=bad_signin";
  const std::string locked = "/parent?m=locked";
  // The fifth wrong password sets the lock and is already answered with it; the sixth finds the
  // account locked.
  EXPECT_EQ(notes, (std::vector<std::string>{bad, bad, bad, bad, locked, locked}));
  // While the lock lasts even the right password is refused. If it were let in, a guesser could go
  // on trying and would learn when a guess was right.
  EXPECT_EQ(browser.post("/parent/signin", {{"name", name}, {"pw", "the right one"}}).header("Location"),
            locked);
  // An unknown name gets the same note as a wrong password, so the note does not tell whether the
  // account exists.
  EXPECT_EQ(
      browser.post("/parent/signin", {{"name", unique("Nobody ")}, {"pw", "whatever1"}}).header("Location"),
      bad);
}

TEST_F(SiteTest, AParentLinksAChildOnceWithItsNameAndPassword) {
  auto kid = testing::open_kid_account(port(), "תמר", "4827");
  ASSERT_TRUE(kid) << kid.error().message;
  auto browser = parent(unique("Tamar's dad "));
  EXPECT_NE(browser->get("/parent").body.find("עוד לא חיברתם ילד"), std::string::npos);

  // A wrong password and a child that does not exist give the same note, so the form cannot be
  // used to find out children's names.
  EXPECT_EQ(browser->post("/parent/link", {{"name", "תמר"}, {"pw", "4828"}}).header("Location"),
            "/parent?m=bad_child");
  EXPECT_EQ(browser->post("/parent/link", {{"name", "אין כזה"}, {"pw", "4827"}}).header("Location"),
            "/parent?m=bad_child");
  // Spaces around the name are dropped before the child is looked up.
  EXPECT_EQ(browser->post("/parent/link", {{"name", " תמר "}, {"pw", "4827"}}).header("Location"),
            "/parent?m=linked");
  // Linking again changes nothing: a parent and a child make one row at most, as the pair is the
  // table's primary key. The parent is told so instead of seeing a fault.
  EXPECT_EQ(browser->post("/parent/link", {{"name", "תמר"}, {"pw", "4827"}}).header("Location"),
            "/parent?m=already_linked");
  const std::string page = browser->get("/parent?m=linked").body;
  EXPECT_NE(page.find("<h3>תמר</h3>"), std::string::npos);
  EXPECT_NE(page.find("הילד חובר לחשבון"), std::string::npos);
}

TEST_F(SiteTest, WrongChildPasswordsOnThePageLockTheChildsAccount) {
  auto kid = testing::open_kid_account(port(), "עומר", "3916");
  ASSERT_TRUE(kid) << kid.error().message;
  auto browser = parent(unique("Guess "));
  std::string last;
  // Tries "0000" to "0004", none of them the child's password. Only the last answer is kept, since
  // the fifth wrong try is the one that sets the lock.
  for (int i = 0; i < 5; ++i)
    last = browser->post("/parent/link", {{"name", "עומר"}, {"pw", "000" + std::to_string(i)}})
               .header("Location");
  EXPECT_EQ(last, "/parent?m=child_locked");
  EXPECT_EQ(browser->post("/parent/link", {{"name", "עומר"}, {"pw", "3916"}}).header("Location"),
            "/parent?m=child_locked");
  // The right password, sent through the app's own sign-in. If the page kept its own count, a
  // guesser could use up the tries in one place and go on in the other.
  const qv::Json login = testing::AppClient(port()).post(
      "/api/kid/login", {{"name", "עומר"}, {"pw", "3916"}, {"dv", std::string(32, 'a')}, {"rem", true}});
  EXPECT_EQ(login.value("error", ""), "locked") << "the app's sign-in shares the lock";
}

TEST_F(SiteTest, AParentAnswersOnlyTheWaitingSignInsOfTheirOwnChildren) {
  auto kid = testing::open_kid_account(port(), "ירדן", "6152");
  ASSERT_TRUE(kid) << kid.error().message;
  const testing::AppClient app(port());
  // Each call asks to sign in from the device named by `dv`. A device the account does not know
  // yet gets "approve" and must wait for a parent, which is why the steps below each use a new
  // one.
  auto sign_in = [&](const std::string& dv) {
    return app.post("/api/kid/login", {{"name", "ירדן"}, {"pw", "6152"}, {"dv", dv}, {"rem", true}});
  };
  // Gives the reply's error word, or "ok" when it has none, so waiting, refused and signed in can
  // be told apart by one string.
  auto poll = [&](const qv::Json& asked) {
    return app.post("/api/kid/login/poll", {{"rid", asked["rid"]}, {"ck", asked["ck"]}, {"rem", true}})
        .value("error", "ok");
  };
  // 32 characters whose first six can be recognised. The page lists a device by those six in
  // capitals, so this one must show up below as A1B2C3.
  const std::string dv_approved = "a1b2c3" + std::string(26, '0');
  const qv::Json first = sign_in(dv_approved);
  ASSERT_EQ(first.value("error", ""), "approve") << first.dump();
  EXPECT_EQ(poll(first), "pending") << "nobody can answer before a parent links the child";

  auto stranger = parent(unique("Stranger "));
  // A parent without a link to the child gets the same "gone" as for a request already answered,
  // so the reply does not show that the request exists. The poll after it checks that nothing
  // changed.
  EXPECT_EQ(stranger->post("/parent/approve", {{"rid", first["rid"]}}).header("Location"), "/parent?m=gone");
  EXPECT_EQ(poll(first), "pending");

  auto browser = parent(unique("Yarden's mom "));
  ASSERT_EQ(browser->post("/parent/link", {{"name", "ירדן"}, {"pw", "6152"}}).header("Location"),
            "/parent?m=linked");
  std::string page = browser->get("/parent").body;
  EXPECT_NE(page.find("<h3>ירדן רוצה להיכנס</h3>"), std::string::npos) << page;
  // The request's id is in the page as a form value; the approve and refuse forms send it back as
  // "rid".
  EXPECT_NE(page.find("value=\"" + first["rid"].get<std::string>() + "\""), std::string::npos);
  EXPECT_EQ(stranger->get("/parent").body.find("ירדן"), std::string::npos) << "not the stranger's child";

  EXPECT_EQ(browser->post("/parent/approve", {{"rid", first["rid"]}}).header("Location"),
            "/parent?m=approved");
  EXPECT_EQ(poll(first), "ok");
  page = browser->get("/parent").body;
  EXPECT_NE(page.find("מכשיר A1B2C3"), std::string::npos) << "the approved device is listed: " << page;
  EXPECT_EQ(page.find("רוצה להיכנס"), std::string::npos);
  // A request is answered once. After the approval the same id is gone, so a form sent twice
  // cannot answer it again.
  EXPECT_EQ(browser->post("/parent/approve", {{"rid", first["rid"]}}).header("Location"), "/parent?m=gone");

  const qv::Json refused = sign_in(std::string(32, 'b'));
  ASSERT_EQ(refused.value("error", ""), "approve");
  EXPECT_EQ(browser->post("/parent/refuse", {{"rid", refused["rid"]}}).header("Location"),
            "/parent?m=refused");
  EXPECT_EQ(poll(refused), "denied");

  // The parents' code the page shows signs the device in when the child types it.
  const qv::Json typed = sign_in(std::string(32, 'c'));
  ASSERT_EQ(typed.value("error", ""), "approve");
  page = browser->get("/parent").body;
  const std::string mark = "<span class=\"code\">";
  const auto at = page.find(mark);
  ASSERT_NE(at, std::string::npos) << page;
  // Cuts out the text between the mark and the next tag. The mark is 19 characters long: found at
  // 100, the code starts at 119, and with the next "<" at 125 its length is 125 - 100 - 19 = 6.
  // The two earlier requests were answered, so the first code on the page belongs to this one.
  const std::string code = page.substr(at + mark.size(), page.find('<', at + mark.size()) - at - mark.size());
  EXPECT_EQ(code.size(), 6u);
  const qv::Json by_code = app.post(
      "/api/kid/login/code", {{"rid", typed["rid"]}, {"ck", typed["ck"]}, {"code", code}, {"rem", true}});
  EXPECT_EQ(by_code.value("ok", false), true) << by_code.dump();
}

TEST_F(SiteTest, AReadTheAccountsCannotMakeIsAFaultNeverAnEmptyPage) {
  auto kid = testing::open_kid_account(port(), "נעמה", "5173");
  ASSERT_TRUE(kid) << kid.error().message;
  const std::string mom = unique("Naama's mom ");
  auto browser = parent(mom);
  ASSERT_EQ(browser->post("/parent/link", {{"name", "נעמה"}, {"pw", "5173"}}).header("Location"),
            "/parent?m=linked");
  // Leaves a sign-in waiting, so the page has a request to lose as well as a child.
  const qv::Json asked = testing::AppClient(port()).post(
      "/api/kid/login", {{"name", "נעמה"}, {"pw", "5173"}, {"dv", std::string(32, 'd')}, {"rem", true}});
  ASSERT_EQ(asked.value("error", ""), "approve") << asked.dump();
  const std::string rid = asked["rid"];

  // The page needs each of these tables. The table is put back before the checks, so a failed
  // check cannot leave the shared server without it.
  for (const char* table :
       {"kids", "sign_in_requests", "devices", "parents", "parent_links", "site_sessions"}) {
    hide(table, true);
    const WebReply page = browser->get("/parent");
    hide(table, false);
    EXPECT_EQ(page.status, 503) << table << " unread would drop the child or its lists";
    EXPECT_EQ(page.body.find("<h3>"), std::string::npos) << table;
    // The sign-in form's address appears on the page of a signed-out browser. Finding it would
    // mean that an unreadable session was taken for no session.
    EXPECT_EQ(page.body.find("/parent/signin"), std::string::npos) << table << ": shown as signed out";
  }
  // A browser before signing in, with its form token.
  Browser guest(port());
  guest.get("/parent");
  // Each case hides one table and sends one form. When the children's tables (kids,
  // sign_in_requests) cannot be read, the parent is still known and goes back to the page with
  // "retry". When one of the site's own tables fails, the answer is the 503 page, as in the
  // sign-out case: a redirect saying "signed out" would be false while the session is still kept.
  struct Case {
    const char* hidden;
    Browser* browser;
    const char* form;
    Fields fields;
    const char* location;  // the page it is sent to, or nothing for the fault page
  } cases[] = {
      {"kids", browser.get(), "/parent/link", {{"name", "נעמה"}, {"pw", "5173"}}, "/parent?m=retry"},
      {"sign_in_requests", browser.get(), "/parent/approve", {{"rid", rid}}, "/parent?m=retry"},
      {"site_sessions", browser.get(), "/parent/approve", {{"rid", rid}}, nullptr},
      {"parent_links", browser.get(), "/parent/approve", {{"rid", rid}}, nullptr},
      {"parent_links", browser.get(), "/parent/link", {{"name", "נעמה"}, {"pw", "5173"}}, nullptr},
      {"site_sessions", browser.get(), "/parent/signout", {}, nullptr},
      {"parents", &guest, "/parent/signin", {{"name", mom}, {"pw", "lemon tree 9"}}, nullptr},
      {"site_sessions", &guest, "/parent/signin", {{"name", mom}, {"pw", "lemon tree 9"}}, nullptr},
      {"parents",
       &guest,
       "/parent/signup",
       {{"name", unique("Other mom ")}, {"pw", "lemon tree 9"}},
       nullptr},
  };
  for (const Case& c : cases) {
    hide(c.hidden, true);
    const WebReply reply = c.browser->post(c.form, c.fields);
    hide(c.hidden, false);
    if (c.location) {
      EXPECT_EQ(reply.header("Location"), c.location) << c.form << " without " << c.hidden;
    } else {
      EXPECT_EQ(reply.status, 503) << c.form << " without " << c.hidden << ": " << reply.header("Location");
      EXPECT_NE(reply.body.find("נסו שוב"), std::string::npos) << c.form << " without " << c.hidden;
    }
  }
  // Two of the guest's forms found the account's table hidden, and one found the right password
  // but could not write the session. None of them may leave a cookie, as no session stands behind
  // it.
  EXPECT_EQ(guest.cookie("qv_site"), "") << "a sign-in that could not be kept signs nobody in";
  // The same session and the same waiting request must still be there: the failed sign-out ended
  // nothing, and the failed approvals did not use up the request.
  const std::string page = browser->get("/parent").body;
  EXPECT_NE(page.find(GREETING), std::string::npos) << "still signed in: " << page;
  EXPECT_NE(page.find("value=\"" + rid + "\""), std::string::npos) << "still waiting: " << page;
  EXPECT_EQ(guest.post("/parent/signin", {{"name", mom}, {"pw", "lemon tree 9"}}).header("Location"),
            "/parent")
      << "no failure counted as a wrong password";
}

TEST_F(SiteTest, AnAppCodeTheStoreCannotTakeStaysUsable) {
  auto kid = testing::open_kid_account(port(), "יובל", "2851");
  ASSERT_TRUE(kid) << kid.error().message;
  const std::string code = testing::AppClient(port())
                               .post("/api/kid/webcode", {{"pid", kid->pid}, {"tok", kid->tok}})
                               .value("code", "");
  ASSERT_FALSE(code.empty());
  Browser browser(port());
  // Taking the code, and starting the session it opens.
  for (const char* table : {"one_time_codes", "site_sessions"}) {
    hide(table, true);
    const WebReply reply = browser.get("/?appcode=" + code + "&go=school");
    hide(table, false);
    EXPECT_EQ(reply.status, 503) << table << ": " << reply.header("Location");
    EXPECT_EQ(browser.cookie("qv_site"), "") << table;
  }
  // The same code, for the third time. It works only if neither failure above used it up;
  // otherwise the answer would be "/?m=old_link".
  EXPECT_EQ(browser.get("/?appcode=" + code + "&go=school").header("Location"), "/?go=school");
  hide("site_sessions", true);
  const WebReply home = browser.get("/?go=school");
  hide("site_sessions", false);
  EXPECT_EQ(home.status, 503) << "a session that cannot be read is no signed-out child";
  EXPECT_NE(browser.get("/?go=school").body.find("שלום, יובל!"), std::string::npos);
}

TEST_F(SiteTest, AnAppCodeOpensItsSectionOnceAndNeverReachesTheLog) {
  auto kid = testing::open_kid_account(port(), "שירה", "7304");
  ASSERT_TRUE(kid) << kid.error().message;
  const testing::AppClient app(port());
  // Asks for a new code at each call, because a code opens the site only once.
  auto app_code = [&] {
    return app.post("/api/kid/webcode", {{"pid", kid->pid}, {"tok", kid->tok}}).value("code", "");
  };
  const std::string code = app_code();
  ASSERT_FALSE(code.empty());

  Browser browser(port());
  const WebReply opened = browser.get("/?appcode=" + code + "&go=school");
  EXPECT_EQ(opened.status, 303);
  EXPECT_EQ(opened.header("Location"), "/?go=school") << "the code leaves the address at once";
  EXPECT_EQ(browser.cookie("qv_site").size(), 32u);
  const std::string school = browser.get("/?go=school").body;
  EXPECT_NE(school.find("<h1>בית הספר</h1>"), std::string::npos);
  EXPECT_NE(school.find("שלום, שירה!"), std::string::npos);
  // Parents and children share one cookie name, so the session itself must say whose it is. A
  // child's session must not open the parents' page.
  EXPECT_EQ(browser.get("/parent").body.find(GREETING), std::string::npos) << "a child is no parent";

  Browser again(port());
  // A second browser with the same code gets the old-link note, so an address copied from the
  // first is worth nothing.
  EXPECT_EQ(again.get("/?appcode=" + code + "&go=school").header("Location"), "/?m=old_link") << "used once";
  // A fresh code with a section the site does not know still signs the child in, but leads to the
  // plain home. The unknown word is dropped and not passed on in the address.
  EXPECT_EQ(again.get("/?appcode=" + app_code() + "&go=nowhere").header("Location"), "/");

  // Waits for a logged redirect first, since output that has not arrived yet would let the search
  // below pass without looking at it.
  ASSERT_TRUE(_server->wait_for_line("[http] GET / 303", std::chrono::seconds(2)));
  for (const std::string& line : _server->output_lines())
    EXPECT_EQ(line.find(code), std::string::npos) << line;
}

TEST_F(SiteTest, AnUnknownAppCodeOpensNothing) {
  Browser browser(port());
  // A code that was never given out is answered like a used one, with the same note.
  const WebReply reply = browser.get("/?appcode=qqqqqqqqqqqqqqqq&go=school");
  EXPECT_EQ(reply.status, 303);
  EXPECT_EQ(reply.header("Location"), "/?m=old_link");
  EXPECT_EQ(browser.cookie("qv_site"), "");
  EXPECT_NE(browser.get("/?m=old_link").body.find("הקישור כבר לא בתוקף"), std::string::npos);
  // The section's name in the address is not enough: without a child's session the school page
  // stays closed.
  EXPECT_EQ(browser.get("/?go=school").body.find("<h1>בית הספר</h1>"), std::string::npos)
      << "nobody signed in";
}

// In the process, to read the book: what it keeps of a browser's session is the id's hash, never the id.
TEST(SiteSessions, TheBookKeepsOnlyTheHashOfASessionId) {
  // Runs without the fixture's server, on a store in memory, because the test has to look into the
  // parent book directly.
  ServerState state(ServerSettings{}, std::make_unique<MemoryStore>());
  // Sends one request through the server's dispatch on an event loop of its own and returns the
  // reply. The request is held here until the loop ends, so it outlives the coroutine's work on
  // it. The loop runs for 10 seconds at most, so a reply that never comes fails the test instead
  // of hanging it.
  auto answer = [&](Request request) {
    request.set(http::field::host, "site.test");
    request.prepare_payload();
    boost::asio::io_context io;
    std::optional<Response> response;
    boost::asio::co_spawn(io, dispatch(request, state),
                          [&](std::exception_ptr, Response r) { response.emplace(std::move(r)); });
    io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(response);
    return response ? std::get<StringResponse>(std::move(*response)) : StringResponse{};
  };
  // Any value will do as long as the cookie and the form carry the same one. The test can
  // therefore choose it and needs no GET of the page first.
  const std::string token(32, 'T');
  Request signup{http::verb::post, "/parent/signup", 11};
  // The host in the Origin must be the one `answer` puts in the Host header, or the form would be
  // refused as foreign.
  signup.set(http::field::origin, "https://site.test");
  signup.set(http::field::cookie, "qv_form=" + token);
  signup.set(http::field::content_type, "application/x-www-form-urlencoded");
  signup.body() = "name=Rina&pw=12345678&csrf=" + token;
  const StringResponse made = answer(std::move(signup));
  ASSERT_EQ(made[http::field::location], "/parent?m=signed_up");
  const std::string line(made[http::field::set_cookie]);
  ASSERT_TRUE(line.starts_with("qv_site=")) << line;
  // "qv_site=" is 8 characters and the id the 32 after them; the cookie's attributes follow and
  // are left out.
  const std::string id = line.substr(8, 32);

  const ParentBook& book = state.store().parents();
  // Asking with the cookie's own value finds no session. Someone who reads the table gets only
  // hashes, and a hash sent as a cookie would be hashed again and match nothing.
  EXPECT_EQ(book.session(id), std::nullopt);
  const auto session = book.session(qv::io::sha256_hex(id)).value_or(std::nullopt);
  ASSERT_TRUE(session);
  // The form token is stored as it is. Were it equal to the id, the book would keep the id after
  // all.
  EXPECT_NE(session->csrf, id);
  const auto parent = book.parent(session->parent_id).value_or(std::nullopt);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->password_hash.find("12345678"), std::string::npos);
  // The prefix names the way the password was hashed, so the stored text is the slow hash and not
  // a plain SHA-256 like that of the session id.
  EXPECT_TRUE(parent->password_hash.starts_with("scrypt$"));
}

}  // namespace
}  // namespace qavrin::server
