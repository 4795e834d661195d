/*
 * Pins down how command-line strings become the game's run options and how those are then checked
 * against a course. Parsing itself reports no error: a number it cannot use leaves the field as it
 * was, which is why the first test compares whole sets of fields with their defaults. Refusals
 * come later, when start_level and start_stone are given the size of the course. The last test
 * covers a separate path, the registry that has to accept the option names.
 */
#include "games/lava/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/os/options.h"

namespace qavrin::lava {
namespace {

TEST(RunOptions, ArgumentsAreReadInOrderAndMalformedNumbersKeepTheirDefaults) {
  struct Case {
    std::vector<std::string> args;
    int bots;
    double gap;
    double shot_after;
    std::optional<int> level;
    int at;
  };
  // Order matters: --walktest sets seven bots, so --bots=3 holds only when it comes after. Numbers
  // out of range are clamped for bots (12 gives 7, -1 gives 0), while a negative or infinite
  // --shot_t is dropped. In the last row the later --level wins, but the unreadable --bots=x
  // leaves the earlier 4 in place.
  const Case cases[] = {
      {{}, 2, 99, 2.5, std::nullopt, 0},
      {{"--walktest", "--bots=3"}, 3, 99, 2.5, std::nullopt, 0},
      {{"--bots=3", "--walktest"}, 7, 99, 2.5, std::nullopt, 0},
      {{"--bots=12"}, 7, 99, 2.5, std::nullopt, 0},
      {{"--bots=-1"}, 0, 99, 2.5, std::nullopt, 0},
      {{"--bots=3x", "--gap=abc", "--shot_t=", "--level=1.5", "--at=--2"}, 2, 99, 2.5, std::nullopt, 0},
      {{"--gap=nan", "--shot_t=inf", "--shot_t=-1"}, 2, 99, 2.5, std::nullopt, 0},
      {{"--gap=0.5", "--shot_t=0", "--level=2", "--at=-1"}, 2, 0.5, 0, 2, -1},
      {{"--level=2", "--level=0", "--bots=4", "--bots=x"}, 4, 99, 2.5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunOptions o = RunOptions::parse(c.args);
    EXPECT_EQ(o.bots_n, c.bots);
    EXPECT_EQ(o.gap, c.gap);
    EXPECT_EQ(o.shot_after, c.shot_after);
    EXPECT_EQ(o.level, c.level);
    EXPECT_EQ(o.at, c.at);
  }
  // A repeated --shot keeps the last path, and the stray "x" does not disturb the other arguments.
  const RunOptions flags = RunOptions::parse(
      {"--autotest", "--drive", "--fp", "--look_down", "--shot=a.png", "--shot=b.png", "x"});
  EXPECT_TRUE(flags.autotest && flags.drive && flags.fp && flags.look_down);
  EXPECT_EQ(flags.shot_path, "b.png");
  EXPECT_TRUE(flags.ends_by_itself());
  EXPECT_EQ(flags.verdict_word(), "AUTOTEST");
  EXPECT_FALSE(RunOptions::parse({"--drive"}).ends_by_itself());
}

TEST(RunOptions, TheStartLevelAndStoneAreCheckedAgainstTheCourse) {
  struct Case {
    std::vector<std::string> args;
    int want;  // -1: refused
  };
  // With three levels the valid indexes are 0 to 2. The mode decides the rest: --autotest starts
  // at 0 and lifts -4 to 0, whereas --shot starts at 1 and refuses -1.
  const Case levels[] = {
      {{"--autotest"}, 0},
      {{"--autotest", "--level=-4"}, 0},
      {{"--walktest", "--level=2"}, 2},
      {{"--autotest", "--level=3"}, -1},
      {{"--shot=x.png"}, 1},
      {{"--shot=x.png", "--level=-1"}, -1},
  };
  for (const Case& c : levels) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto level = RunOptions::parse(c.args).start_level(3);
    if (c.want < 0) {
      ASSERT_FALSE(level);
      EXPECT_NE(level.error().message.find("אין שלב"), std::string::npos);
    } else {
      ASSERT_TRUE(level);
      EXPECT_EQ(*level, c.want);
    }
  }
  EXPECT_FALSE(RunOptions::parse({"--autotest"}).start_level(0)) << "a course without levels";

  struct Stone {
    int at;
    std::optional<int> want;
    bool ok;
  };
  // On ten stones a negative number counts from the end: -1 is 10 - 1 = 9 and -10 is 0. Zero means
  // no stone was asked for, which succeeds with an empty value, so stone 0 is reached only as -10.
  const Stone stones[] = {
      {0, std::nullopt, true},   {-1, 9, true}, {-10, 0, true}, {9, 9, true}, {10, std::nullopt, false},
      {-11, std::nullopt, false}};
  for (const Stone& s : stones) {
    SCOPED_TRACE(s.at);
    RunOptions o;
    o.at = s.at;
    auto got = o.start_stone(10);
    // This tests the outer result, not the optional inside it; for 0 the result is good and holds
    // nothing.
    ASSERT_EQ(static_cast<bool>(got), s.ok);
    if (s.ok) {
      EXPECT_EQ(*got, s.want);
    }
  }
}

TEST(RunOptions, TheAppTakesEveryOptionWhateverItsValue) {
  qv::os::OptionRegistry registry;
  declare_lava_game_options(registry);
  const std::vector<std::string> args = {"--autotest", "--level=x",   "--bots=99", "--shot=/tmp/a.png",
                                         "--shot_t=1", "--at=-1",     "--gap=zz",  "--drive",
                                         "--fp",       "--look_down", "--walktest"};
  // Bad values such as --level=x and --gap=zz must pass here too, since parsing falls back on its
  // defaults.
  EXPECT_EQ(registry.problem(qv::os::Args::parse(args)), std::nullopt);
}

}  // namespace
}  // namespace qavrin::lava
