/*
 * Runs a check's coroutine beside a wall-clock limit, and whichever reaches _end() first prints
 * the verdict and asks the tree to quit. Failures go through _check(), which keeps only the first
 * message in _fail; the verdict line and the exit code are both worked out from that one string.
 * The waiting helpers suspend on the scene tree and fetch it again around each wait, because the
 * node can leave the tree while it is suspended. The static helpers walk a node tree and report
 * button names as text that a check can put in its message.
 */
#include "shell/checks/check_node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"
#include "engine/render/image.h"
#include "engine/render/window_picture.h"
#include "engine/ui/viewport.h"
#include "kit/party/pt.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

constexpr double POLL_S = 0.1;
// A finger index no person's touch uses, so a check's touch never meets a real one.
constexpr int TOUCH_POINTER = 9;

// The word a self-drawn party button carries instead of its text.
const std::string* own_word(const qv::ui::Button& button) {
  // The pointer leads into the button itself, so it is good only while the button lives. Null
  // means an ordinary button; a self-drawn one without a word gives a pointer to an empty string.
  if (const auto* b = dynamic_cast<const Pt::Btn*>(&button)) return &b->title;
  if (const auto* s = dynamic_cast<const Pt::Switch*>(&button)) return &s->label;
  if (const auto* l = dynamic_cast<const Pt::LevelBtn*>(&button)) return &l->word;
  return nullptr;
}

void collect_wordless(const qv::Node& node, std::vector<std::string>& out) {
  if (const auto* b = dynamic_cast<const qv::ui::Button*>(&node)) {
    const std::string* word = own_word(*b);
    const bool worded = WordRule::has_hebrew_letter(b->text()) || WordRule::is_titled(*b) ||
                        (word && WordRule::has_hebrew_letter(*word));
    if (!worded) out.push_back(b->name());
  }
  // The walk goes on below a button as well, so a button nested in another is also examined.
  for (const auto& child : node.children())
    collect_wordless(*child, out);
}

template <class T>
void collect(const qv::Node& node, std::vector<const T*>& out) {
  if (const auto* t = dynamic_cast<const T*>(&node)) out.push_back(t);
  for (const auto& child : node.children())
    collect(*child, out);
}

// What a button says: its text, else the word of a self-drawn party button, else its name.
std::string word_of(const qv::ui::Button& button) {
  if (!button.text().empty()) return button.text();
  if (const std::string* word = own_word(button); word && !word->empty()) return *word;
  return button.name();
}

}  // namespace

CheckNode::CheckNode(std::string name, Mode mode) : qv::Node(std::move(name)), _mode(mode) {
  // The Shell runs while the tree is paused; the check keeps running with it whatever its parent says.
  set_process_mode(qv::ProcessMode::Always);
}

void CheckNode::ready() {
  // The limit comes first because _start() runs the sequence at once, up to its first wait; this
  // way the clock is already set when the first step runs.
  _watch_limit();
  _start();
}

qv::Task<> CheckNode::_start() {
  co_await _run();
  // A sequence that forgot its end still gets a verdict.
  co_await _end();
}

qv::Task<> CheckNode::_watch_limit() {
  qv::SceneTree* t = tree();
  // A limit of zero or less means no limit at all.
  if (!t || _mode.limit_s <= 0) co_return;
  // Real-time timers keep counting while the tree is paused and however slow the frames are.
  co_await t->timer(_mode.limit_s, qv::ProcessMode::Always);
  // The run may have ended while the timer ran, for instance during the pause before the quit.
  // Without this test a FAIL line could follow a printed PASS.
  if (_ended) co_return;
  const std::string message = fmt::format("הבדיקה לא הסתיימה בתוך {} שניות", _mode.limit_s);
  // Goes through _check() so that an earlier failure keeps its place in the verdict; the time-out
  // message is named there only when nothing failed before it.
  _check(false, message);
  co_await _end();
}

std::string CheckNode::check_line(const Mode& mode, bool ok, std::string_view message) {
  if (mode.style == LineStyle::Padded)
    return fmt::format("{} {} {}", mode.tag, ok ? "ok  " : "FAIL", message);
  return fmt::format("{} {}{}", mode.tag, ok ? "ok " : "FAIL ", message);
}

std::string CheckNode::verdict_line() const {
  if (_fail.empty()) return fmt::format("{} PASS", _mode.word);
  return fmt::format("{} FAIL: {}", _mode.word, _fail);
}

std::string CheckNode::_arg(std::string_view prefix, std::string fallback) {
  for (const std::string& arg : qv::os::user_args().all()) {
    if (arg.size() >= prefix.size() && arg.compare(0, prefix.size(), prefix) == 0)
      return arg.substr(prefix.size());
  }
  return fallback;
}

std::vector<std::string> CheckNode::_wordless(const qv::Node& root) {
  std::vector<std::string> out;
  collect_wordless(root, out);
  return out;
}

