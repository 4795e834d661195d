/*
 * Tests GameApi in a bare scene tree with no app around it. Each test adds the API as a node,
 * injects the services it needs through set_services(), and compares the JSON or the signals that
 * come back. The cases cover absent services, a signed-in session, a doll build that spans tree
 * time, and the order of work in exit(). Tree time moves when a test runs the tree, so a
 * one-second build costs no real second.
 */
#include "shell/game_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "kit/live.h"
#include "server/testing/server_process.h"
#include "shell/config.h"
#include "shell/net.h"
#include "shell/session.h"
#include "shell/test_shell.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

class GameApiTest : public testing::Test {
 protected:
  // The base is set before a test makes its first node, so whatever reads Config::base() meets
  // this loopback port and not a configured server.
  GameApiTest() {
    const std::string base = "http://127.0.0.1:" + std::to_string(server::testing::unused_port());
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
  }
  // User args are process-wide. Clearing them keeps this base out of the next test; the tree
  // member is destroyed after this body has run.
  ~GameApiTest() override { qv::os::set_user_args({}); }

  // The tree owns the node. The returned pointer is good until the node or the tree is freed.
  GameApi* make_api() {
    auto a = std::make_unique<GameApi>();
    return tree.root()->add_child(std::move(a));
  }
  Session* make_session() {
    auto s = std::make_unique<Session>();
    return tree.root()->add_child(std::move(s));
  }

  qv::SceneTree tree;
};

TEST_F(GameApiTest, MeIsTheSignedInPlayerElseEmpty) {
  const qv::Json nobody = {{"logged_in", false}, {"pid", ""}, {"name", ""}, {"ch", ""}, {"gombi", false}};
  GameApi* api = make_api();
  EXPECT_EQ(api->me(), nobody) << "no session";

  // Written before make_session(), so that the new Session finds the account on disk.
  testing_shell::write_signed_in_session("נועה");
  Session* session = make_session();
  api->set_services({.session = session});
  EXPECT_EQ(
      api->me(),
      (qv::Json{
          {"logged_in", true}, {"pid", "k7q2m9x0ab"}, {"name", "נועה"}, {"ch", "fox"}, {"gombi", false}}));
  // The same API object must follow the session: after logout it reports the signed-out record
  // without a new set_services().
  session->logout();
  EXPECT_EQ(api->me(), nobody);
}

