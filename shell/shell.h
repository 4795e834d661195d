// Shell: the launcher. It makes and owns the app's long-lived services, builds the home layer, wires the
// services to each other, starts the first requests without waiting for them, and hosts the games: it opens a
// pack's game node with its GameApi, shows the exit button over it, fits the content to the window's
// orientation every frame (pausing a landscape game under the rotate hint while the window is upright), and
// closes it again. It answers the window's back, close and resume notifications.
//
// It runs while the scene tree is paused, and so does everything it adds, except game nodes.
//
// Services, in the order they are made (each a child named as below unless noted):
//   Net "Net", Session "Session" (with the Net; the Net gets it back), Voice "Voice", then the preferences
//   are applied and the WebView made (a plain object, not a child), Live "Live" (offline
//   unless the server base is the built-in one), Sfx "Sfx", Hub "Hub" (with the Session; started with the
//   session's hub identity and stopped and started again whenever that identity changes); Packs stays a child
//   of Boot and gets the Shell's Net.
//
// Canvas layers, bottom to top: 5 the home layer (the Home: home screen with the clan bar, busy overlay, then
// every screen opened from the home), 90 the exit button and the rotate hint, 95 the coin chip and the
// captions, 100 the invitations overlay, made once at start-up and above everything, games included, so an
// invitation reaches the child in the middle of a game. A running game draws on its own layers below 90.
//
// NOTE: a game asks to close from inside its own code (a leave button, the exit button's press), so nothing
// the Shell closes is freed at once: the game node, its GameApi and the overlay layers are renamed out of the
// way and freed at the end of the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/os/window_state.h"
#include "engine/ui/canvas_layer.h"
#include "shell/services.h"

namespace qavrin {

class AvatarScreen;
class Captions;
class ClanBar;
class CoinChip;
class Friends;
class GameApi;
class Home;
class Hub;
class Invites;
class Live;
class Login;
class Net;
class Packs;
class Session;
class Settings;
class Sfx;
class UserMenu;
class Voice;
class WebView;

class Shell : public ServiceHost {
 public:
  static constexpr int HOME_LAYER = 5;
  static constexpr int OVERLAY_LAYER = 90;
  static constexpr int CHIP_LAYER = 95;
  static constexpr int INVITES_LAYER = 100;
  // How long an accepted invitation's ticket waits for its game to open.
  static constexpr double TICKET_TTL_S = 60.0;
  // The least time between two resume refreshes.
  static constexpr double RESUME_GAP_S = 15.0;
  static constexpr std::string_view RELOAD_SIG_KEY = "qv_reload_sig";

  static constexpr std::string_view MSG_PREPARING = "מכינים את המשחק...";
  static constexpr std::string_view MSG_NO_CONNECTION = "אין חיבור. נסו שוב";
  static constexpr std::string_view MSG_FAILED = "משהו לא עבד. נסו שוב";
  static constexpr std::string_view MSG_OPENING = "פותחים...";
  static constexpr std::string_view APP_PLACE = "האפליקציה";
  static constexpr std::string_view HOME_PLACE = "מסך הבית";

  Shell();
  ~Shell() override;

  // Set by Boot before the Shell joins the tree.
  void set_packs(Packs* packs);

  // ---- services -------------------------------------------------------------------------------------------
  // The whole set, as the Shell hands it to its services, screens and games.
  const Services& services() const override { return _services; }
  Packs* packs() const;
  Net* net() const { return _net; }
  Session* session() const { return _session; }
  Voice* voice() const { return _voice; }
  Live* live() const { return _live; }
  Sfx* sfx() const { return _sfx; }
  Hub* hub() const { return _hub; }
  CoinChip* coin_chip() const { return _coin_chip; }
  Captions* captions() const { return _captions; }
  Invites* invites() const { return _invites; }
  ClanBar* clan_bar() const { return _clan_bar; }
  // Where the site's pages open (made with the services, after the preferences).
  WebView* webview() const { return _webview.get(); }

  // ---- the home -------------------------------------------------------------------------------------------
  qv::ui::CanvasLayer* home_layer() const { return _layer; }
  Home* home() const { return _home; }
  // Whether `url` is one the app may open as its installer: app_url() followed by a plain file name (letters,
  // digits, ".", "_", "-"; not starting with "."). The update banner and screen open nothing else.
  static bool is_installer_url(std::string_view url);
  // Opens a section of the site ("school") signed in with a one-time app code, in the web view; false (and
  // the busy overlay's "אין חיבור. נסו שוב") when no code came.
  qv::Task<bool> open_web(std::string id);
  // The site's address that spends the one-time `code` on the section `id`: base() + "/?appcode=" + code +
  // "&go=" + id (+ "&back=1" on the web build), both values percent-encoded. Only the code signs in; the
  // account's token is never part of a URL.
  static std::string app_code_url(std::string_view code, std::string_view id);
  // Why the last open_web failed (the reply and the transport's reason, with every token of the device cut
  // out); empty until one failed.
  const std::string& _web_err() const { return _web_error; }
  // The parents' page, outside the app.
  void open_parent();

