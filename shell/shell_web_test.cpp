// The Shell's pages of the site and its debug state: the app-code address, what a failed code leaves
// behind, the running game's meter, and the web build's page global.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/os/features.h"
#include "engine/os/web_page.h"
#include "shell/config.h"
#include "shell/session.h"
#include "shell/test_http.h"
#include "shell/test_shell.h"
#include "shell/web_view.h"

namespace qavrin {
namespace {

using testing_shell::ScriptedHttp;
using testing_shell::ShellTest;

// The token of the account that write_signed_in_session saves.
constexpr std::string_view TOKEN = "t0k3n-for-tests-only-0123456789";

// A game with a frame meter.
class MeteredGame : public testing_shell::TestGame {
 public:
  std::optional<MeterFigures> meter() const override { return figures; }
  std::string state() const override { return "play"; }
  // Values with more decimals than the debug state shows, so that its rounding can be seen: 59.96
  // becomes 60.0, 16.649 becomes 16.6 and 12.34 becomes 12.3.
  MeterFigures figures{.avg_fps = 59.96, .med_ms = 16.649, .tris_k = 12.34, .calls = 42, .spikes = 3};
};

// Adds the pack "metered", whose entry names MeteredGame. The class and the pack must use the same
// key, or the opening would fail as it does for an entry with no registered class.
class ShellWebTest : public ShellTest {
 protected:
  ShellWebTest() {
    qv::scripts().add<MeteredGame>(METERED);
    games->add("games/metered/pack.json", testing_shell::pack_json(METERED));
  }
  // The script registry is reached through a global function and outlives the fixture, so the
  // entry is taken out again for the tests that follow.
  ~ShellWebTest() override { qv::scripts().remove(METERED); }
  static constexpr const char* METERED = "test/metered";
};

TEST_F(ShellWebTest, TheAppCodeAddressEncodesTheCodeAndTheSection) {
  const struct {
    std::string code, id;
    bool web;
    std::string tail;
  } cases[] = {
      {"AB12cd", "school", false, "/?appcode=AB12cd&go=school"},
      {"AB12cd", "school", true, "/?appcode=AB12cd&go=school&back=1"},
      {"a&go=evil", "school", false, "/?appcode=a%26go%3Devil&go=school"},
      {"x y#z", "a/b?c=d", false, "/?appcode=x%20y%23z&go=a%2Fb%3Fc%3Dd"},
      {"\xd7\xa9", "\r\n", false, "/?appcode=%D7%A9&go=%0D%0A"},
  };
  // The code and the section are percent-encoded separately, so neither can add a parameter: the
  // "&" and "=" of "a&go=evil" become %26 and %3D. Encoding goes byte by byte, so a two-byte UTF-8
  // letter gives %D7%A9. Only the web build adds back=1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    qv::os::ScopedFeature web("web", c.web);
    EXPECT_EQ(Shell::app_code_url(c.code, c.id), Config::base() + c.tail);
  }
}

TEST_F(ShellWebTest, TheSchoolOpensInTheWebViewAndAFailedCodeKeepsNoToken) {
  // The code route answers as `mode` says; the account check waits, so the account stays signed in.
  static std::atomic<int> mode = 0;
  // The handler captures nothing and reads the static `mode` on each request, so one server can
  // play both the working and the failing route.
  ScriptedHttp site([](const std::string& request) -> std::optional<std::string> {
    if (request.find("/api/kid/webcode") != std::string::npos) {
      // The code itself contains "&go=x", so the address expected below also shows that a code
      // from the server is encoded before use.
      if (mode == 0) return ScriptedHttp::reply(200, R"({"ok":true,"code":"C0DE&go=x"})");
      // A server that echoes what it was sent.
      return ScriptedHttp::reply(200, R"({"ok":false,"error":"bad tok t0k3n-for-tests-only-0123456789"})");
    }
    // No reply at all, rather than an error: a refusal could sign the account out before the code
    // is asked for.
    if (request.find("/api/kid/acct") != std::string::npos) return std::nullopt;
    return ScriptedHttp::reply(404, "");
  });
  // The base address and the saved session must both be in place before start(), after which the
  // test expects the account to be signed in.
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + site.base()}));
  testing_shell::write_signed_in_session("נועה");
  start();
  ASSERT_TRUE(shell->session()->logged_in());
  shell->webview()->quiet = true;

  mode = 0;
  qv::Task<bool> ok = shell->open_web("school");
  // open_web returns a task that ends later, after the reply; the result may be read once
  // is_done() is true.
  ASSERT_TRUE(wait([&] { return ok.is_done(); }));
  EXPECT_TRUE(ok.result());
  ASSERT_EQ(shell->webview()->opened.size(), 1u) << "inside the app, not outside";
  EXPECT_TRUE(shell->webview()->opened_external.empty());
  EXPECT_EQ(shell->webview()->opened[0], site.base() + "/?appcode=C0DE%26go%3Dx&go=school");
  EXPECT_FALSE(shell->debug_state().contains("web_err"));

  mode = 1;
  qv::Task<bool> failed = shell->open_web("school");
  ASSERT_TRUE(wait([&] { return failed.is_done(); }));
  EXPECT_FALSE(failed.result());
  // Still the one page from the first attempt: a failed code opens nothing.
  EXPECT_EQ(shell->webview()->opened.size(), 1u);
  EXPECT_EQ(home()->busy_message()->text(), "אין חיבור. נסו שוב");
  // The child sees a general message, while the server's own words go to the debug state. "bad
  // tok" must survive there and the token beside it must not, so the text is kept with the token
  // taken out.
  const std::string err = shell->debug_state().value("web_err", "");
  EXPECT_NE(err.find("bad tok"), std::string::npos) << err;
  EXPECT_EQ(err.find(TOKEN), std::string::npos) << err;
}

