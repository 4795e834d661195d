// The Shell as the host of games: opening and closing a pack's game node, the invitation ticket, the exit
// button, the orientation and the rotate pause, the back key and the place string.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/render/stretch.h"
#include "engine/ui/viewport.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/clan_bar.h"
#include "shell/exit_btn.h"
#include "shell/game_api.h"
#include "shell/game_node.h"
#include "shell/home.h"
#include "shell/login.h"
#include "shell/node_names.h"
#include "shell/packs.h"
#include "shell/rotate_hint.h"
#include "shell/settings/settings.h"
#include "shell/shell.h"
#include "shell/voice.h"

namespace qavrin {
namespace {

// Runs one pack game at a time as a child node of the Shell. Opening prepares the pack, builds the
// node from the pack's info, gives it a GameApi and hides the home layer; closing takes these
// steps back and then tries an update reload that was waiting. Because opening suspends, the
// counter _open_gen tells a resumed coroutine whether a close has replaced it. An accepted ticket
// is parked until the opening of its game takes it. Pack info and tickets are read through
// text_of, which gives an empty string for a missing field and for one that is not a string.
std::string text_of(const qv::Json& info, const char* key) {
  auto it = info.find(key);
  return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Returns at once while a game runs, another opening is under way or there is no home. The id is
// taken by value because the coroutine still uses it after the caller has gone on.
qv::Task<> Shell::_open_game(std::string id) {
  if (has_game() || !_open_id.empty() || !_home) co_return;
  _open_id = id;
  // A close raises the counter, so comparing after a wait shows whether this opening still counts:
  // one that holds 5 and finds 6 must touch nothing more.
  const uint64_t gen = ++_open_gen;
  _home->show_busy(std::string(MSG_PREPARING));

  bool ok = false;
  // NOTE: not a conditional expression around the co_await: GCC 12 mishandles those.
  if (Packs* packs = _packs.get()) ok = co_await packs->ensure(id);
  // A close or another opening meanwhile owns the overlay and the id now.
  if (gen != _open_gen) co_return;
  // Fetched again after the wait, since the pointer used before the co_await may no longer be
  // valid.
  Packs* packs = _packs.get();
  if (!ok || !packs) {
    _home->set_busy_message(std::string(MSG_NO_CONNECTION));
    _end_opening();
    co_return;
  }

  const qv::Json info = packs->game_info(id);
  const std::string entry = text_of(info, "entry");
  // An info without an entry never reaches the registry and fails the same way as a name the
  // registry cannot make.
  std::unique_ptr<qv::Node> node = entry.empty() ? nullptr : qv::scripts().make(entry);
  if (!node) {
    qv::log_warning("shell", "חבילה {}: אין משחק בשם \"{}\"", id, entry);
    _home->set_busy_message(std::string(MSG_FAILED));
    _end_opening();
    co_return;
  }

  auto api = std::make_unique<GameApi>();
  api->game_id = id;
  api->version = packs->version_text();
  api->set_services(_services);
  // Taken after the pack is ready, so the ticket's age includes the time spent preparing.
  api->party_ticket = _take_ticket(id);
  api->on_build_doll = &GameApi::live_doll;
  api->exit_requested.connect(*this, [this] { _close_game(); });
  GameApi* api_node = add_child(std::move(api));
  _api = qv::Weak<GameApi>(api_node);

  std::string name = text_of(info, "name");
  _game_name = name.empty() ? id : std::move(name);
  // Any other value, or none, leaves the game without a rotate pause.
  _need_landscape = text_of(info, "orientation") == "landscape";
  node->set_name("Game_" + id);
  // Pausable lets the tree pause set by _update_rotate stop the game while the hint is shown.
  node->set_process_mode(qv::ProcessMode::Pausable);
  // Set before the node joins the tree, so the game already has its api in ready().
  if (auto* game = dynamic_cast<GameNode*>(node.get())) game->set_api(api_node);
  WorldNode* world = text_of(info, "kind") == "world" ? dynamic_cast<WorldNode*>(node.get()) : nullptr;
  // Known as the game before it joins: a game may ask to leave from its own ready().
  _game = qv::Weak<qv::Node>(node.get());
  _layer->set_visible(false);
  add_child_node(std::move(node));
  // A game that left from its own ready() is closed by now, and world would point at a node that
  // is going away.
  if (gen != _open_gen) co_return;

  if (world) {
    co_await world->boot(_live);
    if (gen != _open_gen) co_return;
  }
  _home->hide_busy();
  _open_id.clear();
  _show_exit(Exit::Show);
  _refresh_place();
}

// Clearing the id lets the next opening begin; raising the generation makes a suspended one stop
// when it resumes.
void Shell::_end_opening() {
  _open_id.clear();
  ++_open_gen;
}

// Without a game node it returns immediately, so a second call changes nothing.
void Shell::_close_game() {
  qv::Node* game = _game.get();
  if (!game) return;
  if (_voice) _voice->stop();
  game->set_processing(false);
  // Out of the tree at once, so a game opened in the same frame gets its own name ("Game_lava", not
  // "Game_lava2").
  game->queue_free();
  _game.reset();
  _show_exit(Exit::Hide);
  _need_landscape = false;
  // With the game and its need for landscape gone, this removes a rotate hint and lifts its pause,
  // which would otherwise outlive the game.
  _update_rotate();
  if (GameApi* api = _api.get()) api->queue_free();
  _api.reset();
  // Also stops an opening that is still suspended in the world's boot().
  _end_opening();
  _layer->set_visible(true);
  _refresh_place();
  if (_reload_waiting) {
    // Cleared before the call, so a wait requested during the call is not overwritten.
    _reload_waiting = false;
    _try_reload_for_update();
  }
}

// Checks the ticket before changing anything: a refused one leaves the running game and an earlier
// pending ticket as they were.
void Shell::_on_invite_ticket(const qv::Json& ticket) {
  if (!ticket.is_object()) return;
  const std::string id = text_of(ticket, "g");
  // The hub names the game; only a game of the pack list may open from it.
  const Packs* packs = _packs.get();
  const qv::Json games = packs ? packs->games() : qv::Json::array();
  const bool known =
      Packs::is_usable_id(id) &&
      std::any_of(games.begin(), games.end(), [&](const qv::Json& g) { return text_of(g, "id") == id; });
  if (!known) {
    qv::log_warning("shell", "הזמנה למשחק לא מוכר נדחתה: \"{}\"", NodeNames::piece(id));
    return;
  }
  // _open_game refuses to start while a game is present, so the old one has to go first.
  if (has_game()) _close_game();
  // Stored with its time before the opening starts, because _open_game collects it through
  // _take_ticket.
  _pending_ticket = ticket;
  _ticket_at_s = tree() ? tree()->real_time() : 0;
  _open_game(id);
}

std::string Shell::_game_name_of(const std::string& id) const {
  const Packs* packs = _packs.get();
  if (!packs) return id;
  for (const qv::Json& g : packs->games()) {
    if (text_of(g, "id") != id) continue;
    std::string name = text_of(g, "name");
    return name.empty() ? id : name;
  }
  return id;
}

// Hands a ticket out at most once and gives an empty object otherwise. Age is tested before the
// game, so an expired ticket is dropped whichever game asks; one exactly TICKET_TTL_S old still
// passes.
qv::Json Shell::_take_ticket(const std::string& id) {
  if (_pending_ticket.empty()) return qv::Json::object();
  const double now = tree() ? tree()->real_time() : 0;
  if (now - _ticket_at_s > TICKET_TTL_S) {
    _pending_ticket = qv::Json::object();
    return qv::Json::object();
  }
  // A ticket for another game waits for that one.
  if (text_of(_pending_ticket, "g") != id) return qv::Json::object();
  return std::exchange(_pending_ticket, qv::Json::object());
}

void Shell::_show_exit(Exit exit) {
  if (exit == Exit::Show) {
    if (_exit_layer) return;
    auto* layer = add_child(std::make_unique<qv::ui::CanvasLayer>(OVERLAY_LAYER, "ExitLayer"));
    auto* button = layer->add_child(std::make_unique<ExitBtn>());
    button->pressed.connect(*this, [this] {
      // The button asks the api, as the back key does, so both ways out of a game are the same.
      if (GameApi* api = _api.get()) api->exit();
    });
    _exit_layer = qv::Weak<qv::ui::CanvasLayer>(layer);
    return;
  }
  if (qv::ui::CanvasLayer* layer = _exit_layer.get()) layer->queue_free();
  _exit_layer.reset();
}

// Compares what is wanted with the layer that exists, so repeated calls add no second hint. For a
// landscape game, 720x1280 shows the hint and pauses the tree; 1280x720 removes it and resumes.
void Shell::_update_rotate() {
  const qv::os::WindowSize size = qv::os::window_state().window_size();
  // A window that has no size yet keeps the portrait design the app starts with; a square is landscape.
  const bool portrait = size.width <= 0 || size.height <= 0 || size.height > size.width;
  // The design size is refitted only when the orientation flips, not on every resize.
  if (_portrait != portrait) {
    _portrait = portrait;
    _fit_scale(size);
  }
  const bool wanted = _need_landscape && has_game() && portrait;
  if (wanted && !_rotate_layer) {
    auto* layer = add_child(std::make_unique<qv::ui::CanvasLayer>(OVERLAY_LAYER, "RotateLayer"));
    layer->add_child(std::make_unique<RotateHint>());
    _rotate_layer = qv::Weak<qv::ui::CanvasLayer>(layer);
    if (qv::SceneTree* t = tree()) t->set_paused(true);
  } else if (!wanted && _rotate_layer) {
    _rotate_layer->queue_free();
    _rotate_layer.reset();
    if (qv::SceneTree* t = tree()) t->set_paused(false);
  }
}

void Shell::_fit_scale(qv::os::WindowSize size) {
  qv::ui::Viewport* viewport = qv::ui::Viewport::of(this);
  if (!viewport) return;
  // Must stay the same rule as in _update_rotate: 600x600 is not taller than wide, so it gets the
  // landscape design.
  const bool portrait = size.width <= 0 || size.height <= 0 || size.height > size.width;
  viewport->set_design_size(portrait ? qv::render::DESIGN_PORTRAIT : qv::render::DESIGN_LANDSCAPE);
  viewport->set_stretch_aspect(portrait ? qv::render::StretchAspect::KeepWidth
                                        : qv::render::StretchAspect::KeepHeight);
}

// One press closes one thing, and the order of the checks is the priority. The app quits only when
// none of them is open.
void Shell::_on_back() {
  if (GameApi* api = _api.get(); api && has_game()) {
    api->exit();
    return;
  }
  if (Login* login = _login.get()) {
    login->queue_free();
    _login.reset();
    return;
  }
  if (AvatarScreen* avatar = _avatar_screen.get()) {
    avatar->_close();
    return;
  }
  if (_settings_screen) {
    close_settings();
    return;
  }
  if (_user_menu) {
    close_user_menu();
    return;
  }
  if (_friends_screen) {
    close_friends();
    return;
  }
  if (_clan_bar && _clan_bar->_overlay()) {
    _clan_bar->_close_dialog();
    return;
  }
  if (qv::SceneTree* t = tree()) t->quit(0);
}

// The later checks win: an open settings screen, user menu or friends screen replaces the overlay
// text that the game gave. Within a game, the api's own place_detail comes before the entry and
// lobby texts.
Shell::Place Shell::_refresh_place() {
  Place place{fmt::format("{} · {}", APP_PLACE, HOME_PLACE), ""};
  qv::Node* node = _game.get();
  GameApi* api = _api.get();
  if (node && api) {
    place.base = fmt::format("{} · {}", APP_PLACE, _game_name);
    place.overlay = api->place_detail;
    if (place.overlay.empty()) {
      if (auto* game = dynamic_cast<GameNode*>(node)) {
        if (game->entry()) {
          place.overlay = "כניסה";
        } else if (game->lobby()) {
          place.overlay = "לובי";
        }
      }
    }
  } else if (const Login* login = _login.get(); login && login->is_visible_in_tree()) {
    place.base = fmt::format("{} · כניסה", APP_PLACE);
  }
  if (_settings_screen) {
    place.overlay = "הגדרות";
  } else if (_user_menu) {
    place.overlay = "התפריט שלי";
  } else if (_friends_screen) {
    place.overlay = "חברים";
  }
  if (_voice) _voice->set_place(place.base, place.overlay);
  // Where the child is, for whoever reads the app's output (the window check presses tiles and reads it).
  std::string joined = place.overlay.empty() ? place.base : fmt::format("{} · {}", place.base, place.overlay);
  // Logged only on a change, so repeated refreshes do not repeat the line.
  if (joined != _logged_place) {
    qv::log_info("place", "{}", joined);
    _logged_place = std::move(joined);
  }
  _place = place;
  return place;
}

}  // namespace qavrin
