// The Shell's run modes, picture modes and the lobby demonstration: what the user arguments ask for besides
// the normal app, which runs underneath in every case.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/os/args.h"
#include "engine/render/image.h"
#include "engine/render/window_picture.h"
#include "kit/live.h"
#include "kit/party/lobby.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/avatar/preview.h"
#include "shell/coin_chip.h"
#include "shell/home.h"
#include "shell/run_mode.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

// Reads the user arguments and adds what they ask for to the running Shell: a demonstration lobby,
// run mode nodes or one saved picture. A picture mode starts a deadline, brings the screen into
// the wanted state, waits a set time, saves the window and quits with 0 or 1. Asking for a picture
// also ends the walk through the arguments, so the run modes that come after it in the order are
// not added.
constexpr qv::render::Vec2 CHIP_COINS_FROM{600, 300};
constexpr int CHIP_SHOT_BALANCE = 120;
constexpr int CHIP_SHOT_COINS = 3;

}  // namespace

qv::Json Shell::lobby_demo_definition() {
  qv::Json map = {
      {"id", "map"}, {"label", "מסלול"}, {"options", qv::Json::array({"קצר", "ארוך"})}, {"value", 0}};
  return {{"id", "demo"},
          {"name", "משחק לדוגמה"},
          {"tagline", "אווירה של המשחק"},
          {"min", 2},
          {"max", 8},
          {"bots", true},
          {"levels", true},
          {"extras", qv::Json::array({std::move(map)})}};
}

void Shell::_start_lobby_demo() {
  if (!_home) return;
  auto lobby = std::make_unique<Lobby>();
  // The definition and the live client are set before the lobby joins the tree, so both are there
  // when it becomes ready.
  lobby->setup(lobby_demo_definition());
  lobby->live = qv::Weak<Live>(_live);
  // Nothing is connected: the lobby stays until the app ends. The overlays above the home stay above it.
  _home->add_child(std::move(lobby));
  // Only the home's screen is hidden; hiding the home itself would hide the lobby, which is its
  // child.
  _home->screen()->set_visible(false);
}

// The order of the checks matters. The lobby demonstration does not return, so it can be combined
// with --shellshot=, while --shellshot= leaves before any run mode is added and --avatarshot=
// leaves after the first table.
qv::Task<> Shell::_start_modes() {
  if (_has_arg("--lobbydemo")) _start_lobby_demo();
  if (auto path = qv::os::user_args().first_with_prefix("--shellshot=")) {
    co_await _shell_shot(std::move(*path));
    co_return;
  }
  for (const RunModes::Mode& mode : RunModes::BEFORE_AVATAR_SHOT) {
    if (mode.script == RunModes::DOLL_TEST) {
      // This mode starts with the bare option or with a value; the value is passed on as the shot
      // and is empty for the bare form.
      if (_has_arg(mode.option) || _has_prefix("--dolltest="))
        _add_run_mode(mode.script, _arg("--dolltest="));
    } else if (_has_arg(mode.option)) {
      _add_run_mode(mode.script);
    }
  }
  if (auto path = qv::os::user_args().first_with_prefix("--avatarshot=")) {
    co_await _avatar_shot(std::move(*path));
    co_return;
  }
  for (const RunModes::Mode& mode : RunModes::AFTER_AVATAR_SHOT) {
    if (_has_arg(mode.option)) _add_run_mode(mode.script);
  }
  for (const RunModes::TestMode& mode : RunModes::test_modes()) {
    // Needed before front(), which must not be called on an empty list.
    if (mode.options.empty()) continue;
    // Only the first option starts a mode: a name of "x" matches both "--x" and "--x=3".
    const std::string option = "--" + mode.options.front().name;
    if (_has_arg(option) || _has_prefix(option + "=")) _add_run_mode(mode.script);
  }
}

void Shell::_add_run_mode(std::string_view script, std::string shot) {
  std::unique_ptr<qv::Node> node = qv::scripts().make(script);
  auto* mode = dynamic_cast<RunModeNode*>(node.get());
  // Covers a script the registry cannot make as well as a node of another type, since the cast of
  // a null pointer is null. Quitting with 1 lets the caller of the app see the failure.
  if (!mode) {
    qv::log_warning("shell", "מצב הריצה {} לא קיים בבנייה הזאת", script);
    if (qv::SceneTree* t = tree()) t->quit(1);
    return;
  }
  mode->set_shell(this);
  mode->set_shot(std::move(shot));
  add_child_node(std::move(node));
}

