// The Shell's screens over the home: the sign-in screen, the settings page, the user menu, the friends
// screen, the avatar editor, and the captions overlay.
#include <memory>

#include "engine/ui/canvas_layer.h"
#include "kit/sfx.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/captions.h"
#include "shell/config.h"
#include "shell/friends/friends.h"
#include "shell/home.h"
#include "shell/login.h"
#include "shell/session.h"
#include "shell/settings/settings.h"
#include "shell/shell.h"
#include "shell/usermenu/user_menu.h"
#include "shell/voice.h"

namespace qavrin {

// Moves the captions made earlier into the tree, so it can run only once; `_captions_made` is
// empty afterwards. The services are set first, so the captions have them when they enter the
// tree.
void Shell::_build_captions() {
  auto* layer = add_child(std::make_unique<qv::ui::CanvasLayer>(CHIP_LAYER, "CaptionsLayer"));
  _captions_made->set_services(_services);
  _captions = layer->add_child(std::move(_captions_made));
}

Login* Shell::login() const {
  return _login.get();
}

void Shell::_show_login() {
  // The weak handle doubles as the "is open" flag. A second call changes nothing, and without a
  // home there is no parent for the screen.
  if (_login || !_home) return;
  auto screen = std::make_unique<Login>();
  screen->set_services(_services);
  screen->open_parent.connect(*this, [this] { open_parent(); });
  screen->open_site.connect(*this, [this] { _open_external(Config::base()); });
  // Taken before the unique_ptr is moved away. The callback needs it to tell whether this very
  // screen is still the current one.
  Login* login = screen.get();
  screen->done.connect(*this, [this, login](bool ok) {
    if (ok) Sfx::say("chime");
    // The screen is still the current one unless the back key freed it meanwhile.
    if (_login.get() != login) return;
    // `done` is emitted by the screen itself, so deleting it here would pull it away under its own
    // call; it is only queued. The handle is cleared at once, so login() is null and a new screen
    // may open in the same frame.
    login->queue_free();
    _login.reset();
  });
  _login = qv::Weak<Login>(_home->add_child(std::move(screen)));
}

Settings* Shell::settings_screen() const {
  return _settings_screen.get();
}

void Shell::open_settings() {
  if (_settings_screen || !_home) return;
  auto page = std::make_unique<Settings>();
  page->set_shell(this);
  page->closed.connect(*this, [this] { close_settings(); });
  page->open_parent.connect(*this, [this] { open_parent(); });
  _settings_screen = qv::Weak<Settings>(_home->add_child(std::move(page)));
}

// Harmless when no page is open. The handle is cleared even though the page lives on until it is
// freed, so open_settings() works again right away.
void Shell::close_settings() {
  if (Settings* page = _settings_screen.get()) page->queue_free();
  _settings_screen.reset();
}

UserMenu* Shell::user_menu() const {
  return _user_menu.get();
}

void Shell::open_user_menu() {
  if (_user_menu || !_home) return;
  auto menu = std::make_unique<UserMenu>();
  menu->set_services(_services);
  menu->closed.connect(*this, [this] { close_user_menu(); });
  menu->open_friends.connect(*this, [this] {
    // The menu closes before the next screen opens, so the two do not stand over the home
    // together. It is still alive while this callback runs, as it is only queued for freeing.
    close_user_menu();
    open_friends();
  });
  menu->open_settings.connect(*this, [this] {
    close_user_menu();
    open_settings();
  });
  // The one entry that leaves the menu open, since it adds no screen over the home.
  menu->open_parent.connect(*this, [this] { open_parent(); });
  menu->add_user.connect(*this, [this] {
    close_user_menu();
    _show_login();
  });
  menu->open_avatar.connect(*this, [this] {
    close_user_menu();
    open_avatar();
  });
  _user_menu = qv::Weak<UserMenu>(_home->add_child(std::move(menu)));
}

void Shell::close_user_menu() {
  // The menu asks from inside its own presses: queue_free frees it only at the end of the frame.
  if (UserMenu* menu = _user_menu.get()) menu->queue_free();
  _user_menu.reset();
}

Friends* Shell::friends_screen() const {
  return _friends_screen.get();
}

void Shell::open_friends() {
  // Signed out, this leads to the sign-in screen instead. A successful sign-in does not go on to
  // the friends: the user asks for them again.
  if (!_session->logged_in()) {
    _show_login();
    return;
  }
  if (_friends_screen || !_home) return;
  auto screen = std::make_unique<Friends>();
  screen->set_services(_services);
  screen->closed.connect(*this, [this] { close_friends(); });
  _friends_screen = qv::Weak<Friends>(_home->add_child(std::move(screen)));
}

void Shell::close_friends() {
  if (Friends* screen = _friends_screen.get()) screen->queue_free();
  _friends_screen.reset();
}

AvatarScreen* Shell::avatar_screen() const {
  return _avatar_screen.get();
}

// Unlike open_friends(), this does not ask for a sign-in.
void Shell::open_avatar() {
  if (_avatar_screen || !_home) return;
  auto page = std::make_unique<AvatarScreen>();
  page->set_services(_services);
  page->closed.connect(*this, [this] { close_avatar(); });
  _avatar_screen = qv::Weak<AvatarScreen>(_home->add_child(std::move(page)));
}

void Shell::close_avatar() {
  // The page asks from inside its own close button's press.
  if (AvatarScreen* page = _avatar_screen.get()) page->queue_free();
  _avatar_screen.reset();
}

}  // namespace qavrin
