// The Shell's run modes and picture modes in the test's own tree: stand-in run-mode nodes registered under
// the modes' script names, and the window's pictures answered (or not) by the test in the app's place.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/render/window_picture.h"
#include "kit/party/lobby.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/avatar/preview.h"
#include "shell/coin_chip.h"
#include "shell/login.h"
#include "shell/run_mode.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

using testing_shell::ShellTest;

// Every run-mode node made, in order: its script, the Shell it got and its picture path.
struct Made {
  std::string script;
  Shell* shell = nullptr;
  std::string shot;
  // True only if the Shell was set before the node entered the tree and the node's parent is that
  // same Shell.
  bool in_tree_with_shell = false;
};
// One list shared by all StandInMode instantiations. It outlives a single test, so the fixture's
// constructor clears it, and so do the tests that call start() in a loop.
std::vector<Made>& made_modes() {
  static std::vector<Made> made;
  return made;
}

// Each script name gives a type of its own, so a made node knows which mode it stands for without
// being told. The parameter is a reference to the constant, because a std::string_view cannot
// portably be a template argument by value.
template <const std::string_view& SCRIPT>
class StandInMode : public qv::Node, public RunModeNode {
 public:
  void set_shell(Shell* shell) override { _made.shell = shell; }
  void set_shot(std::string path) override { _made.shot = std::move(path); }

 protected:
  // Records on entering the tree, not on construction, and stores a copy. The entry therefore
  // holds only what set_shell() and set_shot() gave before the node was added; a later call would
  // not show in made_modes().
  void enter_tree() override {
    _made.script = SCRIPT;
    _made.in_tree_with_shell = _made.shell && parent() == _made.shell;
    made_modes().push_back(_made);
  }

 private:
  Made _made;
};

// How each picture mode ended, as its last log line says.
struct Ends {
  std::vector<std::string> lines;
  // The time-limit line begins with the same words as the plain failure, so the failure is matched
  // whole and only the time limit by its beginning; otherwise one line would count twice. The
  // callback keeps `this`, so an Ends stays where it was made. `lines` is declared first so that
  // it exists for as long as the capture does.
  qv::LogCapture capture{[this](qv::LogLevel, std::string_view tag, std::string_view text) {
    if (tag != "shell") return;
    if (text == "התמונה נשמרה") lines.push_back("saved");
    if (text == "התמונה לא נשמרה") lines.push_back("not saved");
    if (text.starts_with("התמונה לא נשמרה בתוך")) lines.push_back("too late");
  }};
};

class ShellModesTest : public ShellTest {
 protected:
  ShellModesTest() {
    made_modes().clear();
    qv::scripts().add<StandInMode<RunModes::DOLL_TEST>>(std::string(RunModes::DOLL_TEST));
    qv::scripts().add<StandInMode<RunModes::FRIENDS_LIVE>>(std::string(RunModes::FRIENDS_LIVE));
    qv::scripts().add<StandInMode<RunModes::AVATAR_LIVE>>(std::string(RunModes::AVATAR_LIVE));
    qv::scripts().add<StandInMode<RunModes::GUEST_LIVE>>(std::string(RunModes::GUEST_LIVE));
    qv::scripts().add<StandInMode<RunModes::PARTY_LIVE>>(std::string(RunModes::PARTY_LIVE));
    qv::scripts().add<StandInMode<RunModes::SHELL_TEST>>(std::string(RunModes::SHELL_TEST));
  }
  // The registry is global, so the names are taken out again for the tests that follow. GUEST_LIVE
  // may be gone already, as one test removes it itself.
  ~ShellModesTest() override {
    for (std::string_view s : {RunModes::DOLL_TEST, RunModes::FRIENDS_LIVE, RunModes::AVATAR_LIVE,
                               RunModes::GUEST_LIVE, RunModes::PARTY_LIVE, RunModes::SHELL_TEST})
      qv::scripts().remove(s);
  }
  // The user arguments, after the base the fixture gave.
  void args(std::vector<std::string> more) {
    // Keeps only the first of the current arguments and replaces the rest, so calls in a loop do
    // not pile up: after args({"--shelltest"}), args({}) leaves the base alone. The list must not
    // be empty here, since front() is read unchecked.
    more.insert(more.begin(), qv::os::user_args().all().front());
    qv::os::set_user_args(qv::os::Args::parse(more));
  }
  std::vector<std::string> scripts() const {
    std::vector<std::string> out;
    for (const Made& m : made_modes())
      out.push_back(m.script);
    return out;
  }
  // Plays the app's part once a frame was drawn: answers each waiting picture request with a small picture,
  // or with none as a window that cannot be read does. Returns how many were waiting.
  std::size_t draw_frame(bool drawn = true) {
    // A failed result is an answer too, so the count is the same for a drawn and an unreadable
    // window. The drawn one is 2 by 2 pixels at four bytes each, 16 bytes in all.
    return qv::render::answer_window_pictures([drawn]() -> qv::Result<qv::render::Image> {
      if (!drawn) return qv::fail("unreadable");
      qv::render::Image image;
      image.width = 2;
      image.height = 2;
      image.pixels.assign(2 * 2 * 4, 200);
      return image;
    });
  }
  std::string shot_path(const char* name) const { return qv::io::user_path(name).string(); }
};