qv::Task<> Shell::_shell_shot(std::string path) {
  // Not awaited, so the deadline runs alongside the steps below.
  _picture_deadline();
  if (_has_arg("--shellshot-login")) _show_login();
  const bool chip = _has_arg("--shellshot-chip");
  if (chip && _coin_chip) {
    _coin_chip->set_balance(CHIP_SHOT_BALANCE, true);
    _coin_chip->set_pinned(true);
    _coin_chip->gained(CHIP_SHOT_COINS, CHIP_COINS_FROM);
  }
  qv::SceneTree* t = tree();
  if (!t) co_return;
  const double after_s = chip ? SHELL_SHOT_CHIP_AFTER_S : SHELL_SHOT_AFTER_S;
  // Always keeps this timer running while the tree is paused.
  co_await t->timer(after_s, qv::ProcessMode::Always);
  const bool saved = co_await _save_picture(std::move(path));
  _end_picture(saved);
}

qv::Task<> Shell::_avatar_shot(std::string path) {
  _picture_deadline();
  open_avatar();
  AvatarScreen* avatar = avatar_screen();
  Preview* preview = avatar ? avatar->preview() : nullptr;
  // A missing editor or preview ends the run at once with a failure instead of waiting for the
  // deadline.
  if (!avatar || !preview) {
    qv::log_warning("shell", "עורך הדמות לא נפתח");
    _end_picture(false);
    co_return;
  }
  std::string tab = _arg("--avatartab=");
  avatar->set_tab(tab.empty() ? "hair" : std::move(tab));
  avatar->_paint();
  // A preview without a live client is done at once; one that never builds ends at the deadline.
  if (preview->is_building()) co_await preview->built;
  qv::SceneTree* t = tree();
  if (!t) co_return;
  co_await t->timer(AVATAR_SHOT_AFTER_S, qv::ProcessMode::Always);
  const bool saved = co_await _save_picture(std::move(path));
  _end_picture(saved);
}

qv::Task<bool> Shell::_save_picture(std::string path) {
  if (path.empty()) co_return false;
  // Empty means no answer yet, which is different from false, a failed save. The loop below lets
  // frames pass until the callback fills it.
  std::optional<bool> saved;
  // The answer comes after the next frame drawn; where nothing draws, the picture deadline ends the wait.
  qv::render::request_window_picture(*this, [&saved, &path](qv::Result<qv::render::Image> picture) {
    if (!picture) qv::log_warning("shell", "אין תמונה של החלון: {}", picture.error().message);
    qv::Result<void> written = picture ? qv::render::write_png(*picture, path) : qv::fail("no picture");
    if (picture && !written) qv::log_warning("shell", "התמונה לא נכתבה: {}", written.error().message);
    saved = written.has_value();
  });
  while (!saved) {
    qv::SceneTree* t = tree();
    if (!t) co_return false;
    co_await t->next_frame();
  }
  std::error_code ec;
  // On an error file_size returns the largest value, which is above 0, so ec must be tested too.
  // An empty file counts as not saved.
  const bool filled = std::filesystem::file_size(path, ec) > 0 && !ec;
  co_return *saved&& filled;
}

void Shell::_end_picture(bool ok) {
  if (ok) {
    qv::log_info("shell", "התמונה נשמרה");
  } else {
    qv::log_warning("shell", "התמונה לא נשמרה");
  }
  // The exit code carries the result: 0 for a saved picture, 1 for a failure.
  if (qv::SceneTree* t = tree()) t->quit(ok ? 0 : 1);
}

qv::Task<> Shell::_picture_deadline() {
  qv::SceneTree* t = tree();
  if (!t) co_return;
  co_await t->timer(PICTURE_LIMIT_S, qv::ProcessMode::Always);
  // The tree is read again because the Shell may have left it during the wait. A tree that is
  // already quitting is left alone, so a late deadline cannot replace the exit code of a finished
  // picture.
  qv::SceneTree* now = tree();
  if (!now || now->is_quitting()) co_return;
  qv::log_warning("shell", "התמונה לא נשמרה בתוך {} שניות", PICTURE_LIMIT_S);
  now->quit(1);
}

}  // namespace qavrin
