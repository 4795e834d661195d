// The lobby screen: its pictures in each layout mode and room (saved as lobby-*.png in the build folder) and
// the rules of its controls over the lobby model.
#include "kit/party/lobby.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/audio/audio_server.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "kit/party/pt_art.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::Json;
using qv::render::Vec2;

// Null when there is no such node or when it is not a Control. press() checks for that; a test
// that uses the result directly relies on the control being there.
qv::ui::Control* ctl(const qv::Node* root, std::string_view name) {
  return dynamic_cast<qv::ui::Control*>(root->find_child(name));
}

// A minimum of 1 lets a host start alone. It has no extras, so no extra control is built.
Json lava_def() {
  return {{"id", "lava"},
          {"name", "הרצפה היא לבה"},
          {"tagline", "קופצים על אבנים מעל הלבה"},
          {"min", 1},
          {"max", 8},
          {"bots", true},
          {"levels", true}};
}

// The same game with a minimum of 2, so a lone host without bots is refused, and with one extra,
// "len", preset to its second option.
Json demo_def() {
  Json def = lava_def();
  def["min"] = 2;
  def["extras"] = Json::array(
      {{{"id", "len"}, {"label", "אורך"}, {"options", Json::array({"קצר", "ארוך"})}, {"value", 1}}});
  return def;
}

// A lobby on a test screen, without a party session; the tests that need one attach it themselves.
// Frames are stepped by hand, and sounds are read from the record that Sfx keeps.
class LobbyTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    sfx = add(std::make_unique<Sfx>());
    // The portrait cache outlives a test, so it is emptied before and after each one. Otherwise a
    // portrait loaded from one test's art could turn up in the next.
    PtArt::clear_cache();
  }
  // Runs also after a test that stopped at a failed ASSERT, so its mounted art does not stay
  // behind.
  void TearDown() override {
    qv::io::unmount("lobby-test");
    PtArt::clear_cache();
  }

  // Design size and target size are equal, so one layout unit is one pixel. The lobby belongs to
  // the screen once added; the returned pointer only borrows it.
  Lobby* open(Json def, bool host = true, qv::render::Vec2i size = {720, 1280}) {
    ui.set_design_size(size);
    ui.set_target(size);
    _size = size;
    auto lobby = std::make_unique<Lobby>();
    lobby->setup(def, host);
    Lobby* l = add(std::move(lobby));
    settle();
    return l;
  }
  // Three frames of stepped time, 0.05 s in all, with a layout after each so that the next frame
  // works with current sizes.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      tree.step(1.0 / 60);
      ui.layout();
    }
  }
  // Turns or resizes the window under a lobby that is already open. _size has to follow, because
  // shoot() binds its canvas with it.
  void resize(qv::render::Vec2i size) {
    ui.set_design_size(size);
    ui.set_target(size);
    _size = size;
    settle();
  }
  // Uses EXPECT and returns an empty image on failure, so the pictures after a failed one are
  // still made.
  qv::render::Image shoot(const char* file) {
    settle();
    _oc.bind(_size, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    EXPECT_TRUE(image.has_value());
    if (image) {
      EXPECT_TRUE(write_png(*image, testing_canvas::output_path(file)).has_value()) << file;
    }
    return image ? std::move(*image) : qv::render::Image{};
  }
  // Does not settle after the tap. Two presses can thus follow each other closely, as the debounce
  // test needs; call settle() where the result has to be laid out first.
  void press(qv::ui::Control* c) {
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->is_visible_in_tree());
    tap(c->global_rect().center());
  }
  // Counts from the start of the test, so a check on one action compares with the count taken
  // before it.
  int played(std::string_view id) const {
    return static_cast<int>(std::count(sfx->events().begin(), sfx->events().end(), id));
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = nullptr;
  qv::render::Vec2i _size{720, 1280};
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(LobbyTest, PicturesOfEachModeAndRoom) {
  // The mode does not follow from the window's shape alone: 540 by 960 gives 'p', but 720 by 1280
  // gives 'd', as the wide 1280 by 720 does.
  const struct {
    const char* file;
    qv::render::Vec2i size;
    char mode;
    int players;  // room players besides me
    bool bots;
    int room_max;
  } shots[] = {
      {"lobby-portrait-solo.png", {540, 960}, 'p', 0, false, 0},
      {"lobby-landscape-bots.png", {1280, 720}, 'd', 0, true, 0},
      {"lobby-compact-four.png", {1000, 480}, 'l', 3, false, 0},
      {"lobby-tall-full.png", {720, 1280}, 'd', 5, false, 6},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.file);
    Lobby* lobby = open(demo_def(), true, s.size);
    EXPECT_EQ(lobby->mode(), s.mode);
    // The room goes straight into the model, with no session. The last row seats me and five
    // others in a room of six, so every seat within the maximum is taken.
    if (s.players > 0 || s.room_max > 0) {
      std::vector<RoomSeat> room{{0, "G2"}};
      for (int i = 1; i <= s.players; ++i)
        room.push_back({i, "B" + std::to_string(i)});
      lobby->model().apply_remote(room, 0, true, false, 1, 0, s.room_max);
    }
    if (s.bots) lobby->model().set_bots(true);
    settle();
    shoot(s.file);
    // The lobby is freed in the tree's next step, not here. Without that step the old screen would
    // still be there when the next one opens.
    lobby->queue_free();
    tree.step(1.0 / 60);
  }
}