  // ---- debug state ----------------------------------------------------------------------------------------
  // What the app knows now of the player, the hub and the running game, rebuilt on each call: "pid", "name",
  // "ch", "me" {"kc", "hs", "prof"}, "lumi", "friends" (sorted ids), "clan" (member count), "status", and
  // "web_err" after a failed open_web, "meter" while a game with a frame meter runs.
  qv::Json debug_state() const;
  // How often the web build publishes the debug state as the page global WEB_STATE_GLOBAL.
  static constexpr double WEB_STATE_EVERY_S = 1.0;
  static constexpr std::string_view WEB_STATE_GLOBAL = "__qv";

  // ---- screens over the home ------------------------------------------------------------------------------
  // The sign-in screen over the home; nothing when it is open already.
  void _show_login();
  // The open sign-in screen, or null.
  Login* login() const;
  // The settings page over the home (nothing when it is open already), and closing it.
  void open_settings();
  void close_settings();
  Settings* settings_screen() const;
  // The user menu over the home, with the services (nothing when it is open already), and closing it. The
  // menu's own signals lead to the friends screen, the settings, the parents' page and the sign-in screen.
  void open_user_menu();
  void close_user_menu();
  UserMenu* user_menu() const;
  // The friends screen over the home while a child is signed in (nothing when it is open already); signed
  // out, the sign-in screen instead. Its close button frees it.
  void open_friends();
  void close_friends();
  Friends* friends_screen() const;
  // The avatar editor over the home with the hub and the live asset client (nothing when it is open
  // already); it saves and asks to close by itself, and close_avatar frees it.
  void open_avatar();
  void close_avatar();
  AvatarScreen* avatar_screen() const;

  // ---- games ----------------------------------------------------------------------------------------------
  // Opens the game of a pack id (not awaited by anyone); nothing while a game runs or another opening is
  // under way.
  qv::Task<> _open_game(std::string id);
  bool has_game() const { return _game.get() != nullptr; }
  qv::Node* game() const { return _game.get(); }
  GameApi* api() const { return _api.get(); }
  // The pack id being opened; empty when no opening is under way.
  const std::string& opening_id() const { return _open_id; }
  // An accepted invitation: closes the running game, keeps the ticket for the game it names, opens that game.
  // A ticket whose "g" is no game of the pack list is logged and ignored.
  void _on_invite_ticket(const qv::Json& ticket);
  // The ticket the next game of its id receives; an empty object when none.
  const qv::Json& pending_ticket() const { return _pending_ticket; }

  // The place string's two parts as they were last handed to the voice.
  struct Place {
    std::string base;
    std::string overlay;
  };
  Place _refresh_place();
  bool is_exit_shown() const { return _exit_layer.get() != nullptr; }
  bool is_rotate_shown() const { return _rotate_layer.get() != nullptr; }

  // ---- user arguments -------------------------------------------------------------------------------------
  // The value of the first user argument that begins with `prefix` (on the web build "--game=" reads the
  // page's query parameter "game"); empty when none.
  static std::string _arg(std::string_view prefix);
  static bool _has_prefix(std::string_view prefix);
  // Whether `arg` is one of the user arguments, as a whole.
  static bool _has_arg(std::string_view arg);

  // ---- run modes and picture modes ------------------------------------------------------------------------
  // The shell's picture: the window this long after the start (with "--shellshot-chip", the shorter time).
  static constexpr double SHELL_SHOT_AFTER_S = 1.5;
  static constexpr double SHELL_SHOT_CHIP_AFTER_S = 0.55;
  // The avatar editor's picture: this long after its preview has built.
  static constexpr double AVATAR_SHOT_AFTER_S = 1.2;
  // A picture mode that has not written its file by then gives up with exit code 1.
  static constexpr double PICTURE_LIMIT_S = 90.0;
  // The made-up game whose party lobby "--lobbydemo" shows.
  static qv::Json lobby_demo_definition();

 protected:
  void enter_tree() override;
  void process(double dt_s) override;

 private:
  // The tests drive a few of the steps below directly.
  friend class ShellPeer;

  // ---- start-up
  void _make_services();
  // The captions on the overlay layer 95, fed by every spoken text.
  void _build_captions();
  void _build_home();
  void _connect_services();
  void _start_requests();
  void _on_session_changed();

  // ---- the home
  void _rebuild_tiles();
  // Rebuilds the tiles, then sets the who line and the account button from the session.
  void _refresh_who();
  // The friends line and badge; both empty until the app has a family hub.
  void _refresh_friends();
  void _refresh_version();
  // The update notice of Packs: the banner (for a url), the update screen while the build is blocked, and the
  // running game's own notice.
  void _on_notice(const std::string& text, const std::string& url);
  // The account button: the user menu when signed in, else the sign-in screen.
  void _on_auth();
  void _on_tile(const std::string& tile);
  // The update screen over the home, unless one is shown or the home is not built yet.
  void _show_update_screen(std::string url);
  // Opens an address outside the app (the system browser).
  void _open_external(const std::string& url);

