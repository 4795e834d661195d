// The doll run mode: its look from the options, its judgement of a build, and whole runs in a tree of their
// own (dolls from the studio's figures served from memory, or made by hand to miss a part), with the window's
// pictures answered by the test in the app's place. Last, the mode as the Shell starts it.
#include "shell/checks/dolltest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/script_registry.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "engine/render/window_picture.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/test_studio_host.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

using doll::testing::StudioHost;
using qv::Json;

constexpr float PI = std::numbers::pi_v<float>;

// Every line the run printed, as printed.
struct Printed {
  // Declared before the capture that writes into it: members are destroyed in reverse order, so
  // the list outlives the capture. The lambda holds this, so a Printed must stay where it was
  // made.
  std::vector<std::string> lines;
  qv::LogCapture capture{[this](qv::LogLevel, std::string_view tag, std::string_view text) {
    lines.push_back(qv::format_log_line(tag, text));
  }};
  bool has(std::string_view line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  bool has_prefix(std::string_view prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
  }
};

// Replaces the whole set of options for the process, so options of an earlier case do not carry
// over.
void set_args(std::vector<std::string> args) {
  qv::os::set_user_args(qv::os::Args::parse(args));
}

// A doll check whose build gives what the test says: a studio doll from a host, a node made by hand, or
// nothing ever.
class GivenDolltest : public Dolltest {
 public:
  Live* live = nullptr;
  std::unique_ptr<qv::scene3d::Node3D> given;
  bool never = false;
  qv::Signal<> never_fires;

 protected:
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> _build(doll::Doll& doll, Json look) override {
    // Nothing fires this signal, so the coroutine stays suspended and only the deadline in
    // process() can end the run.
    if (never) co_await never_fires;
    // These runs have no Shell to take a client from, so the test supplies the host's. Without
    // one, the build hands over the given node, and a null one counts as a doll that was not
    // built.
    if (live) {
      doll.live = live;
      auto build = doll.build(std::move(look));
      co_return co_await std::move(build);
    }
    co_return std::move(given);
  }
};

// A doll with clips and a skeleton, but no bone of the given name: what a hand-made figure lacks.
std::unique_ptr<qv::scene3d::Node3D> hand_doll(bool with_skeleton) {
  // No animation player is added here, so build_reason() stops at the missing clips unless a test
  // moves a player into the figure.
  auto doll = std::make_unique<qv::scene3d::Node3D>("Doll");
  if (with_skeleton) {
    auto* skeleton = doll->add_child(std::make_unique<qv::scene3d::Skeleton3D>("Skeleton"));
    // One bone, and not ARM_BONE: the skeleton is found but find_bone() misses, which separates
    // "no arm" from "no skeleton".
    skeleton->add_bone("Hips");
  }
  return doll;
}

class DolltestRun : public testing::Test {
 protected:
  // The options are global to the process; clearing them keeps one test's command line out of the
  // next.
  ~DolltestRun() override { qv::os::set_user_args({}); }

  // Runs `check` in `tree` (paused or not) until it quits, answering every picture request as a window
  // would.
  void run(qv::SceneTree& tree, std::unique_ptr<GivenDolltest> made, bool paused = false) {
    // Taken before the move, because the tree owns the check afterwards.
    check = qv::Weak<GivenDolltest>(made.get());
    tree.set_paused(paused);
    tree.root()->add_child(std::move(made));
    // 600 steps of 1/30 s are 20 s of tree time; the clip wait of 1.8 s takes about 54 of them. A
    // run that never quits leaves the loop here and fails on the expectations instead of hanging.
    for (int frame = 0; frame < 600 && !tree.is_quitting(); ++frame) {
      tree.step(1.0 / 30);
      qv::render::answer_window_pictures([]() -> qv::Result<qv::render::Image> {
        qv::render::Image image;
        image.width = 2;
        image.height = 2;
        // Four pixels of four bytes, all the same value; the check only has to write the picture,
        // not look at it.
        image.pixels.assign(2 * 2 * 4, 200);
        return image;
      });
    }
  }
  std::string shot_path() const { return qv::io::user_path("doll.png").string(); }
  bool shot_written() const { return std::filesystem::exists(shot_path()); }