std::vector<std::string> CheckNode::_covered(const qv::Node& screen, const qv::Node& over) {
  std::vector<const qv::ui::Button*> buttons;
  collect(screen, buttons);
  std::vector<const qv::ui::Control*> controls;
  collect(over, controls);
  std::vector<std::string> out;
  for (const qv::ui::Button* button : buttons) {
    if (!button->is_visible_in_tree()) continue;
    // Only the middle point counts: a button at x 200 to 300 and y 0 to 40 is tested at (250, 20),
    // so a control over its edge alone is not reported.
    const qv::render::Vec2 middle = button->global_rect().center();
    // Each covering control adds its own entry, so one button can appear several times. Drawing
    // order is not looked at; the caller passes as `over` what lies on top.
    for (const qv::ui::Control* c : controls) {
      if (c->is_visible_in_tree() && c->mouse_filter() == qv::ui::MouseFilter::Stop &&
          c->global_rect().contains(middle))
        out.push_back(fmt::format("{}←{}", word_of(*button), c->name()));
    }
  }
  return out;
}

std::string CheckNode::names_text(const std::vector<std::string>& names) {
  return fmt::format("[{}]", fmt::join(names, ", "));
}

void CheckNode::_print(std::string_view line) {
  if (_sink) {
    _sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool CheckNode::_check(bool ok, std::string_view message) {
  // An empty _fail means that the run passed, so a failure without a message is stored as "?" to
  // keep it from reading as PASS.
  if (!ok && _fail.empty()) _fail = message.empty() ? std::string("?") : std::string(message);
  _print(check_line(_mode, ok, message));
  return ok;
}

void CheckNode::_note(std::string_view text) {
  _print(fmt::format("{} {}", _mode.tag, text));
}

qv::Task<bool> CheckNode::_until(std::function<bool()> condition, double budget_s) {
  const double budget = budget_s < 0 ? _mode.wait_s : budget_s;
  // Counted in whole polls, so a budget of 5 s is 50 waits whatever the rounding of 0.1.
  long polls = std::lround(budget / POLL_S);
  // A budget of 1 s gives ten polls: ten evaluations, each followed by a timer, then the one after
  // the loop. A budget under 0.05 s rounds to no polls and leaves only that last evaluation.
  while (polls > 0) {
    if (condition()) co_return true;
    qv::SceneTree* t = tree();
    if (!t) co_return false;
    co_await t->timer(POLL_S, qv::ProcessMode::Always);
    --polls;
  }
  co_return condition();
}

bool CheckNode::_press(qv::ui::Button* button, std::string_view name) {
  if (!button) {
    _note(fmt::format("אין כפתור בשם {}", name));
    return false;
  }
  // The signal is emitted directly, with no look at whether the button is shown or covered;
  // _covered() and _touch_down() answer that.
  button->pressed.emit();
  return true;
}

bool CheckNode::_touch_down(qv::ui::Button* button) {
  qv::ui::Viewport* view = button ? qv::ui::Viewport::of(button) : nullptr;
  if (!view) return false;
  // Layout runs before the rectangle is read, so the touch is aimed at the button's current place.
  view->layout();
  const qv::render::Vec2 at = view->design_to_window(button->global_rect()).center();
  qv::InputEvent down;
  down.type = qv::InputEvent::Type::Touch;
  down.index = TOUCH_POINTER;
  down.pressed = true;
  down.x = at.x;
  down.y = at.y;
  // Another control may take the touch and report it handled, so the holder of this finger must
  // also be the button itself.
  const bool taken = view->handle_input(down) && view->pointer_holder(TOUCH_POINTER) == button;
  // The copy keeps the finger index, which ties the release to the same touch. It is sent even
  // when the button did not take the touch, so that no finger stays down for the next call.
  qv::InputEvent up = down;
  up.pressed = false;
  up.handled = false;
  up.x = up.y = -100000.0f;
  view->handle_input(up);
  return taken;
}

qv::Task<> CheckNode::_pause(double seconds) {
  qv::SceneTree* t = tree();
  if (!t) co_return;
  co_await t->timer(seconds, qv::ProcessMode::Always);
}

qv::Task<> CheckNode::_frames(int count) {
  for (int i = 0; i < count; ++i) {
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->next_frame();
  }
}

qv::Task<> CheckNode::_shot(std::string name) {
  const char* folder = std::getenv(SHOTS_ENV);
  if (!folder || !*folder) co_return;
  const std::string path = std::string(folder) + "/" + name + ".png";
  // Shared with the callback, which may run after this coroutine gave up waiting and its frame is
  // gone; the path is copied for the same reason.
  auto done = std::make_shared<bool>(false);
  qv::render::request_window_picture(*this, [done, path](qv::Result<qv::render::Image> picture) {
    // The flag is set for a failed picture too, which ends the wait early.
    if (picture) (void)qv::render::write_png(*picture, path);
    *done = true;
  });
  // Where nothing draws the window, a picture never comes: give it a few frames, then go on without it.
  for (int i = 0; i < 30 && !*done; ++i) {
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->next_frame();
  }
}

qv::Task<> CheckNode::_end() {
  if (_ended) co_return;
  // Set before the first suspension, so that the sequence and the limit cannot both print a
  // verdict.
  _ended = true;
  _print(verdict_line());
  // Fixed before the pause, so the exit code agrees with the verdict line already printed.
  const int code = _fail.empty() ? 0 : 1;
  if (_mode.quit_pause_s > 0) co_await _pause(_mode.quit_pause_s);
  if (qv::SceneTree* t = tree()) t->quit(code);
}

}  // namespace qavrin
