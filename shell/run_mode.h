// What the Shell relies on of the nodes of its run modes: the checks and pictures that other parts of the app
// provide, each registered in the script registry under its own name, and made only when its option is on
// the command line (the build without a check leaves its name unregistered).
//
// The Shell makes the node with no arguments, hands it the Shell (and the doll check its picture path) before
// adding it as its own child, and reads nothing back: the node drives the running shell from its ready() and
// ends the app itself with its verdict and exit code.
//
//   class Selftest : public qv::Node, public qavrin::RunModeNode {
//    public:
//     void set_shell(qavrin::Shell* shell) override { _shell = qv::Weak<qavrin::Shell>(shell); }
//     ...
//   };
//   static const bool registered = qv::scripts().add<Selftest>(qavrin::RunModes::SHELL_TEST);
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os/args.h"
#include "engine/os/options.h"

namespace qavrin {

class Shell;

class RunModeNode {
 public:
  virtual ~RunModeNode() = default;
  // Called once, before the node joins the tree.
  virtual void set_shell(Shell* shell) = 0;
  // The doll check's picture path; empty for none. Other modes ignore it.
  virtual void set_shot(std::string /*path*/) {}
};

namespace RunModes {

// Script names of the run modes.
inline constexpr std::string_view DOLL_TEST = "shell/dolltest";
inline constexpr std::string_view FRIENDS_LIVE = "shell/livetest";
inline constexpr std::string_view AVATAR_LIVE = "shell/livetest_avatar";
inline constexpr std::string_view GUEST_LIVE = "shell/livetest_guest";
inline constexpr std::string_view PARTY_LIVE = "shell/livetest_party";
inline constexpr std::string_view SHELL_TEST = "shell/selftest";

struct Mode {
  std::string_view option;  // a whole user argument
  std::string_view script;
};
// In the order the Shell makes them; the avatar picture is taken between the first two and the rest. The doll
// check also starts for an argument "--dolltest=" followed by its picture path.
inline constexpr std::array<Mode, 2> BEFORE_AVATAR_SHOT = {{
    {"--dolltest", DOLL_TEST},
    {"--friendslive", FRIENDS_LIVE},
}};
inline constexpr std::array<Mode, 4> AFTER_AVATAR_SHOT = {{
    {"--avatarlive", AVATAR_LIVE},
    {"--guestlive", GUEST_LIVE},
    {"--partylive", PARTY_LIVE},
    {"--shelltest", SHELL_TEST},
}};

// A run mode that only a test build of the app has, such as the driver of a test that runs several copies of
// the app at once. The test build registers the node's class under `script` and adds the mode before main()
// runs (from a static initialiser); its options are then declared with the Shell's, and the Shell makes its
// node after every run mode above when the first of them is on the command line. The app's own build adds
// none, so its command line knows none of these options.
struct TestMode {
  std::string script;
  std::vector<qv::os::OptionSpec> options;  // the first one starts the mode
  // Whether a run with these arguments wants the window wide from the start, as the lava game's own run
  // modes get it: a landscape game would otherwise wait, paused, under a portrait window's rotate hint.
  // Empty: never.
  std::function<bool(const qv::os::Args&)> wide_window;
};
// Returns true, so it can initialise a static.
bool add_test_mode(TestMode mode);
const std::vector<TestMode>& test_modes();
// Whether a test mode that `args` start wants a wide window.
bool wants_wide_window(const qv::os::Args& args);

}  // namespace RunModes

}  // namespace qavrin