  Printed printed;
  qv::Weak<GivenDolltest> check;
};

TEST(Dolltest, RotationAngleIsTheSameForEitherSignOfAQuaternion) {
  const glm::quat id{1, 0, 0, 0};
  const glm::quat quarter = glm::angleAxis(PI / 2, glm::vec3(1, 0, 0));
  const glm::quat small = glm::angleAxis(0.1f, glm::vec3(0, 0, 1));
  // A negated quaternion is the same rotation, so each sign pair expects one angle. The last case
  // has the quarter turn on both sides, which leaves just the 0.1 between them.
  const struct {
    glm::quat a, b;
    float angle;
  } cases[] = {
      {id, id, 0.0f},
      {id, -id, 0.0f},
      {quarter, id, PI / 2},
      {-quarter, id, PI / 2},
      {small, id, 0.1f},
      {-small, id, 0.1f},  // a careless angle gives 2 pi - 0.1 here
      {small * quarter, quarter, 0.1f},
  };
  for (const auto& c : cases) {
    // acos is steep near 1: a float dot that is off by 6e-8 already gives an angle of about 7e-4
    // where 0 is expected, so a much tighter tolerance would fail on rounding.
    EXPECT_NEAR(Dolltest::rotation_angle(c.a, c.b), c.angle, 1e-3f) << c.angle;
  }
}

TEST(Dolltest, LookComesFromTheFirstOfEachOption) {
  // An option that is present but empty overrides the default, the first of two equal options wins
  // even over a later fuller one, and "--doll-items" without its "=" does not match the prefix, so
  // the default stays.
  const struct {
    std::vector<std::string> args;
    Json items;
    std::string hair;
  } cases[] = {
      {{}, {"tee", "pants", "shoes"}, "bob"},
      {{"--doll-items="}, Json::array(), "bob"},
      {{"--doll-items=tee,,pants,"}, {"tee", "pants"}, "bob"},
      {{"--doll-items=,hero", "--doll-items=tee"}, {"hero"}, "bob"},
      {{"--doll-hair=", "--doll-hair=ponytail"}, {"tee", "pants", "shoes"}, ""},
      {{"--doll-hair=ponytail"}, {"tee", "pants", "shoes"}, "ponytail"},
      {{"--doll-items"}, {"tee", "pants", "shoes"}, "bob"},
  };
  for (const auto& c : cases) {
    set_args(c.args);
    const Json look = Dolltest::look_from_args();
    EXPECT_EQ(look["items"], c.items) << testing::PrintToString(c.args);
    EXPECT_EQ(look["hair"], c.hair) << testing::PrintToString(c.args);
    EXPECT_EQ(look["body"], "ng9ze");
    EXPECT_EQ(look["hair_base"], true);
  }
  qv::os::set_user_args({});
}

TEST(Dolltest, BuildReasonsComeInTheirOrder) {
  StudioHost host("ng9ze", {"tee", "pants", "shoes"});
  doll::Doll good(host.live);
  auto node = doll::testing::build(good, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}});
  ASSERT_TRUE(node);
  EXPECT_EQ(Dolltest::build_reason(good, node.get(), true), "");

  // Each later fault hides behind the earlier ones.
  doll::Doll bad;
  // Faults are added from the last test in build_reason() to the first and left in place, so each
  // new one has to win over those already there. The node is the good doll's, which supplies the
  // clips.
  bad.hidden_tris = 0;
  EXPECT_EQ(Dolltest::build_reason(bad, node.get(), true), "הגוף לא הוסתר בכלל");
  EXPECT_EQ(Dolltest::build_reason(bad, node.get(), false), "") << "a bare body hides nothing";
  const auto clipless = hand_doll(true);
  // hidden_tris is still 0, so both faults hold and the missing clips must be the one reported.
  EXPECT_EQ(Dolltest::build_reason(bad, clipless.get(), true), "אין קליפים");
  bad.failed = {"חולצה: אין קובץ", "מכנסיים: אין קובץ"};
  // Two assets failed, but the reason names the first alone.
  EXPECT_EQ(Dolltest::build_reason(bad, node.get(), true), "נכס נכשל: חולצה: אין קובץ");
  bad.mask_mismatch = 2;
  EXPECT_EQ(Dolltest::build_reason(bad, node.get(), true), "אי-התאמה בטביעת אצבע (2)");
  EXPECT_EQ(Dolltest::build_reason(bad, nullptr, true), "הדמות לא נבנתה");
}

