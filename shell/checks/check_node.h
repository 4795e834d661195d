// CheckNode: what every check run mode shares. A check mode is a plain node that the Shell adds as its own
// child when its option is on the command line; its one coroutine drives the running app the way a child
// would and ends the app with a verdict.
//
// Each assertion is a check: it prints one check line and remembers the first failure; the run goes on
// (a mode may end early at a gate with _end()). The run ends with one verdict line, the mode word and "PASS",
// or "FAIL: " and the first failing message, and the exit code 0 or 1. A wall-clock limit ends any run that
// is still going with its FAIL verdict, so a check that hangs never looks like one that is slow.
//
// Waits poll every 0.1 s on timers that run while the tree is paused (the Shell pauses it under a landscape
// game in an upright window), and so does the limit.
//
//   class Selftest : public CheckNode {
//    public:
//     Selftest() : CheckNode("Selftest", CheckNode::SHELL_TEST) {}
//    protected:
//     qv::Task<> _run() override {
//       auto signed_out = [this] { return !shell()->session()->logged_in(); };
//       bool ok = co_await _until(signed_out);
//       _check(ok, "מתחילים בלי חשבון");
//       co_await _end();
//     }
//   };
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/ui/button.h"
#include "shell/run_mode.h"
#include "shell/shell.h"

namespace qavrin {

class Shell;

class CheckNode : public qv::Node, public RunModeNode {
 public:
  enum class LineStyle {
    // "[shelltest] ok   message" / "[shelltest] FAIL message": the status padded to four characters.
    Padded,
    // "[live] ok message" / "[live] FAIL message".
    Joined,
  };
  struct Mode {
    std::string_view tag;   // "[shelltest]"
    std::string_view word;  // "SHELLTEST"
    LineStyle style = LineStyle::Padded;
    // A wait's budget when the call names none, in seconds of 0.1 s timer waits.
    double wait_s = 5.0;
    // A pause on a timer between the verdict line and the quit (0: none).
    double quit_pause_s = 0.0;
    // Wall-clock seconds after which a run still going ends with its FAIL verdict.
    double limit_s = 300.0;
  };
  static constexpr Mode SHELL_TEST{"[shelltest]", "SHELLTEST", LineStyle::Padded, 5.0, 0.0, 420.0};
  static constexpr Mode FRIENDS_LIVE{"[live]", "LIVETEST", LineStyle::Joined, 10.0, 0.3, 240.0};
  static constexpr Mode AVATAR_LIVE{"[live]", "LIVETEST", LineStyle::Joined, 15.0, 0.0, 240.0};
  static constexpr Mode GUEST_LIVE{"[live]", "LIVETEST", LineStyle::Joined, 15.0, 0.0, 240.0};
  static constexpr Mode PARTY_LIVE{"[live]", "LIVETEST", LineStyle::Joined, 10.0, 0.3, 240.0};

  // The environment variable that names the folder of the self-check's screenshots.
  static constexpr const char* SHOTS_ENV = "SHELLTEST_SHOTS";

  CheckNode(std::string name, Mode mode);

  void set_shell(Shell* shell) override { _shell = qv::Weak<Shell>(shell); }
  Shell* shell() const { return _shell.get(); }
  const Mode& mode() const { return _mode; }

  // Where the lines go; standard output (flushed at once) unless a test takes them.
  using LineSink = std::function<void(std::string_view)>;
  void set_line_sink(LineSink sink) { _sink = std::move(sink); }
  // Replaces the mode's wall-clock limit; before the node joins the tree.
  void set_limit_s(double seconds) { _mode.limit_s = seconds; }

  // The message of the first failed check; empty while every check passed.
  const std::string& failure() const { return _fail; }
  bool has_ended() const { return _ended; }

  static std::string check_line(const Mode& mode, bool ok, std::string_view message);
  std::string verdict_line() const;
  // The rest of the first user argument that begins with `prefix`; `fallback` when none does. An argument
  // equal to the prefix gives an empty text.
  static std::string _arg(std::string_view prefix, std::string fallback = "");
  // The names of the buttons under `root` (itself included, depth first, hidden ones too) that carry no
  // Hebrew word: not in their text, not in the `title`, `label` or `word` of the party kit's self-drawn
  // buttons, and not marked "titled".
  static std::vector<std::string> _wordless(const qv::Node& root);
  // The buttons of `screen` shown now whose middle lies on a control under `over` (itself included) that is
  // shown and stops touches, so that a tap on the button would land on that control instead: each as the
  // button's word (its name when it has none), "←" and the control's name, in tree order.
  static std::vector<std::string> _covered(const qv::Node& screen, const qv::Node& over);
  // The names as a message's tail: "[]" or "[A, B]".
  static std::string names_text(const std::vector<std::string>& names);

  // The first node named `name` under `root` (not `root` itself) that is a T; null when `root` is null or
  // holds none. A check that needs a node tests the pointer: a missing node fails that check, never the run.
  template <class T = qv::Node>
  static T* _find(const qv::Node* root, std::string_view name) {
    return root ? dynamic_cast<T*>(root->find_child(name, qv::Recursive::Yes)) : nullptr;
  }

 protected:
  void ready() override;
  // The mode's whole sequence; it ends with co_await _end().
  virtual qv::Task<> _run() = 0;

  // Prints the check line and remembers `message` when it is the first failure; returns `ok`.
  bool _check(bool ok, std::string_view message);
  // A line with the mode's tag that is no check (a measurement, a phase marker, a skipped check).
  void _note(std::string_view text);
  // Polls `condition` every 0.1 s until it holds (true) or the budget is spent (then its last value). A
  // condition that holds at once returns without a wait. A negative budget takes the mode's.
  qv::Task<bool> _until(std::function<bool()> condition, double budget_s = -1);
  // Emits `pressed` of the button (as a completed press does, so the screen's own handler runs); false, with
  // a note line naming it, when there is no such button.
  bool _press(qv::ui::Button* button, std::string_view name = "");
  bool _press(const qv::Node* root, std::string_view name) {
    return _press(_find<qv::ui::Button>(root, name), name);
  }
  // A real touch down on the middle of the button, through the viewport that draws it, and its release far
  // outside, so the press feedback and `button_down` run and the press is not completed. False when the
  // button is missing, drawn by no viewport, or did not take the touch.
  bool _touch_down(qv::ui::Button* button);
  // One timer of `seconds` that runs while the tree is paused.
  qv::Task<> _pause(double seconds);
  qv::Task<> _frames(int count = 1);
  // With SHOTS_ENV naming a folder: the window after the next frame, saved as <folder>/<name>.png; a save
  // that fails is ignored. Unset or empty: returns at once.
  qv::Task<> _shot(std::string name);
  // Prints the verdict line once, waits the mode's pause and quits with 0 or 1. Later calls do nothing.
  qv::Task<> _end();

  std::string _fail;

 private:
  qv::Task<> _start();
  qv::Task<> _watch_limit();
  void _print(std::string_view line);

  Mode _mode;
  qv::Weak<Shell> _shell;
  LineSink _sink;
  bool _ended = false;
};

}  // namespace qavrin
