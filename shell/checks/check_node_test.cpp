/*
 * Runs CheckNode without the Shell, on a scene tree that the tests step by hand in sixtieths of a
 * second. A scripted subclass hands its protected steps to a coroutine lambda and collects the
 * printed lines, which are then compared with the expected lines, verdict and exit code. A script
 * starts inside add_child() and runs up to its first wait, so a pause or a limit has to be set
 * before the node is added. The static helpers are tested on small control trees built in place,
 * and the two scoped swaps on a real session and captions node.
 */
#include "shell/checks/check_node.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "kit/party/pt.h"
#include "shell/captions.h"
#include "shell/checks/captions_shown.h"
#include "shell/checks/token_swap.h"
#include "shell/session.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

// A check whose sequence the test writes; its lines are kept instead of printed.
class ScriptedCheck : public CheckNode {
 public:
  using Script = std::function<qv::Task<>(ScriptedCheck&)>;
  explicit ScriptedCheck(Script script, Mode mode = SHELL_TEST)
      : CheckNode("Check", mode), _script(std::move(script)) {
    // Set in the constructor because the sequence already prints while the node is being added.
    // The sink is a member of the same object, so the captured `this` lives as long as it does.
    set_line_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  std::vector<std::string> lines;
  // Scripts write these through their reference parameter, which lets a test read them after the
  // coroutine has gone.
  bool result = false;
  int evaluations = 0;

  using CheckNode::_check;
  using CheckNode::_end;
  using CheckNode::_find;
  using CheckNode::_frames;
  using CheckNode::_press;
  using CheckNode::_shot;
  using CheckNode::_until;

 protected:
  qv::Task<> _run() override { return _script(*this); }

 private:
  // Kept for the node's whole life: a coroutine lambda's captures live in the lambda object, not
  // in the coroutine's frame, so the object must outlast the run.
  Script _script;
};

class CheckNodeTest : public testing::Test {
 protected:
  // The tree owns the node and the pointer is borrowed. When this returns, the script has already
  // run to its first wait or to its end.
  ScriptedCheck* start(ScriptedCheck::Script script, CheckNode::Mode mode = CheckNode::SHELL_TEST) {
    return tree.root()->add_child(std::make_unique<ScriptedCheck>(std::move(script), mode));
  }
  // Stops as soon as the tree is quitting, so a generous time costs nothing once the run has
  // ended.
  void run_for(double seconds) {
    for (double t = 0; t < seconds && !tree.is_quitting(); t += 1.0 / 60)
      tree.step(1.0 / 60);
  }
  qv::SceneTree tree;
};

// In the padded style "ok" is filled to four characters and then separated, which gives three
// spaces before the message; the joined style has one.
TEST(CheckLine, EachStyleSpacesItsStatus) {
  const struct {
    CheckNode::Mode mode;
    bool ok;
    const char* line;
  } cases[] = {
      {CheckNode::SHELL_TEST, true, "[shelltest] ok   בדיקה"},
      {CheckNode::SHELL_TEST, false, "[shelltest] FAIL בדיקה"},
      {CheckNode::FRIENDS_LIVE, true, "[live] ok בדיקה"},
      {CheckNode::FRIENDS_LIVE, false, "[live] FAIL בדיקה"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckNode::check_line(c.mode, c.ok, "בדיקה"), c.line);
}

TEST_F(CheckNodeTest, TwoFailuresPrintBothAndTheVerdictNamesTheFirst) {
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    c._check(true, "ראשון");
    c._check(false, "שני");
    c._check(false, "שלישי");
    co_await c._end();
    // With the call that _start() makes after the script, _end() runs three times here; the four
    // expected lines show that only the first one prints.
    co_await c._end();
  });
  run_for(0.1);
  EXPECT_EQ(check->lines, (std::vector<std::string>{"[shelltest] ok   ראשון", "[shelltest] FAIL שני",
                                                    "[shelltest] FAIL שלישי", "SHELLTEST FAIL: שני"}));
  EXPECT_TRUE(tree.is_quitting());
  EXPECT_EQ(tree.exit_code(), 1);
}

TEST_F(CheckNodeTest, APassingRunEndsWithPassAfterTheModesPause) {
  ScriptedCheck* check = start(
      [](ScriptedCheck& c) -> qv::Task<> {
        c._check(true, "הכול טוב");
        co_await c._end();
      },
      CheckNode::FRIENDS_LIVE);
  // One frame is about 0.017 s, far inside the 0.3 s pause: the verdict is already out, but the
  // quit is still waiting.
  tree.step(1.0 / 60);
  ASSERT_FALSE(check->lines.empty());
  EXPECT_EQ(check->lines.back(), "LIVETEST PASS");
  EXPECT_FALSE(tree.is_quitting()) << "the friends live check waits 0.3 s before it quits";
  run_for(0.5);
  EXPECT_TRUE(tree.is_quitting());
  EXPECT_EQ(tree.exit_code(), 0);
}