TEST_F(LobbyTest, TheDefinitionDecidesWhichControlsShow) {
  // The third definition names no bots, levels or extras, and their absence hides the controls.
  // The friends switch does not depend on the definition.
  const struct {
    Json def;
    bool bots_switch;
    bool levels;
    bool extras;
  } cases[] = {
      {lava_def(), true, true, false},
      {demo_def(), true, true, true},
      {{{"id", "x"}, {"name", "משחק"}}, false, false, false},
  };
  for (const auto& c : cases) {
    Lobby* lobby = open(c.def);
    EXPECT_EQ(lobby->switch_of("bots") != nullptr, c.bots_switch);
    EXPECT_NE(lobby->switch_of("friends"), nullptr);
    EXPECT_EQ(lobby->find_child("LevelBlock") != nullptr, c.levels);
    EXPECT_EQ(lobby->find_child("Extra_len") != nullptr, c.extras);
    lobby->queue_free();
    tree.step(1.0 / 60);
  }
}

TEST_F(LobbyTest, SeatsBeyondTheMaximumAreBlockedAndStayBlocked) {
  Json def = lava_def();
  def["max"] = 3;
  Lobby* lobby = open(def);
  // With a maximum of 3, seat 0 is mine, seats 1 and 2 are free and seats 3 to 7 are blocked.
  for (int i = 0; i < LobbyModel::MAX_SLOTS; ++i)
    EXPECT_EQ(lobby->seat(i)->name_text(), i == 0 ? "אני" : i < 3 ? "מקום פנוי" : "חסום") << i;
  // Seat 5 lies beyond the maximum, so a tap, even by the host, neither opens it nor plays the
  // sound of a change.
  const int pops = played("pop");
  press(lobby->seat(5));
  EXPECT_EQ(played("pop"), pops);
  EXPECT_EQ(lobby->seat(5)->kind(), "blocked");
  press(lobby->seat(2));
  EXPECT_EQ(played("pop"), pops + 1) << "an open seat within the maximum closes";
  EXPECT_EQ(lobby->seat(2)->kind(), "blocked");
}

TEST_F(LobbyTest, ASoloHostStartsWithBotsAndIsDebounced) {
  Lobby* lobby = open(lava_def());
  std::vector<Json> starts;
  lobby->start_requested.connect(*lobby, [&](const Json& cfg) { starts.push_back(cfg); });
  // Bots and level are set through the controls, so the start config below also proves that the
  // taps reach the model.
  press(lobby->switch_of("bots"));
  press(ctl(lobby, "Level2"));
  settle();
  ASSERT_FALSE(lobby->start_button()->is_disabled());
  EXPECT_FALSE(lobby->start_button()->locked);
  press(lobby->start_button());
  press(lobby->start_button());  // a second tap of a quick finger
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(played("chime"), 1);
  // Eight open seats less mine.
  EXPECT_EQ(starts[0]["bots"], 7);
  EXPECT_EQ(starts[0]["level"], 2);
  // The condition is never true, so this runs for the whole pause plus a margin of 0.1 s.
  tree.run_until([] { return false; }, Lobby::START_DEBOUNCE_S + 0.1);
  press(lobby->start_button());
  EXPECT_EQ(starts.size(), 2u) << "a press after the pause counts again";
}

