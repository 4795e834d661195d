// The lobby in a scripted room: the host awaits its invitees, lets them go, sees the room's players, and its
// Start asks the room, whose start comes back as the start config. A picture of the room
// (lobby-room-four.png in the build folder).
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/audio/audio_server.h"
#include "engine/io/json_util.h"
#include "kit/party/lobby.h"
#include "kit/party/party_hub.h"
#include "kit/party/test_room.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::Json;
using testing::TestRoom;

// A hub that answers a room request at once and keeps what it was asked.
class FakeHub final : public PartyHub {
 public:
  // While this is null, party_open reports success but no answer comes; set it before the session
  // opens a room.
  Json answer;
  std::vector<Json> sent;
  bool is_online() const override { return true; }
  bool is_signed_in() const override { return true; }
  bool in_clan() const override { return true; }
  // The answer is emitted inside the call, before it returns, so the session must cope with
  // getting its room while still asking for it. The request is recorded first, in the same shape
  // as a message, so count() finds it under "gvo".
  bool party_open(const std::string& game, const std::vector<std::string>&, bool, bool) override {
    sent.push_back({{"t", "gvo"}, {"g", game}});
    if (!answer.is_null()) party_session.emit(answer);
    return true;
  }
  bool send_msg(const Json& msg) override {
    sent.push_back(msg);
    return true;
  }
  // Goes through send_msg, as party_cancel does, so that count() sees these requests too.
  bool party_skip(const std::string& s) override { return send_msg({{"t", "gvn"}, {"s", s}}); }
  bool party_cancel(const std::string& s) override { return send_msg({{"t", "gvc"}, {"s", s}}); }
  int count(std::string_view t) const {
    return static_cast<int>(std::ranges::count_if(sent, [&](const Json& m) { return m["t"] == t; }));
  }
};

// A room state in the menu phase with player 0 as host and all eight seats open. `who` is the
// inside of the JSON list: player objects parted by commas, without the brackets.
std::string lob(std::string_view who) {
  return std::string(R"({"t":"lob","ph":"menu","host":0,"bots":false,"can":true,"max":8,"cap":8,"who":[)") +
         std::string(who) + "]}";
}

