/*
 * Declares the shell's command-line options with their value rules and help texts, and keeps the
 * list of test modes that other code adds. add_test_mode() fills one shared list, which
 * wants_wide_window() and declare_shell_options() read, so a mode must be added before they run to
 * have any effect. The server address is checked by base_problem(), which is handed to the
 * registry as the check of "--base".
 */
#include "shell/shell_options.h"

#include <tuple>

#include "engine/net/url.h"
#include "shell/run_mode.h"

namespace qavrin {

namespace RunModes {
namespace {

// A function-local static is built on first use, so a mode can be added from the initializer of a
// global in another source file, whatever order those run in.
std::vector<TestMode>& test_mode_list() {
  static std::vector<TestMode> modes;
  return modes;
}

}  // namespace

// The constant result lets a call initialize a global, as in `const bool added =
// add_test_mode(...)`. Duplicates are not looked for: a mode added twice is listed twice.
bool add_test_mode(TestMode mode) {
  test_mode_list().push_back(std::move(mode));
  return true;
}

// This is the live list, so a later add_test_mode() may move its elements; do not keep pointers or
// iterators into it across one.
const std::vector<TestMode>& test_modes() {
  return test_mode_list();
}

bool wants_wide_window(const qv::os::Args& args) {
  for (const TestMode& mode : test_mode_list()) {
    // A mode counts as asked for when its first option is given; its other options are not looked
    // at. The empty() test has to come first, as front() needs an element. A mode that answers
    // false does not end the search.
    if (mode.options.empty() || !mode.wide_window || !args.has(mode.options.front().name)) continue;
    if (mode.wide_window(args)) return true;
  }
  return false;
}

}  // namespace RunModes

std::string base_problem(std::string_view url) {
  // Must come before the parsing, which would turn these values down: "" and "//" hold nothing but
  // slashes and pass as no base at all.
  if (url.find_first_not_of('/') == std::string_view::npos) return "";
  if (url.find_first_of(" \t\r\n") != std::string_view::npos) return "is not a URL: it holds a space";
  auto parts = qv::net::parse_url(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return "is not an http or https URL";
  return "";
}

void declare_shell_options(qv::os::OptionRegistry& options) {
  options.add({.name = "base",
               .value = qv::os::OptionValue::Required,
               .value_name = "URL",
               .help = "talk to the server at URL (http or https) instead of the built-in one",
               .check = base_problem});
  options.add({.name = "game",
               .value = qv::os::OptionValue::Required,
               .value_name = "ID",
               .help = "open the game or world pack ID at start"});
  options.add({.name = "lobbydemo", .help = "show the party lobby of a made-up game over the home screen"});
  options.add({.name = "shellshot",
               .value = qv::os::OptionValue::Required,
               .value_name = "PNG",
               .help = "save a picture of the window 1.5 s after the start to PNG, then quit"});
  options.add({.name = "shellshot-login", .help = "with --shellshot: show the sign-in screen first"});
  options.add({.name = "shellshot-chip",
               .help = "with --shellshot: coins fly into a pinned, locked coin chip, pictured after 0.55 s"});
  options.add({.name = "avatarshot",
               .value = qv::os::OptionValue::Required,
               .value_name = "PNG",
               .help = "save a picture of the avatar editor once its doll is built to PNG, then quit"});
  options.add({.name = "avatartab",
               .value = qv::os::OptionValue::Required,
               .value_name = "TAB",
               .help = "with --avatarshot: the editor's tab (hair, skin or clothes; hair by default)"});
  // The value is optional: "--dolltest" only checks the build, "--dolltest=doll.png" saves the
  // picture too.
  options.add({.name = "dolltest",
               .value = qv::os::OptionValue::Optional,
               .value_name = "PNG",
               .help = "check the player's doll build (and save its picture to PNG), then quit"});
  options.add({.name = "doll-items",
               .value = qv::os::OptionValue::Required,
               .value_name = "LIST",
               .help = "with --dolltest: the garments, separated by commas (tee,pants,shoes by default)"});
  options.add({.name = "doll-hair",
               .value = qv::os::OptionValue::Required,
               .value_name = "STYLE",
               .help = "with --dolltest: the hair style (bob by default; empty for none)"});
  options.add({.name = "doll-anim",
               .value = qv::os::OptionValue::Required,
               .value_name = "CLIP",
               .help = "with --dolltest: the clip its picture plays (stand by default)"});
  options.add({.name = "friendslive", .help = "check the friends screens against the server, then quit"});
  options.add({.name = "avatarlive", .help = "check the avatar editor against the server, then quit"});
  options.add({.name = "guestlive", .help = "check the guest identity against the server, then quit"});
  options.add({.name = "partylive", .help = "check a party room against the server, then quit"});
  options.add({.name = "shelltest", .help = "check the whole shell against the test server, then quit"});
  // The live checks' own options. The account's token is never one of them: it comes in the environment
  // variable QAVRIN_LIVE_TOK or in a file only its owner may read.
  for (const auto& [name, value, help] : {
           // The rows must all deduce the same tuple type. String literals become const char*, so
           // a std::string in one row would not compile.
           std::tuple{"pid", "ID", "with a live check: the player id of the account A it acts as"},
           std::tuple{"tok-file", "FILE", "with a live check: read A's token from FILE (mode 0600)"},
           std::tuple{"bpid", "ID", "with --friendslive: the player id of B"},
           std::tuple{"cpid", "ID", "with --friendslive: the player id of C"},
           std::tuple{"bcode", "CODE", "with --friendslive: B's friend code"},
           std::tuple{"bgroup", "CODE", "with --friendslive: the join code of a group of B's"},
           std::tuple{"code", "CODE", "with --avatarlive or --guestlive: a one-time website sign-in code"},
           std::tuple{"mode", "ROLE", "with --partylive: invited, find or state (else the host)"},
       }) {
    options.add({.name = name, .value = qv::os::OptionValue::Required, .value_name = value, .help = help});
  }
  // The added modes' options go through the same registry, so they too are listed in the usage and
  // not taken for mistyped ones.
  for (const RunModes::TestMode& mode : RunModes::test_modes()) {
    for (const qv::os::OptionSpec& option : mode.options)
      options.add(option);
  }
}

}  // namespace qavrin