TEST_F(LobbyTest, StartRefusesWithTooFewPlayers) {
  Lobby* lobby = open(demo_def());  // at least two, no bots on
  Count starts(lobby->start_requested);
  EXPECT_TRUE(lobby->start_button()->locked);
  EXPECT_EQ(lobby->start_button()->glyph, Pt::Glyph::Lock);
  EXPECT_EQ(lobby->start_button()->sub, "צריך עוד שחקנים");
  // A locked Start still receives the tap: it refuses with a sound and emits no start.
  press(lobby->start_button());
  EXPECT_EQ(starts.n, 0);
  EXPECT_EQ(played("oops"), 1);
}

TEST_F(LobbyTest, AGuestSeesTheNoteAndChangesNothing) {
  Lobby* lobby = open(lava_def(), false);
  EXPECT_FALSE(lobby->start_button()->is_visible());
  EXPECT_TRUE(ctl(lobby, "GuestNote")->is_visible());
  EXPECT_FALSE(ctl(lobby, "SkipWait")->is_visible());
  auto* cap = dynamic_cast<qv::ui::Label*>(lobby->find_child("SettingsCap"));
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(cap->text(), "הגדרות (רק מי שפתח משנה)");
  press(lobby->switch_of("bots"));
  EXPECT_FALSE(lobby->model().bots_on);
  press(ctl(lobby, "Level1"));
  EXPECT_EQ(lobby->model().level, 0);
  // The count covers both refused taps above, the switch and the level button: one sound in all.
  EXPECT_EQ(played("oops"), 1);
  press(lobby->seat(3));
  EXPECT_EQ(lobby->seat(3)->kind(), "empty");
}

TEST_F(LobbyTest, TurningThePhoneRebuildsInTheSameState) {
  Lobby* lobby = open(lava_def(), true, {720, 1280});
  press(lobby->switch_of("bots"));
  press(ctl(lobby, "Level1"));
  // With bots on, this seat held a bot. It has to stay closed through the rebuild while seat 6
  // keeps its bot.
  press(lobby->seat(7));
  const int builds = lobby->builds();
  resize({1280, 500});
  EXPECT_EQ(lobby->mode(), 'l');
  // Only an increase is required, as one change of size may build more than once.
  EXPECT_GT(lobby->builds(), builds);
  // The rebuild makes new controls, so they are looked up again. What they show comes from the
  // model, which the rebuild leaves alone.
  EXPECT_TRUE(lobby->switch_of("bots")->is_on());
  auto* level1 = dynamic_cast<Pt::LevelBtn*>(lobby->find_child("Level1"));
  ASSERT_NE(level1, nullptr);
  EXPECT_TRUE(level1->is_on());
  EXPECT_EQ(lobby->seat(7)->kind(), "blocked");
  EXPECT_EQ(lobby->seat(6)->kind(), "bot");
}

TEST_F(LobbyTest, EachScreenKeepsItsOwnUnit) {
  Lobby* big = open(lava_def(), true, {720, 1280});
  const float em = big->em();
  // A second lobby fitted to a small window does not change the first one's widgets.
  auto small = std::make_unique<Lobby>();
  small->setup(lava_def());
  // The holder gives the second lobby 400 by 300 inside the same window, so both lobbies live at
  // once with different sizes.
  qv::ui::Control* holder = add(std::make_unique<qv::ui::Control>("Holder"));
  holder->set_size({400, 300});
  Lobby* other = holder->add_child(std::move(small));
  settle();
  // The units have to differ, or the two checks below would pass without proving anything.
  EXPECT_NE(other->em(), em);
  EXPECT_EQ(big->em(), em);
  EXPECT_EQ(big->start_button()->em(), em);
}