  // ---- resume and the update reload
  // At most once per RESUME_GAP_S, the pack refresh, the version line, then the update reload.
  qv::Task<> _on_resume();
  // Reloads the scene once per set of pending packs. Never under a running game or one being opened, nor
  // while the sign-in screen (with its new-user pages) is open: the reload then waits until they are gone.
  // Under the avatar editor, the editor saves first; a change it could not send (the hub is offline) keeps
  // the reload waiting until it is sent or the editor closes.
  void _try_reload_for_update();
  // What keeps a reload waiting now, if anything.
  enum class ReloadBlock { None, Game, SignIn, UnsavedAvatar };
  ReloadBlock _reload_block() const;
  void _reload(const std::string& sig);

  // ---- run modes, picture modes and the lobby demonstration
  // At the very end of the start: what the user arguments ask for besides the normal app, in a fixed order.
  // A picture mode waits for its picture and quits; the options after it never take effect.
  qv::Task<> _start_modes();
  // The party lobby of the demonstration game over the home screen, which it hides.
  void _start_lobby_demo();
  // Makes the node of a run mode's script, hands it the Shell (and `shot`) and adds it; a build without that
  // script logs it and quits with 1, so a check that cannot run never looks like one that hangs.
  void _add_run_mode(std::string_view script, std::string shot = "");
  qv::Task<> _shell_shot(std::string path);
  qv::Task<> _avatar_shot(std::string path);
  // Writes the next frame as a PNG file at `path`: true once it is written and not empty.
  qv::Task<bool> _save_picture(std::string path);
  // Quits with 0 when `ok`, else 1.
  void _end_picture(bool ok);
  // Quits with 1 once PICTURE_LIMIT_S have passed, whatever the picture mode waits for.
  qv::Task<> _picture_deadline();

  // ---- the web build's page global
  // With the page's query parameter "dbg", publishes the debug state every WEB_STATE_EVERY_S (web build).
  void _start_web_state();
  qv::Task<> _publish_web_state();

  // ---- games
  void _close_game();
  // The shown name of the game `id` in the pack list; the id itself when the list has none.
  std::string _game_name_of(const std::string& id) const;
  // The pending ticket for the game `id`, which it then no longer is; an empty object when none is for it.
  qv::Json _take_ticket(const std::string& id);
  void _end_opening();
  enum class Exit { Hide, Show };
  void _show_exit(Exit exit);
  // Every frame (also while paused): the orientation, the content scale and the rotate pause.
  void _update_rotate();
  // The design size and stretch for a window of `size` (portrait: 720 wide; landscape: 720 high).
  void _fit_scale(qv::os::WindowSize size);
  // The back key: closes what is in front (the running game, the sign-in screen, the avatar editor, which
  // saves first, the settings, the user menu, the friends screen, the clan bar's remove dialog), else quits
  // the app.
  void _on_back();
  // Takes `node` (an own child) out of the way at once and frees it at the end of the frame.

  qv::Weak<Packs> _packs;
  Net* _net = nullptr;
  Session* _session = nullptr;
  Voice* _voice = nullptr;
  Live* _live = nullptr;
  Sfx* _sfx = nullptr;
  Hub* _hub = nullptr;
  // The hub id the hub was last started for; a different one in the session means another child.
  std::string _hub_pid;
  CoinChip* _coin_chip = nullptr;
  Captions* _captions = nullptr;
  Invites* _invites = nullptr;
  ClanBar* _clan_bar = nullptr;
  Services _services;
  // Made with the other services, so the set names it from the start; it joins the tree with the overlays.
  std::unique_ptr<Captions> _captions_made;
  std::unique_ptr<WebView> _webview;
  qv::Weak<Login> _login;
  qv::Weak<Settings> _settings_screen;
  qv::Weak<UserMenu> _user_menu;
  qv::Weak<Friends> _friends_screen;
  qv::Weak<AvatarScreen> _avatar_screen;

  qv::ui::CanvasLayer* _layer = nullptr;
  Home* _home = nullptr;
  std::string _notice_url;
  std::string _web_error;
  double _last_resume_s = 0;
  bool _reload_waiting = false;

  qv::Weak<qv::Node> _game;
  qv::Weak<GameApi> _api;
  std::string _game_name;
  std::string _open_id;
  // Advanced by every opening and every close: an opening that finds another number after an await was closed
  // or replaced meanwhile, and stops there.
  uint64_t _open_gen = 0;
  qv::Json _pending_ticket = qv::Json::object();
  double _ticket_at_s = 0;
  bool _need_landscape = false;
  std::optional<bool> _portrait;
  qv::Weak<qv::ui::CanvasLayer> _exit_layer;
  qv::Weak<qv::ui::CanvasLayer> _rotate_layer;
  Place _place;
  // The place as last logged: a line goes out when a game opens or closes and whenever the place changes.
  std::string _logged_place;
};

}  // namespace qavrin