// The script returns without _end(), so the verdict comes from _start(), which calls it once
// _run() is done.
TEST_F(CheckNodeTest, ASequenceWithoutAnEndStillGetsItsVerdict) {
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    c._check(false, "נכשל");
    co_return;
  });
  run_for(0.1);
  EXPECT_EQ(check->lines.back(), "SHELLTEST FAIL: נכשל");
  EXPECT_EQ(tree.exit_code(), 1);
}

TEST_F(CheckNodeTest, AWaitThatHoldsAtOnceTakesNoFrame) {
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    c.result = co_await c._until([] { return true; });
    c._check(c.result, "מיד");
  });
  // The sequence ran inside add_child: no frame was stepped.
  EXPECT_EQ(tree.frame(), 0u);
  // The first line is compared, not the last, because the script has ended by now and the verdict
  // follows it.
  EXPECT_EQ(check->lines.front(), "[shelltest] ok   מיד");
}

TEST_F(CheckNodeTest, AWaitIsTrueThroughItsLastEvaluation) {
  // A budget of 1 s is ten polls: the condition is evaluated ten times before a timer and once at the end.
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    // True on the eleventh evaluation alone, which is the one after the tenth and last timer. A
    // wait that returned false when its polls ran out, without looking again, would fail here.
    auto late = [&c] { return ++c.evaluations == 11; };
    c.result = co_await c._until(late, 1.0);
  });
  // Ten waits of 0.1 s cannot be over after 0.9 s, so the run must still be going; the next 0.5 s
  // takes it past them.
  run_for(0.9);
  EXPECT_FALSE(check->has_ended());
  run_for(0.5);
  EXPECT_TRUE(check->result);
  EXPECT_EQ(check->evaluations, 11);
}

TEST_F(CheckNodeTest, AWaitThatNeverHoldsIsFalseAfterItsBudgetAlsoWhileThePauseLasts) {
  // Paused before the check is added, so even its first timer starts under the pause. Timers that
  // stopped with the tree would leave the lines empty to the end.
  tree.set_paused(true);
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    auto never = [] { return false; };
    c.result = co_await c._until(never, 1.0);
    c._check(c.result, "לא קרה");
  });
  run_for(0.8);
  EXPECT_TRUE(check->lines.empty());
  // The extra time allows for waits that round up to whole frames: ten waits of seven frames take
  // about 1.17 s, and 1.3 s are stepped in all.
  run_for(0.5);
  EXPECT_EQ(check->lines.back(), "SHELLTEST FAIL: לא קרה");
}

TEST_F(CheckNodeTest, AHangingRunEndsAtItsLimitWithOneFailVerdict) {
  auto made = std::make_unique<ScriptedCheck>([](ScriptedCheck& c) -> qv::Task<> {
    auto never = [] { return false; };
    co_await c._until(never, 100.0);
    c._check(true, "אחרי ההמתנה");
  });
  // Must come before add_child(), since ready() reads the limit there. The script's own wait of
  // 100 s lies far beyond it, so only the limit can end this run.
  made->set_limit_s(2.0);
  ScriptedCheck* check = tree.root()->add_child(std::move(made));
  tree.set_paused(true);
  run_for(2.5);
  ASSERT_FALSE(check->lines.empty());
  EXPECT_EQ(check->lines.back().rfind("SHELLTEST FAIL: ", 0), 0u) << check->lines.back();
  EXPECT_EQ(tree.exit_code(), 1);
  // Check lines begin with the tag "[shelltest]" and verdicts with the word "SHELLTEST", so the
  // prefix counts verdicts alone.
  int verdicts = 0;
  for (const std::string& line : check->lines)
    verdicts += line.rfind("SHELLTEST", 0) == 0;
  EXPECT_EQ(verdicts, 1);
}

