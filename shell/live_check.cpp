/*
 * Runs a check's coroutine as a tree node and turns its outcome into printed lines, one verdict
 * and an exit code. Entering the tree sets a deadline and starts the run; after that the coroutine
 * waits on tree timers while the per-frame step watches the real clock. Both paths end in the same
 * verdict, and the ended flag it sets keeps the later one from printing a second verdict or
 * changing the recorded failure.
 */
#include "shell/live_check.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/os/env.h"
#include "shell/shell.h"

namespace qavrin {

LiveCheck::LiveCheck(double default_wait_s, double limit_s, double end_pause_s)
    : _default_wait_s(default_wait_s), _limit_s(limit_s), _end_pause_s(end_pause_s) {
  // Frames must reach process() in a paused tree too, or the wall-clock limit would not fire
  // there.
  set_process_mode(qv::ProcessMode::Always);
}

void LiveCheck::set_shell(Shell* shell) {
  _shell = qv::Weak<Shell>(shell);
}

Shell* LiveCheck::shell() const {
  return _shell.get();
}

std::string LiveCheck::_arg(std::string_view prefix) {
  return Shell::_arg(prefix);
}

void LiveCheck::_say(std::string_view text) {
  std::string line(TAG);
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A non-empty environment variable wins and the file is then not looked at; an empty variable
// counts as unset. Both sources pass the same length and whitespace tests at the end.
std::string LiveCheck::token(std::string* why) {
  const auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return std::string();
  };
  std::string tok;
  if (auto from_env = qv::os::env(TOKEN_ENV); from_env && !from_env->empty()) {
    tok = *from_env;
  } else if (std::string path = _arg(TOKEN_FILE_ARG); !path.empty()) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return refuse("אין קובץ אסימון");
    // Anyone else who may read the file may act as the child.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return refuse("קובץ האסימון פתוח לאחרים (צריך 0600)");
    // Two spare bytes leave room for a line ending: 256 token bytes plus "\r\n" make 258 and pass,
    // 259 are refused before the file is read.
    if (info.st_size > static_cast<off_t>(MAX_TOKEN_BYTES) + 2) return refuse("קובץ האסימון ארוך מדי");
    std::ifstream in(path, std::ios::binary);
    tok.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Strips the end only, so "from-file\n" becomes "from-file"; whitespace further in stays and
    // is refused below.
    while (!tok.empty() && (tok.back() == '\n' || tok.back() == '\r' || tok.back() == ' '))
      tok.pop_back();
  } else {
    return refuse("אין אסימון (משתנה הסביבה או קובץ)");
  }
  if (tok.size() > MAX_TOKEN_BYTES) return refuse("האסימון ארוך מדי");
  if (tok.find_first_of(" \t\n\r") != std::string::npos) return refuse("האסימון לא תקין");
  return tok;
}

void LiveCheck::ready() {
  const auto limit = std::chrono::duration<double>(_limit_s);
  // The cast is needed because a sum with a double duration does not convert implicitly to the
  // clock's integer time point.
  _deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(limit);
  _run();
}

void LiveCheck::process(double /*dt_s*/) {
  if (_ended || std::chrono::steady_clock::now() < _deadline) return;
  // Must come before _verdict(), after which _check() records nothing. If an earlier check failed,
  // its message stays the one in the verdict.
  _check(false, "הבדיקה לא הסתיימה בזמן (" + std::to_string(static_cast<int>(_limit_s)) + " שניות)");
  _verdict();
  if (qv::SceneTree* t = tree()) t->quit(1);
}

qv::Task<bool> LiveCheck::_until(std::function<bool()> condition, double budget_s) {
  // Whole polls, so that a budget of 0.3 s is three timers and never a fourth one of rounding.
  const double budget = budget_s < 0 ? _default_wait_s : budget_s;
  // A part of a poll counts as a whole one: 0.25 s gives 2.5, so three polls. A budget of 0 gives
  // none and leaves only the final question below.
  for (int polls = static_cast<int>(std::ceil(budget / POLL_S - 1e-6)); polls > 0; --polls) {
    if (_ended) co_return false;
    if (condition()) co_return true;
    qv::SceneTree* t = tree();
    if (!t) co_return false;
    co_await t->timer(POLL_S, qv::ProcessMode::Always);
  }
  // Asks once more after the last timer, so a 0.3 s budget evaluates the condition up to four
  // times.
  co_return !_ended && condition();
}

qv::Task<> LiveCheck::_frame() {
  qv::SceneTree* t = tree();
  if (!t) co_return;
  co_await t->next_frame();
}

qv::Task<> LiveCheck::_pause(double seconds) {
  qv::SceneTree* t = tree();
  if (!t) co_return;
  co_await t->timer(seconds, qv::ProcessMode::Always);
}

bool LiveCheck::_check(bool ok, std::string_view message) {
  if (_ended) return ok;
  // An empty _fail means that all passed, so a failure without a message needs a text of its own.
  if (!ok && _fail.empty())
    _fail = message.empty() ? std::string("בדיקה ללא הודעה נכשלה") : std::string(message);
  std::string line(ok ? "ok " : "FAIL ");
  line.append(message);
  _say(line);
  return ok;
}

void LiveCheck::_verdict() {
  if (_ended) return;
  _ended = true;
  std::string line(MODE_WORD);
  line.append(_fail.empty() ? " PASS" : " FAIL: " + _fail);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

qv::Task<> LiveCheck::_end() {
  if (_ended) co_return;
  _verdict();
  const int code = _fail.empty() ? 0 : 1;
  if (_end_pause_s > 0) co_await _pause(_end_pause_s);
  if (qv::SceneTree* t = tree()) t->quit(code);
}

}  // namespace qavrin