TEST_F(DolltestRun, APictureRunPlaysTheClipWhileTheTreeIsPausedAndPasses) {
  StudioHost host("ng9ze", {"tee", "pants", "shoes"});
  set_args({"--dolltest=" + shot_path()});
  auto made = std::make_unique<GivenDolltest>();
  made->live = host.live;
  // The check does not read the "--dolltest" option itself; the path reaches it through this
  // setter.
  made->set_shot(shot_path());
  // With the tree paused, the run gets through the clip wait only because the check, its timer and
  // the doll's player all keep going.
  run(host.tree, std::move(made), /*paused=*/true);
  EXPECT_EQ(host.tree.exit_code(), 0);
  // Asserted, not expected, since back() on an empty list is undefined.
  ASSERT_FALSE(printed.lines.empty());
  EXPECT_EQ(printed.lines.back(), "DOLLTEST PASS");
  EXPECT_TRUE(printed.has_prefix("[dolltest] זווית הזרוע מהמנוחה אחרי הקליפ: "));
  EXPECT_TRUE(printed.has_prefix("[dolltest] בנייה "));
  EXPECT_TRUE(printed.has_prefix("[dolltest] clips=live"));
  EXPECT_TRUE(shot_written());
}

TEST_F(DolltestRun, ABuildCheckAloneMeasuresNoArmAndSavesNoPicture) {
  StudioHost host("ng9ze", {"tee", "pants", "shoes"});
  set_args({"--dolltest"});
  auto made = std::make_unique<GivenDolltest>();
  made->live = host.live;
  // No shot was set, so _run() goes from the build's judgement straight to _end(): no stage, no
  // clip wait and no arm angle.
  run(host.tree, std::move(made));
  EXPECT_EQ(host.tree.exit_code(), 0);
  EXPECT_EQ(printed.lines.back(), "DOLLTEST PASS");
  EXPECT_FALSE(printed.has_prefix("[dolltest] זווית הזרוע"));
  EXPECT_FALSE(shot_written());
}