TEST_F(CheckNodeTest, PressingAMissingButtonIsFalseAndNoCrash) {
  auto* screen = tree.root()->add_child(std::make_unique<qv::ui::Control>("Screen"));
  auto* yes = screen->add_child(std::make_unique<qv::ui::Control>("Row"))
                  ->add_child(std::make_unique<qv::ui::Button>("כן", "Yes"));
  int presses = 0;
  yes->pressed.connect(*yes, [&presses] { presses++; });
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    const qv::Node* screen = c.tree()->root()->find_child("Screen");
    c._check(c._press(screen, "Yes"), "כן נלחץ");
    // The missing button only gives a note line, which is no failure in itself; it is the false
    // result passed to _check() that fails the run.
    c._check(c._press(screen, "No"), "לא נלחץ");
    // A typed null pointer picks the overload that takes a root and a name; a bare nullptr would
    // fit the button overload equally well and be ambiguous.
    const qv::Node* none = nullptr;
    c._check(!c._press(none, "Yes"), "בלי מסך אין מה ללחוץ");
    co_return;
  });
  // No frame was stepped: the signal's handler ran inside _press(), while the check was being
  // added.
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(check->lines,
            (std::vector<std::string>{"[shelltest] ok   כן נלחץ", "[shelltest] אין כפתור בשם No",
                                      "[shelltest] FAIL לא נלחץ", "[shelltest] אין כפתור בשם Yes",
                                      "[shelltest] ok   בלי מסך אין מה ללחוץ", "SHELLTEST FAIL: לא נלחץ"}));
}

TEST_F(CheckNodeTest, ASwappedTokenComesBackWhateverEndsTheStep) {
  auto* session = tree.root()->add_child(std::make_unique<Session>());
  session->_set_token("own");
  {
    TokenSwap swap(*session, "wrong");
    EXPECT_EQ(session->tok(), "wrong");
  }
  EXPECT_EQ(session->tok(), "own");
  // A run freed in the middle of its step: the swap goes with the coroutine's frame.
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    auto* s = dynamic_cast<Session*>(c.tree()->root()->find_child("Session", qv::Recursive::No));
    // The swap is a local of the coroutine, so destroying the suspended frame runs its destructor
    // and puts the token back.
    TokenSwap swap(*s, "wrong");
    auto never = [] { return false; };
    co_await c._until(never, 100.0);
  });
  run_for(0.2);
  // The wrong token must hold across frames while the step waits; otherwise the last comparison
  // would prove nothing.
  EXPECT_EQ(session->tok(), "wrong");
  check->queue_free();
  run_for(0.3);
  EXPECT_EQ(session->tok(), "own");
}

TEST_F(CheckNodeTest, ForcedCaptionsComeBackAsTheyWereAndNothingIsStored) {
  auto* session = tree.root()->add_child(std::make_unique<Session>());
  auto* captions = tree.root()->add_child(std::make_unique<Captions>());
  // Stores "off" first, because the switch reads as on when there is no captions file, and a
  // restored value could then not be told from the forced one.
  captions->set_enabled(false);
  {
    CaptionsShown shown(*session, *captions);
    EXPECT_TRUE(session->gombi());
    EXPECT_TRUE(captions->enabled());
  }
  EXPECT_FALSE(session->gombi());
  EXPECT_FALSE(captions->enabled());
  // The stored switch stayed off: a new captions node reads it back.
  EXPECT_FALSE(tree.root()->add_child(std::make_unique<Captions>())->enabled());
}

TEST_F(CheckNodeTest, ACoveredButtonIsOneWhoseMiddleAControlOverItWouldTake) {
  auto* screen = tree.root()->add_child(std::make_unique<qv::ui::Control>("Screen"));
  // Hands the control back so that a filter or hide() can be chained to it; the type is then the
  // plain Control.
  auto place = [](qv::ui::Control* c, float x, float y, float w, float h) {
    c->set_position({x, y});
    c->set_size({w, h});
    return c;
  };
  place(screen->add_child(std::make_unique<qv::ui::Button>("חזרה", "Back")), 0, 0, 100, 40);
  // The middle is (250, 20), which "Close" covers from x 240 to 260 and y 10 to 30. It is reported
  // by its title, while "Bare" has no word and appears under its name.
  auto* start = place(screen->add_child(std::make_unique<Pt::Btn>(10.f, "Start")), 200, 0, 100, 40);
  static_cast<Pt::Btn*>(start)->title = "להתחיל";
  place(screen->add_child(std::make_unique<qv::ui::Button>("", "Bare")), 400, 0, 100, 40);
  place(screen->add_child(std::make_unique<qv::ui::Button>("נסתר", "Hidden")), 0, 100, 100, 40)->hide();

  auto* over = tree.root()->add_child(std::make_unique<qv::ui::Control>("Over"));
  over->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  place(over, 0, 0, 1000, 1000);
  // Each control lies over one button's middle; only a shown one that stops touches takes it.
  auto* box = place(over->add_child(std::make_unique<qv::ui::Control>("Box")), 0, 0, 1000, 60);
  // The box spans the middles of all three shown buttons, so it would add three more entries if it
  // stopped touches.
  box->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  place(box->add_child(std::make_unique<qv::ui::Control>("Passes")), 40, 10, 20, 20)
      ->set_mouse_filter(qv::ui::MouseFilter::Pass);
  place(box->add_child(std::make_unique<qv::ui::Button>("", "Close")), 240, 10, 20, 20);
  place(box->add_child(std::make_unique<qv::ui::Button>("", "Fix")), 440, 10, 20, 20);
  // Lies over the middle of "Back" at (50, 20), as "Passes" does. One is hidden and the other lets
  // touches through, so "Back" is not listed.
  place(box->add_child(std::make_unique<qv::ui::Button>("", "Gone")), 40, 10, 20, 20)->hide();
  // Stops touches right over the middle of "Hidden" at (50, 120), but a button that is not shown
  // is skipped.
  place(over->add_child(std::make_unique<qv::ui::Control>("OverTheHidden")), 40, 110, 20, 20);
  EXPECT_EQ(CheckNode::_covered(*screen, *over), (std::vector<std::string>{"להתחיל←Close", "Bare←Fix"}));

  // A catcher over the whole screen takes every shown button's touch.
  over->set_mouse_filter(qv::ui::MouseFilter::Stop);
  // "Back" is under "Over" alone, while "Start" and "Bare" each have "Over" and their own small
  // button on top: 1 + 2 + 2 = 5.
  EXPECT_EQ(CheckNode::_covered(*screen, *over).size(), 5u);
}

