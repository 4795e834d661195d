/*
 * Tests the checks on the values of "--base" and "--game", both in base_problem() itself and
 * through a registry filled by declare_shell_options().
 */
#include "shell/shell_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qavrin {
namespace {

TEST(ShellOptions, TheBaseMustBeAnHttpOrHttpsUrl) {
  struct Case {
    std::string base;
    bool usable;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8480", true},
      {"https://qavrin.example/", true},
      {"HTTP://h", true},
      {"http://h:1/prefix", true},
      {"", true},
      {"//", true},
      {"notaurl", false},
      {"127.0.0.1:8480", false},
      {"ws://127.0.0.1:8480", false},
      {"ftp://h", false},
      {"http://", false},
      {"http://:8480", false},
      {"http://h:99999", false},
      {"http://h x", false},
  };
  qv::os::OptionRegistry options;
  declare_shell_options(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(base_problem(c.base).empty(), c.usable);
    // The same value goes through the registry as well, which shows that the check is really
    // attached to the option. A registry problem and an empty base_problem() must exclude each
    // other in each row, including the empty "--base=".
    const auto problem = options.problem(qv::os::Args::parse(std::vector<std::string>{"--base=" + c.base}));
    EXPECT_EQ(problem.has_value(), !c.usable);
  }
}

TEST(ShellOptions, TheGameWantsAnId) {
  qv::os::OptionRegistry options;
  declare_shell_options(options);
  EXPECT_EQ(options.problem(qv::os::Args::parse(std::vector<std::string>{"--game=lava"})), std::nullopt);
  EXPECT_EQ(options.problem(qv::os::Args::parse(std::vector<std::string>{"--game"})),
            "--game needs a value: --game=ID");
}

}  // namespace
}  // namespace qavrin
