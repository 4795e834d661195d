// The lava game's party flow: the entry and lobby screens, the party session, the remote players of a
// networked level with their dolls, and the quick phrases.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/scene3d/deep_copy.h"
#include "games/lava/course_view.h"
#include "games/lava/game.h"
#include "kit/doll/doll_rig.h"
#include "kit/party/lobby.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "kit/party/say_bubble.h"
#include "kit/party/say_panel.h"
#include "shell/game_api.h"
#include "shell/hub_party.h"

namespace qavrin::lava {
namespace {

constexpr std::string_view TAG = "lava";

// Anything unusable in another player's record becomes nullopt here: a record that is not an
// object, a missing key, a string or a boolean, and NaN or infinity. The clamps in read_remote_pos
// therefore only work on real numbers.
std::optional<double> finite_number(const qv::Json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  auto it = record.find(key);
  if (it == record.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Builds the key of _doll_cache, so players who look alike share one built doll. Fields that are
// missing or of the wrong type count as empty, or as -1 for hc: {"i": 3, "kc": "a1"} gives
// "a1||-1".
std::string look_key(const qv::Json& player) {
  const auto text = [&](const char* k) -> std::string {
    if (!player.is_object() || !player.contains(k) || !player[k].is_string()) return "";
    return player[k].get<std::string>();
  };
  int hc = -1;
  if (player.is_object() && player.contains("hc") && player["hc"].is_number_integer())
    hc = player["hc"].get<int>();
  return text("kc") + "|" + text("hs") + "|" + std::to_string(hc);
}

void for_each_mesh(qv::Node& node, const std::function<void(qv::scene3d::MeshInstance3D&)>& f) {
  if (auto* mi = dynamic_cast<qv::scene3d::MeshInstance3D*>(&node)) f(*mi);
  for (const auto& child : node.children())
    for_each_mesh(*child, f);
}

}  // namespace

// ---- screens --------------------------------------------------------------------------------------------

void Game::_show_lobby() {
  // While the entry screen is up both pointers name it, and later _lobby alone names the lobby, so
  // either one being set means a screen is already showing.
  if (_lobby.get() || _entry.get()) return;
  if (!_lobby_layer.get()) _lobby_layer = add_child(std::make_unique<qv::ui::CanvasLayer>(20, "LobbyLayer"));
  qv::ui::CanvasLayer* layer = _lobby_layer.get();
  GameApi* api = _api.get();
  if (api && api->party_ticket.is_object() && !api->party_ticket.empty()) {
    // Copied before the field is cleared: a reference would hand _open_lobby an empty object, and
    // the guest would get a lobby of their own instead of the room they were invited to.
    const qv::Json ticket = api->party_ticket;
    api->party_ticket = qv::Json::object();  // a ticket is used once
    _open_lobby(ticket, false);
    return;
  }
  auto entry = std::make_unique<PartyEntry>();
  entry->setup(LAVA_DEF());
  if (api) entry->live = api->live();
  if (auto* doll = dynamic_cast<qv::scene3d::Node3D*>(_doll_template.get())) entry->set_my_doll(doll);
  entry->open_requested.connect(*this, [this] { _open_lobby(); });
  entry->join_requested.connect(*this, [this] { _join_search(); });
  entry->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  PartyEntry* e = layer->add_child(std::move(entry));
  _entry = e;
  _lobby = e;
}

// Returns null without an api and in the autotest and screenshot modes, so callers must be ready
// to go on without a session. It does not leave an earlier session: callers run _stop_party first
// or check that _party is empty.
PartySession* Game::_new_party() {
  GameApi* api = _api.get();
  if (!api || _opts.autotest || _opts.shot()) return nullptr;
  auto session = std::make_unique<PartySession>();
  _hub_party = std::make_unique<HubParty>(api->hub(), api->session());
  session->hub = _hub_party.get();
  session->game_id = "lava";
  session->conf = api->party_conf();
  session->look = api->party_look();
  PartySession* p = add_child(std::move(session));
  _party = p;
  // A new session has none of the game's handlers connected yet; clearing this makes _on_start
  // connect them. The leavers and the cut belong to the previous room and are forgotten with it.
  _wired = nullptr;
  _cut = false;
  _gone.clear();
  return p;
}

// The entry screen stays up during the search. Only lobby_found replaces it, and the session that
// found the room is kept and handed to the new lobby; when offline, the entry screen, if still
// there, is told instead.
void Game::_join_search() {
  _stop_party();
  PartySession* p = _new_party();
  if (!p) return;
  p->lobby_found.connect(*this, [this] { _open_lobby(qv::Json::object(), true); });
  p->offline.connect(*this, [this] {
    if (PartyEntry* e = _entry.get()) e->no_server();
  });
  p->begin_find();
}

// Opens the lobby in one of three ways: on the session whose search succeeded (found), as a guest
// in the room of a non-empty ticket, or as the owner of a new room. Without a session the lobby
// still opens, with no party attached.
void Game::_open_lobby(const qv::Json& ticket, bool found) {
  qv::ui::CanvasLayer* layer = _lobby_layer.get();
  if (!layer) return;
  if (PartyEntry* e = _entry.get()) e->queue_free();
  _entry = nullptr;
  const bool guest = ticket.is_object() && !ticket.empty();
  auto lobby = std::make_unique<Lobby>();
  lobby->setup(LAVA_DEF(), !guest && !found);
  GameApi* api = _api.get();
  if (api) lobby->live = api->live();
  if (auto* doll = dynamic_cast<qv::scene3d::Node3D*>(_doll_template.get())) lobby->set_my_doll(doll);
  lobby->start_requested.connect(*this, [this](const qv::Json& cfg) { _on_start(cfg); });
  lobby->back_requested.connect(*this, [this] {
    // The order matters: _show_lobby returns at once while _lobby is set, so the old screens have
    // to be closed before it can put up the entry screen.
    _close_lobby();
    _stop_party();
    _show_lobby();
  });
  lobby->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  Lobby* l = layer->add_child(std::move(lobby));
  _lobby = l;

  if (found) {
    if (PartySession* p = _party.get()) {
      // In all three branches the lobby is attached before the session is told to go on, so what
      // the session reports from then on has a lobby to reach.
      l->attach_party(p);
      p->announce();
    }
  } else if (guest) {
    _stop_party();
    if (PartySession* p = _new_party()) {
      l->attach_party(p);
      p->begin_guest(ticket);
    }
  } else {
    // Opening one's own room reuses a session that already exists: an active one only opens the
    // room, while an idle or new one goes through begin_open.
    PartySession* p = _party.get();
    if (!p) p = _new_party();
    if (p) {
      l->attach_party(p);
      if (p->active()) {
        p->open_own();
      } else {
        p->begin_open();
      }
    }
  }
}

// Takes down the entry or lobby screen with its layer but leaves the party session running,
// because a networked level goes on using it. The pointers are cleared at once, so a _show_lobby
// right afterwards builds new screens.
void Game::_close_lobby() {
  if (qv::ui::CanvasLayer* layer = _lobby_layer.get()) layer->queue_free();
  _lobby_layer = nullptr;
  _lobby = nullptr;
  _entry = nullptr;
}

// Can be called with no session, since each step checks its pointer first. The phrase panel goes
// too, as it speaks through the session.
void Game::_stop_party() {
  if (qv::ui::CanvasLayer* s = _say_layer.get()) s->queue_free();
  _say_layer = nullptr;
  if (PartySession* p = _party.get()) {
    p->leave();
    p->queue_free();
  }
  _party = nullptr;
  _wired = nullptr;
  _hub_party.reset();
}

void Game::_on_start(const qv::Json& cfg) {
  bots_n = std::clamp(cfg.value("bots", 0), 0, RunOptions::MAX_BOTS);
  net_others = cfg.contains("others") && cfg["others"].is_array() ? cfg["others"] : qv::Json::array();
  // Players who leave in mid-level are replaced by bots only if the room chose to play with bots
  // at all; see _on_out.
  net_bots_fill = bots_n > 0;
  if (cfg.contains("seed") && cfg["seed"].is_number_integer())
    rng.seed(static_cast<std::uint32_t>(cfg["seed"].get<std::int64_t>()));
  _close_lobby();
  PartySession* p = _party.get();
  // Only a start marked as networked keeps the session. Any other start ends it below, so an open
  // room does not linger behind a local game.
  if (p && cfg.value("net", false)) {
    p->started();
    // The handlers are connected once per session. Starting another level with the same session
    // would otherwise connect them again, and each phrase would be shown twice.
    if (_wired != p) {
      _wired = p;
      p->remote_pos.connect(*this, [this](int i, const qv::Json& rec) { _on_ps(i, rec); });
      p->remote_out.connect(*this, [this](int i) { _on_out(i); });
      p->remote_say.connect(*this, [this](int i, int k) { _on_say(i, k); });
      p->notice.connect(*this, [this](const std::string&) {
        PartySession* s = _party.get();
        // A notice counts as a lost connection only once the start has been received and the
        // session is no longer networked; other notices change nothing in the level.
        if (s && s->go_received() && !s->net()) _on_connection_cut();
      });
    }
    // The config has just brought a fresh list of players, so indices noted as gone in an earlier
    // start must not filter it.
    _gone.clear();
    _cut = false;
    _show_say_panel();
  } else {
    _stop_party();
  }
  _on_level(cfg.value("level", 0));
}

void Game::_back_to_menu() {
  _stop_party();
  net_others = qv::Json::array();
  _gone.clear();
  if (qv::scene3d::Node3D* w = _world.get()) w->queue_free();
  _world = nullptr;
  _view = nullptr;
  _hero = nullptr;
  // Both lists hold actors that live under the world freed above, so they are emptied along with
  // it.
  bots.clear();
  remotes.clear();
  if (Hud* h = _hud.get()) {
    h->show_win(false);
    h->set_controls(false);
    h->say("");
  }
  _state = "menu";
  _show_lobby();
}

// ---- remote players -------------------------------------------------------------------------------------

void Game::_make_remotes(const CourseLevel& level) {
  remotes.clear();
  CourseView* view = _view.get();
  qv::scene3d::Node3D* w = _world.get();
  if (!view || !w || !net_others.is_array()) return;
  // A restart keeps only the players still in the room: a player who left, or every player once the
  // connection is gone, would stand still and never arrive.
  if (_cut) {
    if (!net_others.empty()) qv::log_info(TAG, "השלב מתחיל בלי השחקנים שיצאו מהחדר");
    net_others = qv::Json::array();
    return;
  }
  qv::Json kept = qv::Json::array();
  for (const qv::Json& p : net_others)
    if (std::find(_gone.begin(), _gone.end(), p.value("i", -1)) == _gone.end()) kept.push_back(p);
  net_others = std::move(kept);
  int k = 0;
  for (const qv::Json& player : net_others) {
    const int i = player.value("i", -1);
    // Carries on the alternation of the two bot models after the local bots: with one bot, the
    // first remote player (k = 0) gives (0 + 1) % 2 = 1 and gets "bot2".
    const std::string_view key = (k + bots_n) % 2 == 0 ? "bot1" : "bot2";
    Actor* a = w->add_child(_make_actor(key, level));
    a->enable_lod();
    a->teleport(ring_spot(*view, 0, static_cast<float>(k + 5) * 1.9f), 0.0f);
    remotes[i] = RemoteRecord{a, false};
    // The level does not wait for the doll: the player moves about with the bot model until
    // _upgrade_remote swaps in their own.
    _upgrade_remote(a, player);
    ++k;
  }
}

// Both parameters are held across the waits below. The player is a copy because net_others may be
// replaced meanwhile, and the actor is weak because the player may leave or the level restart
// before the doll is ready.
qv::Task<void> Game::_upgrade_remote(qv::Weak<Actor> actor, qv::Json player) {
  GameApi* api = _api.get();
  if (!api) co_return;
  const std::string key = look_key(player);
  if (!_doll_cache.contains(key)) {
    // Set before the first wait, so a second player with the same look finds the entry and waits
    // for this doll instead of building another.
    _doll_cache[key].building = true;
    std::unique_ptr<qv::Node> doll = co_await api->make_doll_for(player);
    // Looked up again after the wait, during which other players' dolls may have been added to the
    // cache.
    CachedDoll& entry = _doll_cache[key];
    entry.node = std::move(doll);
    entry.building = false;
  }
  // Waits for a doll that another call is building, at most 300 times 0.2 s, which is 60 s, and
  // stops early if the actor is gone. The call that built the doll passes straight through.
  for (int n = 0; n < 300 && _doll_cache[key].building && actor.get(); ++n)
    co_await tree()->timer(0.2);
  const CachedDoll& entry = _doll_cache[key];
  Actor* a = actor.get();
  // Without a doll the player keeps the bot model. The empty entry stays in the cache, so later
  // players with that look keep theirs too.
  if (!entry.node || !a) co_return;
  // The cached doll itself stays out of the scene; each player gets a copy, so freeing one actor
  // leaves the doll for the others.
  auto copy = qv::scene3d::deep_copy(*entry.node);
  if (!copy) co_return;
  for_each_mesh(**copy, [](qv::scene3d::MeshInstance3D& mi) {
    // Layers count from 1 while mask bits count from 0, hence the - 1. The default layers stay
    // set, so the meshes are still drawn where they were.
    mi.set_layers(qv::render::DEFAULT_LAYERS | (1u << (doll::DollRig::FILL_LAYER - 1)));
  });
  a->swap_model(std::move(*copy), true);
}

// Turns a received record into a position the course can show. A missing or mistyped coordinate or
// a w outside 0 to 2 rejects the whole record, while a position far away is only pulled back to
// the edge of the course.
std::optional<Game::RemotePos> Game::read_remote_pos(const qv::Json& record, const Course& course) {
  const auto x = finite_number(record, "x"), y = finite_number(record, "y"), z = finite_number(record, "z");
  const auto h = finite_number(record, "h");
  if (!x || !y || !z || !h) return std::nullopt;
  int w = 0;
  if (record.contains("w")) {
    if (!record["w"].is_number_integer()) return std::nullopt;
    w = record["w"].get<int>();
    if (w < 0 || w > 2) return std::nullopt;
  }
  RemotePos out;
  out.p = {static_cast<float>(*x), static_cast<float>(*y), static_cast<float>(*z)};
  // The box spans the outer edges of all stones, not their centres. With a margin of 6, lava at
  // -0.45 and the highest stone at 0.2, y is held between -6.45 and 12.2. A course without stones
  // has no box, so nothing is clamped.
  if (course.stone_count() > 0) {
    float x0 = course.sx[0], x1 = x0, z0 = course.sz[0], z1 = z0, top = course.sy[0];
    for (int i = 0; i < course.stone_count(); ++i) {
      const auto s = static_cast<std::size_t>(i);
      x0 = std::min(x0, course.sx[s] - course.sr[s]);
      x1 = std::max(x1, course.sx[s] + course.sr[s]);
      z0 = std::min(z0, course.sz[s] - course.sr[s]);
      z1 = std::max(z1, course.sz[s] + course.sr[s]);
      top = std::max(top, course.sy[s]);
    }
    out.p.x = std::clamp(out.p.x, x0 - REMOTE_MARGIN, x1 + REMOTE_MARGIN);
    out.p.z = std::clamp(out.p.z, z0 - REMOTE_MARGIN, z1 + REMOTE_MARGIN);
    out.p.y = std::clamp(out.p.y, course.lava_y - REMOTE_MARGIN, top + 2 * REMOTE_MARGIN);
  }
  // Brings any number of turns into the range from -pi to pi: a heading of 4 becomes 4 - 6.283 =
  // -2.283.
  out.h = static_cast<float>(std::remainder(*h, 2 * 3.14159265358979));
  out.w = static_cast<Actor::RemoteState>(w);
  // Only the number 1 means arrived; a missing a, true or "1" does not.
  out.arrived = record.contains("a") && record["a"].is_number() && record["a"].get<double>() == 1;
  return out;
}

void Game::_on_ps(int i, const qv::Json& record) {
  auto it = remotes.find(i);
  const CourseView* view = _view.get();
  if (it == remotes.end() || !view) return;
  const auto pos = read_remote_pos(record, *view);
  // A rejected record leaves the last target and the arrived flag as they were.
  if (!pos) return;
  if (Actor* a = it->second.actor.get()) a->remote_target(pos->p, pos->h, pos->w);
  // Follows the newest record in both directions, so a player who falls off the goal again no
  // longer counts as arrived.
  it->second.done = pos->arrived;
}

void Game::_on_out(int i) {
  // Noted even when no actor exists for the index, so a player who leaves while the level is
  // loading is still left out by _make_remotes. The check keeps a repeated message from adding the
  // index twice.
  if (std::find(_gone.begin(), _gone.end(), i) == _gone.end()) _gone.push_back(i);
  auto it = remotes.find(i);
  if (it == remotes.end()) return;
  // Read before the erase below invalidates the iterator. The bot that steps in inherits both the
  // place and the arrived state, so a player who had already finished does not have to be waited
  // for again.
  const bool done = it->second.done;
  glm::vec3 at{0};
  if (Actor* a = it->second.actor.get()) {
    at = a->position();
    a->queue_free();
  }
  remotes.erase(it);
  CourseView* view = _view.get();
  qv::scene3d::Node3D* w = _world.get();
  if (!net_bots_fill || !view || !w || _data.levels.empty()) return;
  const CourseLevel& level = _data.levels[static_cast<std::size_t>(level_idx)];
  Actor* a = w->add_child(_make_actor(bots.size() % 2 == 0 ? "bot1" : "bot2", level));
  a->enable_lod();
  a->teleport(at, 0.0f);
  BotRecord b;
  b.actor = a;
  b.done = done;
  bots.push_back(b);
}

void Game::_on_connection_cut() {
  if (_cut) return;
  _cut = true;
  // The win waits for every remote player, and no more records will come from these. Marking them
  // done lets the level end, and _cut makes the next _make_remotes drop them altogether.
  for (auto& [i, r] : remotes)
    r.done = true;
  if (Hud* h = _hud.get()) h->notice(std::string(NOTICE_CUT));
  qv::log_info(TAG, "החיבור לחדר נותק: {} שחקנים מרוחקים נחשבים כמי שהגיעו", remotes.size());
}

// ---- phrases --------------------------------------------------------------------------------------------

void Game::_show_say_panel() {
  if (_say_layer.get()) return;
  auto layer = std::make_unique<qv::ui::CanvasLayer>(11, "SayLayer");
  auto panel = std::make_unique<SayPanel>();
  panel->said.connect(*this, [this](int k) {
    // The phrase is sent to the others and also shown over the player's own character here. The
    // hero is looked up at the press, since each level has a new one.
    if (PartySession* p = _party.get()) p->say(k);
    _bubble(_hero.get(), k);
  });
  layer->add_child(std::make_unique<SayBubbleLayer>(qv::Weak<qv::Node>(_view3d.get()),
                                                    qv::Weak<qv::scene3d::Camera3D>(_camera.get())));
  layer->add_child(std::move(panel));
  _say_layer = add_child(std::move(layer));
}

// The index may come straight from another player; one that has no phrase gives no text and is
// dropped here.
void Game::_bubble(qv::scene3d::Node3D* target, int phrase) {
  const auto text = SayPanel::phrase(phrase);
  // No character to show it over yet (the level is still loading): the phrase is skipped, not spoken.
  if (!text || !target) return;
  SayBubble::show_on(target, std::string(*text), 2.2f);
  if (GameApi* api = _api.get()) api->say(std::string(*text));
}

void Game::_on_say(int i, int phrase) {
  auto it = remotes.find(i);
  if (it == remotes.end()) return;
  _bubble(it->second.actor.get(), phrase);
}

}  // namespace qavrin::lava