TEST(CheckArg, TakesTheRestOfTheFirstArgumentWithThePrefix) {
  qv::os::set_user_args(
      qv::os::Args::parse(std::vector<std::string>{"--pid", "--tok=", "--bpid=b1", "--bpid=b2"}));
  const struct {
    const char* prefix;
    const char* fallback;
    const char* value;
  } cases[] = {
      {"--pid=", "", ""},     // "--pid" alone does not match
      {"--tok=", "x", ""},    // equal to the prefix: empty, not the fallback
      {"--bpid=", "", "b1"},  // the first one wins
      {"--cpid=", "none", "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckNode::_arg(c.prefix, c.fallback), c.value) << c.prefix;
  // The arguments are shared by the whole process, so they are cleared for the tests that follow.
  qv::os::set_user_args({});
}

TEST_F(CheckNodeTest, AScreenshotWithoutItsFolderWaitsNoFrame) {
  // The variable may be set in the shell that runs the tests, and _shot() would then ask for a
  // picture and wait for it.
  unsetenv(CheckNode::SHOTS_ENV);
  ScriptedCheck* check = start([](ScriptedCheck& c) -> qv::Task<> {
    co_await c._shot("x");
    c._check(true, "בלי תמונה");
  });
  // Nothing steps the tree here, so this line exists only if _shot() returned without waiting for
  // a frame.
  EXPECT_EQ(check->lines.front(), "[shelltest] ok   בלי תמונה");
}

TEST(Wordless, ListsTheButtonsWithoutAHebrewWordDepthFirst) {
  auto root = std::make_unique<qv::ui::Button>("OK", "Root");
  auto* box = root->add_child(std::make_unique<qv::ui::Control>("Box"));
  box->add_child(std::make_unique<qv::ui::Button>("Next", "Latin"));
  auto* titled = box->add_child(std::make_unique<qv::ui::Button>("X", "Titled"));
  // Exempt through the mark alone; its text "X" has no Hebrew letter.
  WordRule::mark_titled(*titled);
  box->add_child(std::make_unique<qv::ui::Button>("כן", "Hebrew"));
  // U+05B0 is a Hebrew vowel point, not a letter, so this text does not count as a word.
  box->add_child(std::make_unique<qv::ui::Button>("\u05B0!", "PointOnly"));
  auto* hidden = box->add_child(std::make_unique<qv::ui::Control>("Hidden"));
  // Hiding the parent changes nothing for _wordless(), which lists buttons that are not shown,
  // unlike _covered().
  hidden->set_visible(false);
  hidden->add_child(std::make_unique<qv::ui::Button>("Go", "HiddenLatin"));
  auto* drawn = box->add_child(std::make_unique<Pt::Btn>(10.f, "Drawn"));
  drawn->title = "להתחיל";
  box->add_child(std::make_unique<Pt::Btn>(10.f, "DrawnBare"));
  auto* sw = box->add_child(std::make_unique<Pt::Switch>(10.f, "Toggle"));
  sw->label = "בוטים";
  auto* level = box->add_child(std::make_unique<Pt::LevelBtn>(10.f, "Level"));
  // A self-drawn button's own word has to be Hebrew too: "easy" puts it on the list, while the
  // Hebrew label keeps "Toggle" off it.
  level->word = "easy";
  EXPECT_EQ(CheckNode::_wordless(*root),
            (std::vector<std::string>{"Root", "Latin", "PointOnly", "HiddenLatin", "DrawnBare", "Level"}));
  EXPECT_EQ(CheckNode::names_text({"A", "B"}), "[A, B]");
}

}  // namespace
}  // namespace qavrin