// Whatever fails, the picture is written and the verdict carries the first reason.
TEST_F(DolltestRun, AFaultyDollStillGetsItsPictureAndVerdict) {
  // The unknown clip leaves the arm at rest, so its angle line is printed and then fails. With a
  // wrong fingerprint both faults occur and the earlier one is the verdict. The hand-made figures
  // have no clips, which hides their missing skeleton or bone; the next test brings those reasons
  // out.
  const struct {
    const char* name;
    bool wrong_fingerprint;
    int hand_made;  // 0: the studio's doll; 1: no skeleton; 2: a skeleton without the arm bone
    std::string anim;
    std::string verdict;
    bool angle_line;
  } cases[] = {
      {"still clip", false, 0, "nosuchclip", "DOLLTEST FAIL: הקליפ לא זז: נתיבי הקליפים לא תואמים לשלד",
       true},
      {"mismatch first", true, 0, "nosuchclip", "DOLLTEST FAIL: אי-התאמה בטביעת אצבע (1)", true},
      {"no skeleton", false, 1, "stand", "DOLLTEST FAIL: אין קליפים", false},
      {"no arm", false, 2, "stand", "DOLLTEST FAIL: אין קליפים", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's picture, so that finding a file afterwards proves that this run
    // wrote it.
    std::filesystem::remove(shot_path());
    printed.lines.clear();
    // Each case needs a host of its own: a run leaves its tree quitting, and run() would not step
    // such a tree again.
    StudioHost host("ng9ze", {"tee", "pants", "shoes"}, c.wrong_fingerprint);
    set_args({"--dolltest=" + shot_path(), "--doll-anim=" + c.anim});
    auto made = std::make_unique<GivenDolltest>();
    if (c.hand_made == 0) made->live = host.live;
    if (c.hand_made > 0) made->given = hand_doll(c.hand_made == 2);
    made->set_shot(shot_path());
    run(host.tree, std::move(made));
    EXPECT_EQ(host.tree.exit_code(), 1);
    ASSERT_FALSE(printed.lines.empty());
    EXPECT_EQ(printed.lines.back(), c.verdict);
    EXPECT_EQ(printed.has_prefix("[dolltest] זווית הזרוע"), c.angle_line);
    EXPECT_TRUE(shot_written());
  }
}

TEST_F(DolltestRun, AHandMadeDollWithClipsButNoArmFailsOnTheMissingPart) {
  // The clips of a studio doll on a figure that lacks the bone (or the whole skeleton) they should turn.
  for (bool with_skeleton : {false, true}) {
    SCOPED_TRACE(with_skeleton);
    std::filesystem::remove(shot_path());
    printed.lines.clear();
    StudioHost host("ng9ze", {"tee", "pants", "shoes"});
    doll::Doll studio(host.live);
    auto built = doll::testing::build(studio, {{"items", {"tee"}}, {"hair", "bob"}});
    ASSERT_TRUE(built);
    auto figure = hand_doll(with_skeleton);
    auto* player = qavrin::doll::Doll::player(built.get());
    ASSERT_NE(player, nullptr);
    // Moves the player out of the studio doll into the figure. With clips present, build_reason()
    // has nothing to report and the checks on the skeleton and the arm bone decide the verdict.
    figure->add_child_node(player->parent()->remove_child(player));
    // The figure is handed over ready-made, so the Doll in _run() hides no triangles. Asking for
    // no garments keeps the hidden-body reason from coming first.
    set_args({"--dolltest=" + shot_path(), "--doll-items="});
    auto made = std::make_unique<GivenDolltest>();
    made->given = std::move(figure);
    made->set_shot(shot_path());
    run(host.tree, std::move(made));
    EXPECT_EQ(host.tree.exit_code(), 1);
    EXPECT_EQ(printed.lines.back(),
              with_skeleton ? "DOLLTEST FAIL: אין עצם LeftArm בשלד" : "DOLLTEST FAIL: אין שלד לדמות");
    EXPECT_TRUE(shot_written());
  }
}

TEST_F(DolltestRun, ABuildThatNeverEndsFailsAtTheWallClockLimit) {
  qv::SceneTree tree;
  set_args({"--dolltest"});
  auto made = std::make_unique<GivenDolltest>();
  made->never = true;
  // The deadline equals the time of ready(), so the first process() ends the run without any real
  // waiting.
  made->set_limit_s(0);
  run(tree, std::move(made), /*paused=*/true);
  EXPECT_EQ(tree.exit_code(), 1);
  ASSERT_FALSE(printed.lines.empty());
  EXPECT_TRUE(printed.lines.back().starts_with("DOLLTEST FAIL: בדיקת הדמות לא הסתיימה בתוך 0 שניות"))
      << printed.lines.back();
  // One verdict and no more. Progress lines start with "[dolltest]" and do not match this prefix.
  EXPECT_EQ(std::count_if(printed.lines.begin(), printed.lines.end(),
                          [](const std::string& l) { return l.starts_with("DOLLTEST"); }),
            1);
}

class DolltestShell : public testing_shell::ShellTest {
 protected:
  DolltestShell() { register_dolltest(); }
  // The registry outlives the test, so the mode is taken out again.
  ~DolltestShell() override { qv::scripts().remove(std::string(RunModes::DOLL_TEST)); }
};

TEST_F(DolltestShell, TheShellStartsItAndAnOfflineLiveBuildsNoDoll) {
  // The test's base is not the built-in origin, so the live client is offline.
  const std::string base = qv::os::user_args().value_or("base", "");
  // Setting the options replaces them all, so the fixture's base has to be passed on along with
  // the new option.
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base, "--dolltest"}));
  // Must exist before start(), or lines printed during the start would be missed.
  Printed lines;
  start();
  wait([&] { return tree.is_quitting(); }, 20);
  EXPECT_EQ(tree.exit_code(), 1);
  EXPECT_TRUE(lines.has("[dolltest] FAILED אין מניפסט"));
  ASSERT_FALSE(lines.lines.empty());
  // Searched for anywhere in the log, since the Shell prints into it too. The asset failure above
  // does not become the reason, because a missing doll is tested first.
  EXPECT_TRUE(lines.has("DOLLTEST FAIL: הדמות לא נבנתה"));
}

}  // namespace
}  // namespace qavrin