// A lobby and a party session wired to a scripted room and a fake hub. Tests speak for the room
// with room_says, act with press, and read the outcome from the controls, the hub's record, the
// room's received messages and `starts`.
class LobbyRoomTest : public ScreenTest {
 protected:
  // One canvas serves all tests of the suite. SetUp asserts that it opened; on a failure there the
  // test body does not run.
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    ui.set_design_size({1280, 720});
    ui.set_target({1280, 720});
    sfx = add(std::make_unique<Sfx>());
    auto l = std::make_unique<Lobby>();
    l->setup({{"id", "lava"},
              {"name", "הרצפה היא לבה"},
              {"min", 1},
              {"max", 8},
              {"bots", true},
              {"levels", true}});
    lobby = add(std::move(l));
    lobby->start_requested.connect(*lobby, [this](const Json& c) { starts.push_back(c); });
    session = add(std::make_unique<PartySession>());
    session->game_id = "lava";
    session->conf = {{"base", room.base()}, {"origin", "http://127.0.0.1:8480"}};
    session->look = {{"kc", "G1"}, {"ch", "cat"}};
    // A clock that stands still, so no time passes for what the session reckons with now_ms,
    // however long a test takes.
    session->now_ms = [] { return std::int64_t{1'000'000}; };
    // Names "p1", the same invitee the host test opens the room with.
    hub.answer = {{"t", "gvs"}, {"s", "room1"}, {"k", "key"}, {"ids", {"p1"}}, {"ms", 20000}};
    session->hub = &hub;
    lobby->attach_party(session);
    settle();
  }
  // The condition is never true, so each round lasts its full 0.01 s: about 0.2 s of real time in
  // all for messages to arrive. The layout after each round gives changed controls their places
  // before the next tap.
  void settle() {
    for (int k = 0; k < 20; ++k) {
      tree.run_until_realtime([] { return false; }, 0.01);
      ui.layout();
    }
  }
  // Sends the texts in order and settles once, so a check sees the state after the last of them.
  void room_says(std::initializer_list<std::string> texts) {
    for (const std::string& t : texts)
      room.send(t);
    settle();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void press(qv::ui::Control* c) {
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->is_visible_in_tree()) << c->name();
    tap(c->global_rect().center());
    settle();
  }
  // Counts the texts the room got whose "t" is `t`; a text that does not parse adds 0.
  int received(std::string_view t) const {
    int n = 0;
    for (const std::string& text : room.received()) {
      auto m = qv::io::parse_json(text);
      n += m && (*m)["t"] == t;
    }
    return n;
  }
  int played(std::string_view id) const {
    return static_cast<int>(std::count(sfx->events().begin(), sfx->events().end(), id));
  }
  // Looked up on every call, since the lobby can rebuild its controls and a kept pointer would go
  // stale.
  qv::ui::Control* skip() const { return dynamic_cast<qv::ui::Control*>(lobby->find_child("SkipWait")); }

  TestRoom room;
  FakeHub hub;
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = nullptr;
  Lobby* lobby = nullptr;
  PartySession* session = nullptr;
  std::vector<Json> starts;
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(LobbyRoomTest, TheHostWaitsForFriendsThenStartsThroughTheRoom) {
  session->begin_open({"p1"});
  settle();
  // How far the opening has come here depends on timing: either it is still under way and Start is
  // disabled, or the session is already active.
  EXPECT_TRUE(lobby->start_button()->is_disabled() || session->active());
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->active(); }, 10));
  // "wel" comes first: it tells the session that it is player 0, which it needs to find itself in
  // the list and to know that it is the host.
  room_says({R"({"t":"wel","me":0})", lob(R"({"i":0,"kc":"G1"})")});

  // An awaited friend: Don't wait shows, Start is locked and says why.
  EXPECT_FALSE(lobby->start_button()->is_disabled());
  EXPECT_TRUE(lobby->start_button()->locked);
  EXPECT_EQ(lobby->start_button()->glyph, Pt::Glyph::Lock);
  EXPECT_EQ(lobby->start_button()->sub, "מחכים לחברים");
  EXPECT_EQ(lobby->seat(1)->state_text(), "ממתין...");
  ASSERT_TRUE(skip()->is_visible());
  // Locked is not disabled: the button takes the tap and answers with a sound, but nothing goes to
  // the room.
  press(lobby->start_button());
  EXPECT_EQ(played("oops"), 1);
  EXPECT_EQ(received("go"), 0);
  // Letting the one invitee go sends one "gvn" through the hub and ends the wait, which also
  // unlocks Start.
  press(skip());
  EXPECT_EQ(hub.count("gvn"), 1);
  EXPECT_FALSE(skip()->is_visible());

  // Three more children come in.
  room_says({lob(R"({"i":0,"kc":"G1"},{"i":1,"kc":"B2"},{"i":2,"kc":"G3"},{"i":3,"kc":"B3"})")});
  // The seat widget says "guest" for what the model calls a stranger.
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(lobby->seat(i)->kind(), "guest") << i;
  EXPECT_EQ(lobby->seat(4)->kind(), "empty");
  EXPECT_FALSE(lobby->start_button()->locked);
  // The picture is only written out, not compared; this part fails only when reading the pixels or
  // writing the file does.
  _oc.bind({1280, 720}, qv::render::colors::BLACK);
  ui.draw(_oc.canvas());
  auto image = _oc.target().read_pixels();
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(write_png(*image, testing_canvas::output_path("lobby-room-four.png")).has_value());

  press(lobby->start_button());
  EXPECT_EQ(played("chime"), 1);
  ASSERT_TRUE(tree.run_until_realtime([&] { return received("go") == 1; }, 5));
  EXPECT_TRUE(starts.empty()) << "the room starts the game, not the lobby";
  // One message in two adjacent literals, which the language joins. Its "who" has four players,
  // hence the 4 humans below, and its seed reaches the start config unchanged.
  room_says({R"({"t":"go","seed":42,"bots":false,"cap":8,"lv":0,"who":[{"i":0,"kc":"G1"},{"i":1,"kc":"B2"},)"
             R"({"i":2,"kc":"G3"},{"i":3,"kc":"B3"}]})"});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["seed"], 42);
  EXPECT_EQ(starts[0]["humans"], 4);
}

TEST_F(LobbyRoomTest, AGuestFollowsTheRoomsHost) {
  session->begin_guest({{"k", "ticket"}});
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->active(); }, 10));
  room_says({R"({"t":"wel","me":1})", lob(R"({"i":0,"kc":"G1"},{"i":1,"kc":"B1"})")});
  EXPECT_FALSE(lobby->model().host);
  EXPECT_FALSE(lobby->start_button()->is_visible());
  EXPECT_TRUE(dynamic_cast<qv::ui::Control*>(lobby->find_child("GuestNote"))->is_visible());
  EXPECT_FALSE(skip()->is_visible());
  // The switch is still there for a guest, but locked.
  EXPECT_TRUE(lobby->switch_of("bots")->locked);
}

}  // namespace
}  // namespace qavrin
