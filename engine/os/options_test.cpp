/*
 * Pins down the exact wording, layout and exit codes of OptionRegistry. Most tests share the
 * registry built by sample(), which has an option of each value kind, one with a check and one
 * that leaves the rest. Command lines go through Args::parse first, so the expectations also rest
 * on how that splits options from positional arguments.
 */
#include "engine/os/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::os {
namespace {

// The expected texts below depend on the names, value names, help texts and order given here; a
// change to one of them changes the usage test as well.
OptionRegistry sample() {
  OptionRegistry options;
  options.add({.name = "help", .help = "print this text and exit"});
  options.add({.name = "base",
               .value = OptionValue::Required,
               .value_name = "URL",
               .help = "the server",
               .check = [](std::string_view v) { return v.starts_with("http") ? "" : "is not a URL"; }});
  options.add(
      {.name = "game", .value = OptionValue::Required, .value_name = "ID", .help = "open ID\nat start"});
  options.add({.name = "shot", .value = OptionValue::Optional, .value_name = "PNG", .help = "picture"});
  options.add({.name = "harness", .help = "a run of its own", .leaves_the_rest = true});
  return options;
}

TEST(Options, NamesTheFirstArgumentThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> problem;
  };
  // The two long cases test the 80-byte cut. "--x=" and 76 letters make exactly 80 bytes. With 75
  // letters there are 79, and the first Hebrew letter has two bytes, so only its lead byte would
  // fit; it is left out whole. "--game=" passes because an empty value is still a value and "game"
  // has no check.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--base=http://h:1", "--game=lava", "--shot", "--shot=a.png"}, std::nullopt},
      {{"--game="}, std::nullopt},
      {{"--bsae=http://h:1"}, "unknown option --bsae=http://h:1"},
      {{"--game=lava", "--Game=lava"}, "unknown option --Game=lava"},
      {{"--help=1"}, "--help takes no value"},
      {{"--game"}, "--game needs a value: --game=ID"},
      {{"--base=notaurl"}, "--base=notaurl: is not a URL"},
      {{"--base=http://h:1", "--base=x"}, "--base=x: is not a URL"},
      {{"lava"}, "unexpected argument lava"},
      {{"-v"}, "unexpected argument -v"},
      {{"--", "--game=lava"}, "unexpected argument --game=lava"},
      {{"--x=a\nb"}, "unknown option --x=a?b"},
      {{"--x=" + std::string(200, 'a')}, "unknown option --x=" + std::string(76, 'a') + "..."},
      {{"--x=" + std::string(75, 'a') + "אב"}, "unknown option --x=" + std::string(75, 'a') + "..."},
      // A run that reads its own arguments takes what nobody declared, but declared options keep their rules.
      {{"--harness", "--stub", "--look=school", "extra"}, std::nullopt},
      {{"--stub", "--harness", "--base=x"}, "--base=x: is not a URL"},
  };
  const OptionRegistry options = sample();
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without arguments gets a label of its
    // own.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(options.problem(Args::parse(c.args)), c.problem);
  }
}

// The longest left column, "  --shot[=PNG]", has 14 characters, so the help texts start after 16.
// The second line of the "game" help is indented by the same 16.
TEST(Options, UsageListsEveryOptionInOneColumn) {
  EXPECT_EQ(sample().usage("Usage: p [options]\n\n", "\nThe end.\n"),
            "Usage: p [options]\n\n"
            "  --help        print this text and exit\n"
            "  --base=URL    the server\n"
            "  --game=ID     open ID\n"
            "                at start\n"
            "  --shot[=PNG]  picture\n"
            "  --harness     a run of its own\n"
            "\nThe end.\n");
}

TEST(Options, HelpWinsAndAProblemStopsWithCode2) {
  const OptionRegistry options = sample();
  const std::string usage = options.usage("Usage: p\n");
  EXPECT_EQ(options.early_exit(Args::parse(std::vector<std::string>{"--game=lava"}), "p", "Usage: p\n"),
            std::nullopt);

  // The unknown option stands first, which shows that help wins by rule and not by position.
  auto help =
      options.early_exit(Args::parse(std::vector<std::string>{"--bsae", "--help"}), "p", "Usage: p\n");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->code, 0);
  EXPECT_EQ(help->text, usage);

  // The same unknown option without "--help" now stops the program, with the problem line and a
  // blank line above the usage.
  auto wrong = options.early_exit(Args::parse(std::vector<std::string>{"--bsae"}), "p", "Usage: p\n");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->code, 2);
  EXPECT_EQ(wrong->text, "p: unknown option --bsae\n\n" + usage);
}

// Help is no built-in: with an empty registry "--help" is a problem like another unknown option,
// hence code 2 instead of 0.
TEST(Options, WithoutADeclaredHelpTheWordIsUnknown) {
  OptionRegistry options;
  auto stop = options.early_exit(Args::parse(std::vector<std::string>{"--help"}), "p", "");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->code, 2);
}

}  // namespace
}  // namespace qv::os