// The second row gives the options in the reverse of the expected order, which shows that the
// Shell's own order decides and not the command line's. An empty "--dolltest=" still starts the
// mode, with no picture path. The last row holds near misses that must start nothing: a longer
// name, a value on an option without one, a single dash and no dash.
TEST_F(ShellModesTest, RunModesAreMadeInTheirOrderWithTheShellAndTheDollChecksPicture) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> made;
    std::string shot;
  } cases[] = {
      {{}, {}, ""},
      {{"--shelltest", "--partylive", "--guestlive", "--avatarlive", "--friendslive", "--dolltest"},
       {"shell/dolltest", "shell/livetest", "shell/livetest_avatar", "shell/livetest_guest",
        "shell/livetest_party", "shell/selftest"},
       ""},
      {{"--dolltest=/tmp/doll.png"}, {"shell/dolltest"}, "/tmp/doll.png"},
      {{"--dolltest="}, {"shell/dolltest"}, ""},
      {{"--shelltestx", "--partylive=1", "-shelltest", "shelltest"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    made_modes().clear();
    args(c.args);
    start();
    EXPECT_EQ(scripts(), c.made);
    for (const Made& m : made_modes()) {
      EXPECT_TRUE(m.in_tree_with_shell) << m.script << ": a child of the Shell, which it was given";
      if (m.script == "shell/dolltest") {
        EXPECT_EQ(m.shot, c.shot);
      }
    }
    EXPECT_FALSE(tree.is_quitting());
    // The next round calls start() in the same tree, so the old Shell and its packs node are taken
    // out and destroyed here first.
    tree.root()->remove_child(shell).reset();
    tree.root()->remove_child(packs).reset();
  }
}

TEST_F(ShellModesTest, ARunModeThisBuildLacksEndsTheAppWithOne) {
  // The option is still given but no node can be made for it, so the Shell has to end the app with
  // an error code instead of idling in a window where no check runs.
  qv::scripts().remove(RunModes::GUEST_LIVE);
  args({"--guestlive"});
  start();
  EXPECT_TRUE(made_modes().empty());
  EXPECT_TRUE(tree.is_quitting());
  EXPECT_EQ(tree.exit_code(), 1);
}

TEST_F(ShellModesTest, TheShellPictureIsTakenAfterItsTimeAndNoLaterOptionTakesEffect) {
  const struct {
    const char* name;
    std::vector<std::string> more;
    double after_s;
    bool writes;
    int exit_code;
  } cases[] = {
      {"plain", {}, Shell::SHELL_SHOT_AFTER_S, true, 0},
      {"with the sign-in screen", {"--shellshot-login"}, Shell::SHELL_SHOT_AFTER_S, true, 0},
      {"with the coin chip", {"--shellshot-chip"}, Shell::SHELL_SHOT_CHIP_AFTER_S, true, 0},
      {"a window that cannot be read", {}, Shell::SHELL_SHOT_AFTER_S, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    made_modes().clear();
    Ends ends;
    const std::string path = shot_path("shell.png");
    // A picture left by the round before would make exists() true, which matters most in the last
    // row, where nothing may be written.
    std::filesystem::remove(path);
    std::vector<std::string> a = {"--shellshot=" + path, "--shelltest", "--dolltest"};
    a.insert(a.end(), c.more.begin(), c.more.end());
    args(a);
    start();
    // The name is compared through std::string, because comparing two const char* would compare
    // addresses.
    EXPECT_EQ(shell->login() != nullptr, c.name == std::string("with the sign-in screen"));
    if (c.name == std::string("with the coin chip")) {
      // The chip's state is already set when start() returns, well before the picture is due.
      EXPECT_TRUE(shell->coin_chip()->pinned());
      EXPECT_EQ(shell->coin_chip()->balance(), 120);
      EXPECT_TRUE(shell->coin_chip()->locked());
    }
    EXPECT_EQ(draw_frame(), 0u) << "nothing is pictured before its time";
    // The two steps land 0.05 s on either side of the due time. For a delay of 1.5 s they reach
    // 1.45 s, with no request waiting yet, and 1.55 s, with exactly one.
    tree.step(c.after_s - 0.05);
    EXPECT_EQ(draw_frame(), 0u);
    tree.step(0.1);
    EXPECT_EQ(draw_frame(c.writes), 1u);
    // The file is looked at one step after the answer, the log line and the exit code one step
    // later. Comparing the whole list also shows that the end was logged once.
    step(1);
    EXPECT_EQ(std::filesystem::exists(path), c.writes);
    step(1);
    EXPECT_EQ(ends.lines, std::vector<std::string>{c.writes ? "saved" : "not saved"});
    EXPECT_TRUE(tree.is_quitting());
    EXPECT_EQ(tree.exit_code(), c.exit_code);
    EXPECT_TRUE(made_modes().empty()) << "options behind a picture mode never take effect";
    tree.root()->remove_child(shell).reset();
    tree.root()->remove_child(packs).reset();
  }
}

TEST_F(ShellModesTest, APictureThatIsNeverDrawnGivesUpWithOneAtItsTimeLimit) {
  Ends ends;
  args({"--shellshot=" + shot_path("never.png")});
  start();
  // No draw_frame() here, so the request stays unanswered. The steps stop one second before the
  // limit, where the app must still be running, and then one second after it.
  tree.step(Shell::PICTURE_LIMIT_S - 1);
  EXPECT_FALSE(tree.is_quitting());
  tree.step(2);
  EXPECT_EQ(ends.lines, std::vector<std::string>{"too late"});
  EXPECT_TRUE(tree.is_quitting());
  EXPECT_EQ(tree.exit_code(), 1);
}

// "--friendslive" takes effect although it stands after the picture option, while "--avatarlive"
// and "--shelltest" do not: the picture has a fixed place between the friends check and the avatar
// check. An empty "--avatartab=" falls back to the hair tab.
TEST_F(ShellModesTest, TheAvatarPictureShowsItsTabOnceThePreviewIsDoneAndComesAfterTheFirstChecks) {
  const struct {
    std::vector<std::string> more;
    const char* tab;
  } cases[] = {
      {{}, "hair"},
      {{"--avatartab=clothes"}, "clothes"},
      {{"--avatartab="}, "hair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    made_modes().clear();
    Ends ends;
    const std::string path = shot_path("avatar.png");
    std::vector<std::string> a = {"--shelltest", "--avatarshot=" + path, "--friendslive", "--avatarlive"};
    a.insert(a.end(), c.more.begin(), c.more.end());
    args(a);
    start();
    EXPECT_EQ(scripts(), std::vector<std::string>{"shell/livetest"}) << "the checks before the picture only";
    ASSERT_NE(shell->avatar_screen(), nullptr);
    EXPECT_EQ(shell->avatar_screen()->tab(), c.tab);
    // Without live assets the preview is done at once (it shows that the doll did not load).
    ASSERT_FALSE(shell->avatar_screen()->preview()->is_building());
    // The preview is done already, so the delay can be measured from the start.
    tree.step(Shell::AVATAR_SHOT_AFTER_S - 0.05);
    EXPECT_EQ(draw_frame(), 0u);
    tree.step(0.1);
    EXPECT_EQ(draw_frame(), 1u);
    step(1);
    EXPECT_EQ(ends.lines, std::vector<std::string>{"saved"});
    EXPECT_EQ(tree.exit_code(), 0);
    // Checked again after the picture, as its end must not let the remaining run modes start
    // either.
    EXPECT_EQ(scripts(), std::vector<std::string>{"shell/livetest"});
    tree.root()->remove_child(shell).reset();
    tree.root()->remove_child(packs).reset();
  }
}

TEST_F(ShellModesTest, TheLobbyDemonstrationStandsOverTheHomeUnderTheOverlays) {
  args({"--lobbydemo", "--friendslive"});
  start();
  step(2);
  // The search is not recursive, so it finds the lobby only as a direct child of the home.
  auto* lobby = dynamic_cast<Lobby*>(home()->find_child("Lobby", qv::Recursive::No));
  ASSERT_NE(lobby, nullptr) << "on the home layer's root";
  // Only the home's own screen is hidden. The home itself has to stay visible, because the lobby
  // is its child and would vanish with it.
  EXPECT_FALSE(home()->screen()->is_visible());
  EXPECT_TRUE(home()->is_visible_in_tree());
  EXPECT_EQ(lobby->model().max_players(), 8);
  EXPECT_EQ(lobby->model().min_players(), 2);
  EXPECT_TRUE(lobby->model().bots_allowed());
  EXPECT_TRUE(lobby->model().levels_on());
  EXPECT_EQ(Shell::lobby_demo_definition(),
            qv::Json::parse(R"({"id":"demo","name":"משחק לדוגמה","tagline":"אווירה של המשחק","min":2,"max":8,
              "bots":true,"levels":true,
              "extras":[{"id":"map","label":"מסלול","options":["קצר","ארוך"],"value":0}]})"));
  // The overlays keep their layers above the home layer's.
  for (const char* name : {"ChipLayer", "CaptionsLayer", "InvitesLayer"}) {
    // A missing layer and a node of another type both give null here, so the next line catches
    // either.
    auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(shell->find_child(name, qv::Recursive::No));
    ASSERT_NE(layer, nullptr) << name;
    EXPECT_GT(layer->layer(), Shell::HOME_LAYER) << name;
  }
  // Unlike a picture mode, the demonstration does not hold back the run modes.
  EXPECT_EQ(scripts(), std::vector<std::string>{"shell/livetest"}) << "the run modes still start";
  EXPECT_FALSE(tree.is_quitting()) << "it stays until the app ends";
}

}  // namespace
}  // namespace qavrin
