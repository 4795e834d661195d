// LiveCheck: what the live checks share. Each is a run-mode node (run_mode.h) that acts as one child on a
// real server while an outside driver plays the others, prints one "[live] " line per assertion and phase,
// ends with one verdict line ("LIVETEST PASS" or "LIVETEST FAIL: " and the first failed message) and quits
// with exit code 0 or 1.
//
//   class Livetest : public LiveCheck {
//     qv::Task<> _run() override {
//       co_await _until([&] { return hub->me_ok(); }, 15.0);
//       if (!_check(hub->me_ok(), "מחובר")) { co_await _end(); co_return; }
//       ...
//     }
//   };
//
// Waits poll their condition every POLL_S on one-shot timers that run while the tree is paused (the shell
// pauses it under the rotate hint), so a landscape game in a portrait window does not stall a check. A run
// that outlasts its wall-clock limit (real time, however slow the frames) fails with its own verdict line.
//
// NOTE: the account's token never comes from the command line, where every local user's process list shows
// it: token() reads it from the environment variable TOKEN_ENV, else from the file that "--tok-file=" names,
// which must be readable by its owner only. Neither is ever printed; only its length is.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "shell/run_mode.h"

namespace qavrin {

class Shell;

class LiveCheck : public qv::Node, public RunModeNode {
 public:
  static constexpr std::string_view TAG = "[live] ";
  static constexpr std::string_view MODE_WORD = "LIVETEST";
  static constexpr double POLL_S = 0.1;
  static constexpr std::string_view TOKEN_ENV = "QAVRIN_LIVE_TOK";
  static constexpr std::string_view TOKEN_FILE_ARG = "--tok-file=";
  // A token longer than this is not one (the session refuses longer ones too).
  static constexpr std::size_t MAX_TOKEN_BYTES = 256;

  // `default_wait_s`: the budget of a wait that names none; `limit_s`: the wall-clock limit of the whole run;
  // `end_pause_s`: the pause between the verdict line and the quit.
  LiveCheck(double default_wait_s, double limit_s, double end_pause_s);

  void set_shell(Shell* shell) override;
  Shell* shell() const;

  // The first failed message; empty while every check passed.
  const std::string& failure() const { return _fail; }
  bool has_ended() const { return _ended; }

  // The rest of the first user argument that begins with `prefix`; empty when none does.
  static std::string _arg(std::string_view prefix);
  // The account token handed to the check (see the NOTE above), or empty with the reason in `why`.
  static std::string token(std::string* why = nullptr);
  // Prints `text` after the tag, as one line of standard output.
  static void _say(std::string_view text);

 protected:
  void ready() override;
  void process(double dt_s) override;

  // The mode's whole sequence; it ends with `co_await _end()` (at its end or at a gate).
  virtual qv::Task<> _run() = 0;

  // Polls `condition` every POLL_S for at most `budget_s` (negative: the mode's default); its last value.
  qv::Task<bool> _until(std::function<bool()> condition, double budget_s = -1.0);
  // One frame, or a pause of `seconds` on a timer that runs while the tree is paused.
  qv::Task<> _frame();
  qv::Task<> _pause(double seconds);
  // Remembers the first failed message, prints the check line and returns `ok`.
  bool _check(bool ok, std::string_view message);
  // The verdict line, the pause, the quit; later calls do nothing.
  qv::Task<> _end();

 private:
  void _verdict();

  qv::Weak<Shell> _shell;
  std::string _fail;
  bool _ended = false;
  double _default_wait_s;
  double _limit_s;
  double _end_pause_s;
  std::chrono::steady_clock::time_point _deadline{};
};

}  // namespace qavrin