TEST_F(GameApiTest, PlaceholderStaysInsideItsFolder) {
  // An empty path means refused. Both slash styles are refused, and so is ".." inside a plain
  // name, as in "a..b.glb".
  const struct {
    const char* file;
    const char* path;
  } cases[] = {
      {"dino.glb", "kit/placeholder/dino.glb"},
      {"a..b.glb", ""},
      {"..", ""},
      {"../ui.h", ""},
      {"/etc/passwd", ""},
      {"sub/dino.glb", ""},
      {"sub\\dino.glb", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GameApi::placeholder(c.file), c.path) << c.file;
}

TEST_F(GameApiTest, PartyConfAndTheLookOfAGuest) {
  GameApi* api = make_api();
  EXPECT_EQ(api->party_conf(), (qv::Json{{"base", Config::base()}, {"origin", std::string(Config::ORIGIN)}}));
  EXPECT_EQ(api->party_look(), (qv::Json{{"kc", ""}, {"ch", "unicorn"}})) << "no session";
  api->set_services({.session = make_session()});
  EXPECT_EQ(api->party_look(), (qv::Json{{"kc", ""}, {"ch", "unicorn"}})) << "a guest has no ch";
  EXPECT_EQ(api->lumi(), -1) << "no hub";
}

// A doll builder that takes a second of tree time.
struct SlowBuilder {
  explicit SlowBuilder(qv::SceneTree& t) : tree(&t) {}
  int calls = 0;
  qv::Json last_request;
  GameApi::DollBuilder fn() {
    // The request is taken by value, so it lives in the coroutine frame across the wait. The call
    // is counted and the request stored before the first suspension, which lets a test read both
    // as soon as make_doll() returns.
    return [this](Live&, qv::Json request) -> qv::Task<GameApi::DollBuild> {
      calls++;
      last_request = request;
      co_await tree->timer(1.0);
      GameApi::DollBuild built;
      built.doll = std::make_unique<qv::Node>("Doll");
      built.report = {{"events", qv::Json::array()}, {"failed", false}, {"mask_mismatch", 0}, {"hidden", 0}};
      co_return built;
    };
  }
  qv::SceneTree* tree;
};

// Awaits a doll the way a game does; notes what came.
qv::Task<> take_doll(qv::Task<std::unique_ptr<qv::Node>> doll, bool& done, bool& got) {
  std::unique_ptr<qv::Node> node = co_await std::move(doll);
  done = true;
  got = node != nullptr;
}

TEST_F(GameApiTest, DollsAreNoneWithoutAnOnlineLiveClient) {
  GameApi* api = make_api();
  SlowBuilder builder(tree);
  api->on_build_doll = builder.fn();
  // Two ways to have no server: no Live at all, then a Live that is offline. The builder must not
  // be called in either.
  for (bool with_live : {false, true}) {
    Live* live = nullptr;
    if (with_live) {
      live = tree.root()->add_child(std::make_unique<Live>());
      live->set_offline(true);
    }
    api->set_services({.live = live});
    bool done = false, got = false;
    take_doll(api->make_doll(), done, got);
    EXPECT_TRUE(done) << "at once";
    EXPECT_FALSE(got);
    done = false;
    take_doll(api->make_doll_for({{"kc", "k1"}, {"hs", "bob"}, {"hc", 2}}), done, got);
    EXPECT_TRUE(done);
    EXPECT_FALSE(got);
  }
  EXPECT_EQ(builder.calls, 0);
  EXPECT_TRUE(api->doll_report().empty());
}

TEST_F(GameApiTest, ADollBuildHandsItsDollOverAndEndsWithItsGameApi) {
  Live* live = tree.root()->add_child(std::make_unique<Live>());
  live->set_offline(false);
  SlowBuilder builder(tree);

  GameApi* api = make_api();
  api->set_services({.live = live});
  api->on_build_doll = builder.fn();
  bool done = false, got = false;
  take_doll(api->make_doll(), done, got);
  EXPECT_EQ(builder.last_request, (qv::Json{{"me", qv::Json::object()}}));
  // The build waits 1 s of tree time, so the 2 s limit leaves room to spare.
  tree.run_until([&] { return done; }, 2.0);
  EXPECT_TRUE(got);
  // The fallback is true, so a report without the key fails here as well.
  EXPECT_EQ(api->doll_report().value("failed", true), false);

  // Freed while its builds run: neither build resumes into it.
  GameApi* doomed = make_api();
  doomed->set_services({.live = live});
  doomed->on_build_doll = builder.fn();
  bool mine_done = false, mine_got = false, other_done = false, other_got = false;
  take_doll(doomed->make_doll(), mine_done, mine_got);
  take_doll(doomed->make_doll_for({{"kc", "k1"}}), other_done, other_got);
  EXPECT_EQ(builder.last_request, (qv::Json{{"player", {{"kc", "k1"}}}}));
  doomed->on_build_doll = nullptr;  // the builder's closure must outlive its own build
  doomed->queue_free();
  // The condition never holds, so the full 2 s pass: twice the builder's wait, enough for a
  // wrongly surviving build to show itself.
  tree.run_until([] { return false; }, 2.0);
  // One build from the first API and two from the doomed one: they did start, so the unset flags
  // below mean they were cut off.
  EXPECT_EQ(builder.calls, 3);
  EXPECT_FALSE(mine_done);
  EXPECT_FALSE(other_done);
}

TEST_F(GameApiTest, ExitStopsTheVoiceThenAsksToClose) {
  Net* net = tree.root()->add_child(std::make_unique<Net>());
  auto made = std::make_unique<Voice>();
  made->set_services({.net = net});
  Voice* voice = tree.root()->add_child(std::move(made));
  GameApi* api = make_api();
  api->set_services({.voice = voice});
  int asked = 0;
  bool voice_quiet_when_asked = false;
  // The handler samples the voice at the moment of the signal. Checking after exit() returned
  // would not show which came first.
  api->exit_requested.connect(*api, [&] {
    asked++;
    voice_quiet_when_asked = voice->current_text().empty();
  });
  api->say("שלום לכולם");
  // Without text here, the empty text seen in the handler would prove nothing.
  ASSERT_EQ(voice->current_text(), "שלום לכולם") << "still being fetched";
  api->exit();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(voice_quiet_when_asked);
}

}  // namespace
}  // namespace qavrin