TEST_F(LobbyTest, BotSeatsTakeTheBotCodesInSlotOrder) {
  auto files = std::make_shared<qv::io::MemorySource>();
  // A 4 by 4 picture in one colour: 4 * 4 pixels of 4 bytes are 64 bytes, and a row is 16 bytes,
  // the stride passed. The encoder allocates `out`, so the bytes are copied into the string before
  // WebPFree releases it.
  const std::string square = [] {
    const std::string rgba(4 * 4 * 4, '\x60');
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t*>(rgba.data()), 4, 4, 16, &out);
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return bytes;
  }();
  files->add("kit/party/art/thumb-G1.webp", square);
  files->add("kit/party/art/thumb-B1.webp", square);
  // Mounted before the lobby opens and asks for its portraits, under the name that TearDown
  // unmounts.
  qv::io::mount(files, "lobby-test");
  Lobby* lobby = open(lava_def());
  lobby->model().set_bots(true);
  settle();
  // Both files hold the same picture, so pixels could not tell them apart. The checks compare
  // texture handles instead, which works because the cache returns the same one for the same code.
  const PtDraw::Tex g1 = PtArt::portrait("G1");
  const PtDraw::Tex b1 = PtArt::portrait("B1");
  ASSERT_NE(g1, nullptr);
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(lobby->seat(1)->face().tex, g1);
  EXPECT_EQ(lobby->seat(2)->face().tex, b1);
}

TEST_F(LobbyTest, ANoticeShowsWhileItHolds) {
  Json def = demo_def();
  Lobby* lobby = open(def);
  auto* session = add(std::make_unique<PartySession>());
  lobby->attach_party(session);
  // The signal is emitted by hand: the lobby listens to the attached session, and no room is
  // needed.
  session->notice.emit(std::string(Lobby::NOTICE_TOO_FEW));
  EXPECT_EQ(lobby->notice(), Lobby::NOTICE_TOO_FEW);
  EXPECT_EQ(lobby->start_button()->sub, Lobby::NOTICE_TOO_FEW);
  // Each change of the model makes the lobby look at its notice again. One player of two is still
  // too few, so it stays.
  lobby->model().set_level(1);
  EXPECT_EQ(lobby->notice(), Lobby::NOTICE_TOO_FEW) << "still too few";
  lobby->model().set_bots(true);
  EXPECT_EQ(lobby->notice(), "") << "bots fill the seats: the notice no longer holds";

  session->notice.emit(std::string(Lobby::NOTICE_FULL));
  EXPECT_EQ(lobby->notice(), Lobby::NOTICE_FULL);
  // Two players, both seated, so unseated() is 0 and the room is no longer too full for this
  // lobby.
  lobby->model().apply_remote({{0, ""}, {1, "G2"}}, 0, true, true, 1, 0);
  EXPECT_EQ(lobby->notice(), "") << "a room state that seats everyone";
}

TEST_F(LobbyTest, StartWaitsForTheRoomAndFallsBackToALocalStart) {
  Lobby* lobby = open(lava_def());
  std::vector<Json> starts;
  lobby->start_requested.connect(*lobby, [&](const Json& cfg) { starts.push_back(cfg); });
  // A room server that takes the connection but never answers: the room stays on its way until it closes.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, which lets the system pick a free one; getsockname below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system completes connections to a listening socket by itself. As accept is never called,
  // the session gets connected and then hears nothing.
  ASSERT_EQ(::listen(listener, 4), 0);
  // Must hold the buffer's size before getsockname, which overwrites it with the size used.
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  auto* session = add(std::make_unique<PartySession>());
  session->conf = {{"base", base}, {"origin", base}};
  session->game_id = "lava";
  lobby->attach_party(session);
  session->begin_guest({{"k", "abc"}});
  settle();
  EXPECT_TRUE(lobby->start_button()->is_disabled()) << "no start while the room is on its way";
  press(lobby->start_button());
  EXPECT_TRUE(starts.empty());
  // Half a second without an answer changes nothing: Start stays disabled while the session still
  // waits.
  tree.run_until([] { return false; }, 0.5);
  EXPECT_TRUE(lobby->start_button()->is_disabled());
  ::close(listener);
  // Closing the listener drops the connection that was never accepted. The session then gives up
  // on the room, and Start becomes usable again.
  ASSERT_TRUE(tree.run_until([&] { return !lobby->start_button()->is_disabled(); }, 10));
  EXPECT_EQ(lobby->notice(), Lobby::NOTICE_OFFLINE);
  EXPECT_EQ(lobby->start_button()->sub, Lobby::NOTICE_OFFLINE);
  // The offline notice is shown on the button but does not lock it. With no room left, the press
  // starts the game from the lobby itself, with me as the one human.
  press(lobby->start_button());
  ASSERT_EQ(starts.size(), 1u) << "alone after all: a local start";
  EXPECT_EQ(starts[0]["humans"], 1);
}

}  // namespace
}  // namespace qavrin
