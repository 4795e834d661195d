/*
 * Checks how Args sorts and looks up arguments, mostly through a table whose rows pair an argument
 * list with the lookups and positionals it must give. The last test changes the process-wide
 * options and puts them back to empty.
 */
#include "engine/os/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::os {
namespace {

// One lookup and its expected answers. `has` true with no value means a flag, while `has` true
// with "" means "--name=".
struct Query {
  std::string name;
  bool has;
  std::optional<std::string> value;
};

struct Case {
  std::vector<std::string> args;
  std::vector<Query> queries;
  std::vector<std::string> positional;
};

TEST(Args, ParsesOptionsFlagsAndPositionals) {
  // Rows cover the borders between the kinds: "--port 8480" is a flag and a positional, a later
  // repeat replaces the earlier one even when it drops the value, and "--b=2" after a lone "--" is
  // no option.
  const Case cases[] = {
      {{}, {{"port", false, std::nullopt}}, {}},
      {{"--port=8480"}, {{"port", true, "8480"}, {"--port", true, "8480"}}, {}},
      {{"--verbose"}, {{"verbose", true, std::nullopt}}, {}},
      {{"--name="}, {{"name", true, ""}}, {}},
      {{"--url=http://a/b?c=d"}, {{"url", true, "http://a/b?c=d"}}, {}},
      {{"--port", "8480"}, {{"port", true, std::nullopt}}, {"8480"}},
      {{"--port=1", "--port=2"}, {{"port", true, "2"}}, {}},
      {{"--mode=x", "--mode"}, {{"mode", true, std::nullopt}}, {}},
      {{"game.json", "-v", "-", "--fast"},
       {{"fast", true, std::nullopt}, {"v", false, std::nullopt}},
       {"game.json", "-v", "-"}},
      {{"--a=1", "--", "--b=2", "--"}, {{"a", true, "1"}, {"b", false, std::nullopt}}, {"--b=2", "--"}},
      {{"--=x"}, {{"", false, std::nullopt}}, {"--=x"}},
      {{"--שם=ערך"}, {{"שם", true, "ערך"}}, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    // Names the row's arguments in every failure message below.
    SCOPED_TRACE(shown);
    Args args = Args::parse(c.args);
    for (const auto& q : c.queries) {
      EXPECT_EQ(args.has(q.name), q.has) << q.name;
      EXPECT_EQ(args.value(q.name), q.value) << q.name;
    }
    EXPECT_EQ(args.positional(), c.positional);
  }
}

TEST(Args, ParsesArgvSkippingTheProgram) {
  const char* argv[] = {"qavrin", "--check=boot", "--offline", "extra", nullptr};
  // The count of 4 leaves out the closing null pointer.
  Args args = Args::parse(4, argv);
  EXPECT_EQ(args.value("check"), "boot");
  EXPECT_TRUE(args.has("offline"));
  EXPECT_FALSE(args.has("qavrin"));
  EXPECT_EQ(args.positional(), std::vector<std::string>{"extra"});
}

TEST(Args, ValueOrFallsBackForFlagsAndAbsentNames) {
  Args args = Args::parse(std::vector<std::string>{"--flag", "--set=on"});
  EXPECT_EQ(args.value_or("set", "off"), "on");
  // A flag is present but has no value, so it gets the fallback just as a missing name does.
  EXPECT_EQ(args.value_or("flag", "off"), "off");
  EXPECT_EQ(args.value_or("missing", "off"), "off");
}

TEST(Args, UserArgsAreProcessWide) {
  set_user_args(Args::parse(std::vector<std::string>{"--screen=lava"}));
  EXPECT_EQ(user_args().value("screen"), "lava");
  set_user_args(Args());
  EXPECT_FALSE(user_args().has("screen"));
}

}  // namespace
}  // namespace qv::os