TEST_F(ShellWebTest, TheDebugStateCarriesTheMeterOnlyWhileAMeteredGameRuns) {
  testing_shell::write_signed_in_session("נועה");
  start();
  // A session saved before the start is enough to fill the identity fields; no server has answered
  // by this point.
  qv::Json state = shell->debug_state();
  EXPECT_EQ(state["pid"], "k7q2m9x0ab");
  EXPECT_EQ(state["name"], "נועה");
  EXPECT_EQ(state["ch"], "fox");
  EXPECT_EQ(state["me"], (qv::Json{{"kc", ""}, {"hs", ""}, {"prof", false}}));
  EXPECT_EQ(state["lumi"], -1);
  EXPECT_EQ(state["friends"], qv::Json::array());
  EXPECT_EQ(state["clan"], 0);
  EXPECT_TRUE(state["status"].is_string());
  // The key is absent altogether, not null, so contains() is the right question to ask.
  EXPECT_FALSE(state.contains("meter"));
  EXPECT_FALSE(state.contains("web_err"));

  shell->_open_game("upright");
  step(2);
  ASSERT_TRUE(shell->has_game());
  EXPECT_FALSE(shell->debug_state().contains("meter")) << "a game without a meter";
  shell->api()->exit();
  step(2);

  shell->_open_game("metered");
  step(2);
  ASSERT_TRUE(shell->has_game());
  // Figures from meter() are rounded to one decimal, and the game's state() is placed in the same
  // object. Comparing whole objects also catches an extra or missing key.
  EXPECT_EQ(shell->debug_state()["meter"], (qv::Json{{"fps", 60.0},
                                                     {"med_ms", 16.6},
                                                     {"tris_k", 12.3},
                                                     {"calls", 42},
                                                     {"spikes", 3},
                                                     {"state", "play"}}));
  shell->api()->exit();
  step(2);
  // The meter is read from the running game at each call, so nothing of it may remain after the
  // exit.
  EXPECT_FALSE(shell->debug_state().contains("meter"));
}

TEST_F(ShellWebTest, TheWebBuildPublishesTheDebugStateEverySecondWhenItsAddressAsks) {
  const struct {
    const char* name;
    bool web;
    const char* query;
    size_t scripts;
  } cases[] = {
      {"dbg without a value", true, "dbg", 2},
      {"dbg=1 among others", true, "game=&dbg=1", 2},
      {"no dbg", true, "debug=1", 0},
      {"not the web build", false, "dbg", 0},
  };
  // "debug=1" must not count as "dbg", and "dbg" needs no value and may stand anywhere in the
  // query. Outside the web build the query has no effect.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::os::ScopedFeature web("web", c.web);
    // The opposite of "web", so each case runs with exactly one of the two features set.
    qv::os::ScopedFeature desktop("desktop", !c.web);
    // The page's origin is the base address already given to the tests, or empty when there is
    // none.
    const std::string origin = qv::os::user_args().first_with_prefix("--base=").value_or("");
    qv::os::set_page(origin, c.query);
    qv::os::PageScriptRecorder page;
    start();
    tree.set_paused(true);  // it publishes while paused too
    // At 60 frames a second, 125 frames are a little over two seconds: two publishes, and not yet
    // a third.
    step(125);
    ASSERT_EQ(page.scripts().size(), c.scripts);
    for (const std::string& script : page.scripts()) {
      const std::string head = "window.__qv = ";
      ASSERT_TRUE(script.starts_with(head)) << script;
      // Cuts off the head and the last character, which ends the statement. What remains is a
      // string literal, so it is parsed twice: once to get the text and once to get the state
      // inside it.
      const qv::Json text = qv::Json::parse(script.substr(head.size(), script.size() - head.size() - 1));
      ASSERT_TRUE(text.is_string()) << "the global holds the state as JSON text";
      const qv::Json state = qv::Json::parse(text.get<std::string>());
      EXPECT_TRUE(state.contains("pid") && state.contains("status")) << state.dump();
    }
    tree.set_paused(false);
    // The next case calls start() again, so this Shell and its packs must be gone first.
    // remove_child hands back ownership, and reset() destroys the node at once.
    tree.root()->remove_child(shell).reset();
    tree.root()->remove_child(packs).reset();
    qv::os::clear_page();
  }
}

}  // namespace
}  // namespace qavrin
