/*
 * Drives a lava course from start-up to the win, with _state as the switch: boot, menu, loading,
 * ready, play, won. Entering the tree loads the course, builds the HUD and the 3D view and starts
 * the character loads; choosing a level merely marks it as loading, and process() builds it once
 * the assets have settled. From then on each frame moves the hero, the bots and the remote
 * players, and checks falls before the win. Level nodes are held through references that are
 * tested before use, since a new level replaces them. Runs that end by themselves share this path,
 * and their verdicts go through _end_run, which lets just the first one count.
 */
#include "games/lava/game.h"

#include <SDL2/SDL_keycode.h>
#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/io/app_files.h"
#include "engine/io/gltf_document.h"
#include "engine/os/args.h"
#include "engine/os/open_url.h"
#include "engine/render/primitives.h"
#include "engine/render/window_picture.h"
#include "engine/scene3d/deep_copy.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/world_environment.h"
#include "games/lava/course_view.h"
#include "kit/doll/doll_rig.h"
#include "kit/lava_view.h"
#include "kit/live.h"
#include "kit/party/party_entry.h"
#include "kit/party/party_session.h"
#include "kit/ui.h"
#include "shell/game_api.h"
#include "shell/hub_party.h"
#include "shell/settings/prefs.h"
#include "shell/voice.h"

namespace qavrin::lava {
namespace {

constexpr std::string_view TAG = "lava";
// Stands between the load timings and the quality number in _set_load_text.
constexpr std::string_view LOAD_QUALITY = " · לבה רמה ";

std::int64_t now_ms() {
  return Meter::clock_us() / 1000;
}

qv::render::Color hex(std::string_view h) {
  return qv::render::Color::from_hex(h);
}

// The flush matters when stdout is a pipe or a file: the line would otherwise sit in the buffer
// until the process exits.
void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

// Built on the first call and kept for the life of the process, so callers may hold on to the
// reference.
const qv::Json& Game::LAVA_DEF() {
  static const qv::Json def = {{"id", "lava"},
                               {"name", "הרצפה היא לבה"},
                               {"tagline", "קופצים מאבן לאבן ולא נופלים ללבה"},
                               {"min", 1},
                               {"max", 8},
                               {"bots", true},
                               {"levels", true}};
  return def;
}

// Any key other than the two bots, "me" included, falls through to the common character.
std::string_view Game::char_file(std::string_view key) {
  if (key == "bot1") return "bot-g1.glb";
  if (key == "bot2") return "bot-b1.glb";
  return "character.glb";
}

float Game::char_height(std::string_view key) {
  return key == "me" ? 1.3f : 1.1f;
}

// An index outside the table comes back as its number, so log lines and verdicts still name the
// level.
std::string Game::level_name(int i) {
  if (i >= 0 && i < static_cast<int>(LEVEL_NAMES.size())) return std::string(LEVEL_NAMES[i]);
  return std::to_string(i);
}

Game::Game() : qv::Node("Game_lava") {}

Game::~Game() {
  // Leave the room before the node goes: the session withdraws its invitations and closes its socket.
  if (PartySession* p = _party.get()) p->leave();
}

qv::Node* Game::entry() const {
  return _entry.get();
}

qv::Node* Game::lobby() const {
  return _lobby.get();
}

// Empty until _start_up has added the meter.
std::optional<MeterFigures> Game::meter() const {
  const Meter* m = _meter.get();
  if (!m) return std::nullopt;
  return MeterFigures{.avg_fps = m->avg_fps(),
                      .med_ms = m->med_ms(),
                      .tris_k = m->tris_k(),
                      .calls = m->calls(),
                      .spikes = m->spikes()};
}

// ---- queries --------------------------------------------------------------------------------------------

bool Game::_is_checkpoint(int i) const {
  // Stone 0 counts whatever its kind, so there is a checkpoint to return to from the start.
  if (i == 0) return true;
  if (i > 0 && i < static_cast<int>(_kinds.size()) && _kinds[static_cast<std::size_t>(i)] == "checkpoint")
    return true;
  // The first test also keeps the remainder from dividing by zero. With checkpoint_every at 5,
  // stones 5, 10, 15 and so on count, besides those marked by kind.
  return checkpoint_every > 0 && i > 0 && i % checkpoint_every == 0;
}

bool Game::_is_exit(int i) const {
  // One stone marked "exit" is enough to put the goal index out of use: then just the marked
  // stones finish the course. A course without such marks finishes on the goal stone.
  const bool any_exit = std::find(_kinds.begin(), _kinds.end(), "exit") != _kinds.end();
  if (any_exit)
    return i >= 0 && i < static_cast<int>(_kinds.size()) && _kinds[static_cast<std::size_t>(i)] == "exit";
  return i == goal;
}

// Walks the whole subtree and counts per instance, so a mesh shared by ten nodes adds its
// triangles ten times.
int Game::_count_tris(const qv::Node& node) {
  int n = 0;
  if (const auto* mi = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&node)) {
    if (const qv::render::Mesh* mesh = mi->mesh().get()) n += mesh->triangle_count();
  }
  for (int i = 0; i < node.child_count(); ++i)
    n += _count_tris(*node.child(i));
  return n;
}

// Draws from the member generator, which _start_up seeds with a constant. The numbers depend on
// how many draws came before, so an added draw shifts all later ones.
double Game::next_random() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

// ---- start-up -------------------------------------------------------------------------------------------

void Game::enter_tree() {
  // _start_up leaves "boot" behind, so a node that is taken out of the tree and put back does not
  // start up twice.
  if (_state == "boot") _start_up();
}

void Game::_start_up() {
  // The real-time limit of _check_wall_clock is measured from here, so loading counts against it.
  _started_at = std::chrono::steady_clock::now();
  rng.seed(SEED);
  _opts = RunOptions::parse(qv::os::user_args().all());
  bots_n = _opts.bots_n;
  auto_drive = _opts.drive;

  auto course = load_course();
  if (course) {
    _data = std::move(*course);
  } else {
    // Kept rather than reported at once, because the HUD that shows it does not exist yet. A
    // non-empty text also makes _on_level refuse to start a level.
    _load_error = course.error().message;
  }

  GameApi* api = _api.get();
  auto meter = std::make_unique<Meter>();
  const bool gombi = api && api->me().value("gombi", false);
  // The figures show in automatic runs, without a host API, or for a player whose data carries the
  // "gombi" flag.
  meter->set_visible(_opts.autotest || _opts.shot() || !api || gombi);
  _meter = add_child(std::move(meter));
  // The HUD's top row (the others' dots and the sound button) holds the window's top edge: the figures go
  // under it.
  if (auto* label = _meter->label()) label->set_position({12, Hud::TOP_ROW_PX + 12});

  Hud* hud = add_child(std::make_unique<Hud>());
  _hud = hud;

  if (api && !api->version.empty()) {
    auto layer = std::make_unique<qv::ui::CanvasLayer>(8, "VersionLayer");
    auto label = Ui::label(api->version, 16, qv::render::Color{1, 1, 1, 0.5f});
    label->set_name("VersionLabel");
    label->set_anchors_and_offsets_preset(qv::ui::Preset::BottomWide);
    label->set_offset(qv::ui::Side::Top, -24);
    label->set_offset(qv::ui::Side::Bottom, -2);
    label->set_h_align(qv::ui::HAlign::Center);
    label->set_v_align(qv::ui::VAlign::Center);
    label->set_outline_size(0);
    layer->add_child(std::move(label));
    add_child(std::move(layer));
  }

  hud->jump_pressed.connect(*this, [this] { _jump(); });
  // Playing again goes through the same loading state as a first start, so the level is rebuilt
  // from nothing.
  hud->again_pressed.connect(*this, [this] { _on_level(level_idx); });
  hud->levels_pressed.connect(*this, [this] { _back_to_menu(); });
  hud->update_pressed.connect(*this, [this](const std::string& url) { _open_url(url); });
  hud->mute_pressed.connect(*this, [this] { _toggle_mute(); });
  hud->view_pressed.connect(*this, [this] { _toggle_view(); });
  hud->set_muted(!_speech_on());

  if (api) {
    api->notice.connect(*this, [this](const std::string& text, const std::string& url) {
      if (Hud* h = _hud.get()) h->notice(text, url);
    });
    tree()->create_timer(0.5).timeout.connect(*this, [this] {
      if (GameApi* a = _api.get()) a->say("הרצפה היא לבה");
    });
  }

  _load_started_ms = now_ms();
  _load_characters();
  Live* live = api ? api->live() : nullptr;
  // The doll is asked for just when there is a live connection. Otherwise it is marked as settled
  // at once, or _poll_assets would hold the level back for good.
  if (api && live && !live->offline()) {
    _build_doll();
  } else {
    doll_done = true;
  }

  _state = "menu";
  hud->set_controls(false);
  _make_env();
  // The wall-clock limit of a run that ends by itself runs also while the tree waits paused (a portrait
  // window's rotate hint) or a load never ends.
  if (_opts.ends_by_itself())
    tree()->create_timer(wall_limit_s, qv::ProcessMode::Always).timeout.connect(*this, [this] {
      _check_wall_clock(true);
    });

  // A course that failed to load leaves the player in the menu state with the message on the HUD.
  // A run that ends by itself reports the failure with exit code 1 instead.
  if (!_load_error.empty()) {
    qv::log_warning(TAG, "המסלול לא נטען: {}", _load_error);
    hud->say(_load_error, 36);
    if (_opts.ends_by_itself()) {
      const std::string word = _opts.verdict_word().empty() ? "[shot]" : std::string(_opts.verdict_word());
      _end_run(word + " FAIL: " + _load_error, 1);
    }
    return;
  }
  // Here the paths part: a player gets the lobby, while an automatic run picks its level from the
  // options and goes straight to loading.
  if (!_opts.ends_by_itself()) _show_lobby();
  if (_opts.ends_by_itself()) {
    auto level = _opts.start_level(static_cast<int>(_data.levels.size()));
    if (!level) {
      const std::string word = _opts.verdict_word().empty() ? "[shot]" : std::string(_opts.verdict_word());
      _end_run(word + " FAIL: " + level.error().message, 1);
      return;
    }
    _on_level(*level);
  }
}

// Builds the parts of the 3D view that outlast a level: camera, sky, fog and sun. _build_level
// hangs its own world under the same view and replaces just that.
void Game::_make_env() {
  using namespace qv::scene3d;
  auto view3d = std::make_unique<WorldView3D>("LavaWorld");
  WorldView3D* v = view3d.get();
  _view3d = add_child(std::move(view3d));

  auto camera = std::make_unique<Camera3D>();
  // The camera takes radians: 58 degrees are about 1.01.
  camera->set_fov_y(58.0f * std::numbers::pi_v<float> / 180.0f);
  camera->set_clip(0.1f, 400.0f);
  _camera = v->add_child(std::move(camera));
  v->set_camera(_camera.get());
  _cam = std::make_unique<OrbitCam>(_camera.get());

  qv::render::Environment env;
  env.background = qv::render::Background::Sky;
  env.sky.zenith = hex("2a1448");
  env.sky.horizon = hex("f08a4a");
  env.sky.sun_color = hex("ffcf9a");
  env.ambient_color = hex("ffb890");
  env.ambient_energy = 0.75f;
  env.fog = qv::render::Fog::On;
  env.fog_color = hex("8a3550");
  // About half the fog by 60 m and nearly all by 125 m, as a depth fog from 28 m to 125 m would have it.
  env.fog_density = 0.012f;
  env.tone_mapping = qv::render::ToneMapping::Linear;
  auto env_node = std::make_unique<WorldEnvironment>();
  env_node->set_environment(env);
  v->add_child(std::move(env_node));

  auto sun = std::make_unique<DirectionalLight3D>("Sun");
  sun->set_color(hex("ffcf9a"));
  sun->set_energy(1.15f);
  sun->set_shadows(Shadows::Off);
  // Turned -52 degrees about x, then 150 degrees about y: from high up, behind and to the side.
  const glm::quat q = glm::angleAxis(glm::radians(150.0f), glm::vec3(0, 1, 0)) *
                      glm::angleAxis(glm::radians(-52.0f), glm::vec3(1, 0, 0));
  (void)sun->set_direction(q * glm::vec3(0, 0, -1));
  v->add_child(std::move(sun));
}

// Reads each file here, parses it on the single worker, and builds the scene in the completion
// callback. That callback changes _pending_assets and _scenes without a lock, so it has to stay on
// the thread that runs the frames.
void Game::_load_characters() {
  _pool = std::make_unique<qv::WorkerPool>(*tree(), 1);
  for (std::string_view key : CHAR_KEYS) {
    const std::string file(char_file(key));
    const std::string path =
        _api.get() ? GameApi::placeholder(file) : std::string(GameApi::PLACEHOLDER_FOLDER) + file;
    auto bytes = qv::io::read_app_file(path);
    // A file that cannot be read is not added to the pending list, so it does not hold up the
    // level; _make_actor puts a capsule in its place.
    if (!bytes) {
      qv::log_warning(TAG, "טעינת דמות נכשלה: {}", key);
      continue;
    }
    // Entered before the job is submitted, so that the callback finds the key to remove and
    // _poll_assets cannot report ready in between.
    _pending_assets.emplace_back(key);
    _pool->submit(
        *this, qv::JobPriority::Normal,
        [data = std::move(*bytes)]() -> qv::Result<std::shared_ptr<const qv::io::GltfDocument>> {
          auto doc = qv::io::GltfDocument::parse(
              std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
          if (!doc) return std::unexpected(doc.error());
          return std::make_shared<const qv::io::GltfDocument>(std::move(*doc));
        },
        [this, key = std::string(key)](qv::Result<std::shared_ptr<const qv::io::GltfDocument>> doc) {
          // Removed before the result is looked at: a failed parse must end the wait just as a
          // good one does.
          std::erase(_pending_assets, key);
          if (!doc) {
            qv::log_warning(TAG, "טעינת דמות נכשלה: {}", key);
            return;
          }
          auto scene = qv::scene3d::build_gltf_scene(*doc);
          if (!scene || !scene->root) {
            qv::log_warning(TAG, "טעינת דמות נכשלה: {}", key);
            return;
          }
          // Kept as a template under its key; _make_actor hands it to each actor's setup when a
          // level is built.
          _scenes[key] = std::move(scene->root);
        });
  }
}

// Waits for the player's own doll, but no longer than DOLL_LIMIT_S. Whichever comes first, the
// doll or the timer, sets doll_done and lets the level load go on. The timer also runs while the
// tree is paused.
qv::Task<void> Game::_build_doll() {
  const std::int64_t started = now_ms();
  tree()->create_timer(DOLL_LIMIT_S, qv::ProcessMode::Always).timeout.connect(*this, [this] {
    doll_done = true;
  });
  GameApi* api = _api.get();
  if (!api) co_return;
  std::unique_ptr<qv::Node> doll = co_await api->make_doll();
  const std::int64_t ms = now_ms() - started;
  // The flag catches a timer that fired first, and the elapsed time catches a doll that came too
  // late before the timer had its turn. A doll that misses either test is destroyed when this
  // coroutine ends, and the stock character is used.
  if (doll && !doll_done && ms <= static_cast<std::int64_t>(DOLL_LIMIT_S * 1000)) {
    _doll_template = std::move(doll);
    // The doll fill lights light only the dolls' own render layer; the template's copies carry it.
    if (auto* v = _view3d.get()) {
      auto* lights = v->add_child(std::make_unique<qv::scene3d::Node3D>("DollLights"));
      doll::DollRig::add_fill_lights(*lights, *_doll_template);
    }
  }
  doll_done = true;
  std::string failed;
  // Fetched anew, because the API object may have gone while the coroutine was suspended.
  if (GameApi* a = _api.get()) {
    const qv::Json& report = a->doll_report();
    if (report.contains("failed")) failed = report["failed"].dump();
  }
  qv::log_info("doll", "[doll] {} {} מ\"ש {}", _doll_template ? "חיה" : "ממלאת מקום", ms, failed);
  if (_doll_template) {
    auto* doll3d = dynamic_cast<qv::scene3d::Node3D*>(_doll_template.get());
    // The entry screen gets a plain pointer; _doll_template keeps the ownership and must outlast
    // that use.
    if (PartyEntry* e = _entry.get(); e && doll3d) e->set_my_doll(doll3d);
  }
}

// Ready means that each load has settled, not that it succeeded. The moment is noted once, so
// replaying a level does not change the asset time in the load figures.
bool Game::_poll_assets() {
  const bool ready = _pending_assets.empty() && doll_done;
  if (ready && !_assets_noted) {
    _assets_noted = true;
    _assets_ready_ms = now_ms();
  }
  return ready;
}

// ---- levels ---------------------------------------------------------------------------------------------

void Game::_on_level(int i) {
  // An empty level list has to be turned away here, since the clamp below would get an upper bound
  // of -1.
  if (!_load_error.empty() || _data.levels.empty()) return;
  // With five levels, a request for 9 gives level 4 and one for -2 gives level 0.
  level_idx = std::clamp(i, 0, static_cast<int>(_data.levels.size()) - 1);
  if (Hud* h = _hud.get()) {
    h->show_win(false);
    h->say("טוען...", 64);
  }
  // Nothing is built here. The next process() calls wait for the assets and then build, which
  // gives the loading text a chance to be drawn first.
  _state = "loading";
  _level_started_ms = now_ms();
}

// Tries the sources in order: the doll for "me", then the loaded scene for the key, then a plain
// capsule. An actor therefore comes back in any case, and a failed copy or setup just moves on to
// the next source. _view must already be the new level's, as the actor takes its course from it.
std::unique_ptr<Actor> Game::_make_actor(std::string_view key, const CourseLevel& level) {
  auto actor = std::make_unique<Actor>(std::string("Actor_") + std::string(key));
  actor->course = _view.get();
  const float h = char_height(key);
  bool made = false;
  if (key == "me" && _doll_template) {
    if (auto copy = qv::scene3d::deep_copy(*_doll_template)) {
      actor->setup_node(std::move(*copy), h, true);
      made = true;
    }
  }
  if (!made) {
    auto it = _scenes.find(key);
    if (it != _scenes.end() && it->second) made = actor->setup(*it->second, h);
  }
  if (!made) {
    qv::log_warning(TAG, "דמות {} לא נטענה: כמוסה במקומה", key);
    // Keeps the capsule slim in proportion: 0.286 for a height of 1.3 and 0.242 for 1.1. The cap
    // of 0.3 takes hold above about 1.36.
    const float r = std::min(0.3f, 0.22f * h);
    auto mesh = qv::render::Mesh::create(qv::render::capsule_mesh({.radius = r, .height = h}));
    auto node = std::make_unique<qv::scene3d::MeshInstance3D>("Capsule");
    if (mesh) node->set_mesh(std::move(*mesh));
    auto mat = std::make_shared<qv::render::StandardMaterial>();
    mat->set_albedo(qv::render::Color{0.95f, 0.6f, 0.75f, 1});
    node->set_material(mat);
    // Raised by half its height, so that the actor's origin lies at the capsule's foot, as the
    // stone heights expect.
    node->set_position({0, h / 2, 0});
    auto holder = std::make_unique<qv::scene3d::Node3D>("Model");
    holder->add_child(std::move(node));
    actor->setup_node(std::move(holder), h, false);
  }
  actor->gravity_k = level.gravity_k;
  actor->speed_k = level.speed_k;
  actor->coyote_s = level.coyote_s;
  actor->buffer_s = level.buffer_s;
  return actor;
}

// Gives a point on a circle round the stone's centre, at the stone's height, so several characters
// can share a stone. An index outside the course gives the origin.
glm::vec3 Game::ring_spot(const Course& course, int stone, float angle) {
  if (stone < 0 || stone >= course.stone_count()) return glm::vec3(0);
  const auto s = static_cast<std::size_t>(stone);
  // The circle stays SPAWN_RIM inside the edge. A stone no wider than that margin gives radius 0,
  // and then each angle lands on the centre.
  const float r = std::max(0.0f, std::min(SPAWN_RING, course.sr[s] - SPAWN_RIM));
  return {course.sx[s] + std::cos(angle) * r, course.sy[s], course.sz[s] + std::sin(angle) * r};
}

// Replaces the old level world with a new one and sets the per-level state back. The order
// matters: the view comes before the actors that stand on it, the hero before the bots and
// remotes, and "ready" last of all.
void Game::_build_level() {
  if (qv::scene3d::Node3D* old = _world.get()) old->queue_free();
  // The old nodes are freed later than this call, so the references are cleared now to keep this
  // frame from using them.
  _world = nullptr;
  _view = nullptr;
  _hero = nullptr;
  bots.clear();
  remotes.clear();
  // This record points at the old hero; _simulate makes a fresh one for the new hero.
  _auto_b.reset();
  if (Meter* m = _meter.get()) m->reset();

  const CourseLevel& level = _data.levels[static_cast<std::size_t>(level_idx)];
  auto world = std::make_unique<qv::scene3d::Node3D>("LevelWorld");
  qv::scene3d::Node3D* w = world.get();
  if (auto* v = _view3d.get()) {
    _world = v->add_child(std::move(world));
  } else {
    _world = add_child(std::move(world));
  }
  CourseView* view = w->add_child(std::make_unique<CourseView>());
  _view = view;
  if (auto built = view->build(level, _data.lava_y); !built)
    qv::log_warning(TAG, "בניית השלב: {}", built.error().message);
  view->set_camera(_camera.get());
  // Without a host API the connection comes from the member live instead.
  qv::Weak<Live> dress = _api.get() ? qv::Weak<Live>(_api->live()) : live;
  view->attach_crater(dress);
  view->attach_rock_stones(dress);
  view->attach_road_assets(dress);

  // _is_checkpoint and _is_exit work from these copies, so they must be set before the first
  // simulated step.
  goal = level.goal;
  checkpoint_every = level.checkpoint_every;
  _kinds = view->kinds;

  Actor* hero = w->add_child(_make_actor("me", level));
  _hero = hero;
  hero->teleport({view->sx[0], view->sy[0], view->sz[0]}, 0.0f);
  if (_opts.shot()) {
    // Three outcomes: a valid stone moves the hero there, no stone given leaves the hero on stone
    // 0, and an unusable value ends the run with an error.
    if (auto at = _opts.start_stone(view->stone_count()); at && *at) {
      const auto s = static_cast<std::size_t>(**at);
      hero->teleport({view->sx[s], view->sy[s], view->sz[s]}, 0.0f);
    } else if (!at) {
      _end_run("[shot] FAIL: " + at.error().message, 1);
    }
  }
  // Height of the ground the hero last stood on, which _hazard_players passes on while the hero is
  // in the air.
  _base_y = hero->position().y;

  _make_bots(level);
  _make_remotes(level);

  auto blob_mesh = qv::render::Mesh::create(qv::render::cylinder_mesh(
      {.top_radius = 0.3f, .bottom_radius = 0.3f, .height = 0.01f, .radial_segments = 24}));
  // A thin dark disc that _update_blob lays under the hero. It belongs to the level world and goes
  // away with it.
  auto blob = std::make_unique<qv::scene3d::MeshInstance3D>("ShadowBlob");
  if (blob_mesh) blob->set_mesh(std::move(*blob_mesh));
  auto blob_mat = std::make_shared<qv::render::StandardMaterial>();
  blob_mat->set_albedo(qv::render::Color{0, 0, 0, 0.32f});
  blob_mat->set_shading(qv::render::Shading::Unshaded);
  blob_mat->set_blend_mode(qv::render::BlendMode::Alpha);
  blob->set_material(blob_mat);
  _blob = w->add_child(std::move(blob));

  falls = 0;
  // A fall before the first checkpoint leads back to respawn_stone(0).
  last_stone = 0;
  elapsed = 0;
  me_on = false;
  _cp_best.clear();
  _cp_covered = 0;
  _dots_t = 0;
  // No countdown numeral equals -1, so _countdown writes its first numeral in any case.
  _count_n = -1;
  _go_said = false;
  _walk_started = false;
  _walk_clock = 0;
  _auto_clock = 0;
  _auto_secs = 0;

  if (OrbitCam* c = _cam.get()) {
    c->reset();
    if (_opts.fp) {
      c->toggle_first_person();
      if (_opts.look_down) c->fp_pitch = -1.0f;
    }
    // The camera outlives the level, so it holds the view weakly. Once the view is gone, nothing
    // blocks the camera.
    c->blocked = [v = qv::Weak<CourseView>(view)](float x, float y, float z) {
      const CourseView* cv = v.get();
      return cv && cv->blocked(x, y, z);
    };
    c->ring_on = false;
    c->follow(hero->position(), hero->body_h, 0.0f, true, std::numeric_limits<float>::quiet_NaN(),
              hero->eye_global());
    if (Hud* h = _hud.get()) h->set_view_pressed(c->first_person());
  }

  _ready_ms = now_ms();
  const std::string timing = fmt::format(
      "טעינת השלב {:.1f} שנ' · נכסים {:.1f} שנ' · מהפעלת האפליקציה {:.1f} שנ'",
      (_ready_ms - _level_started_ms) / 1000.0,
      (_assets_ready_ms > 0 ? _assets_ready_ms - _load_started_ms : 0) / 1000.0, _ready_ms / 1000.0);
  // Kept apart from the quality, so a later quality change can write the whole line again with the
  // same timings.
  _load_text_base = timing;
  LavaView* lv = view->lava_view.get();
  _set_load_text(lv ? lv->quality() : LavaView::start_quality());
  if (lv) lv->quality_changed.connect(*this, [this](int q) { _set_load_text(q); });
  qv::log_info(TAG, "[load] {} | משולשים בסצנה: {}", timing, _count_tris(*w));

  // The controls show during the countdown, but _simulate and _jump ignore them until "play".
  if (Hud* h = _hud.get()) {
    h->set_controls(true);
    h->say("3", 120);
  }
  _state = "ready";
  count_t = COUNTDOWN_S;
}

void Game::_set_load_text(int quality) {
  if (Meter* m = _meter.get())
    m->set_load_text(_load_text_base + std::string(LOAD_QUALITY) + std::to_string(quality));
}

// ---- frames ---------------------------------------------------------------------------------------------

void Game::process(double dt_s) {
  // Comes before the test of _ended, because this check may itself end the run.
  _check_wall_clock();
  if (_ended) return;
  if (_state == "boot" || _state == "menu") {
    // Polled in the menu as well, so the asset time is noted when loading finishes and not when a
    // level is chosen.
    _poll_assets();
    return;
  }
  if (_state == "loading") {
    // Returns after the build, so the new level takes its first step in the next frame. The long
    // frame that the build causes is then cut down by MAX_STEP_S.
    if (_poll_assets()) _build_level();
    return;
  }
  // After a stall the game slows down instead of taking one large step that could carry an actor
  // through a stone.
  const float step = static_cast<float>(std::min(MAX_STEP_S, dt_s));
  t += step;
  // May switch to "play", in which case _simulate below already counts this step as played.
  if (_state == "ready") _countdown(step);
  _simulate(step);
  if (_opts.shot() && _state == "play") _shot_step(step);
}

// Shows numerals while more than 0.4 s is left, then the start word, and at zero clears the text
// and starts play.
void Game::_countdown(float step) {
  count_t -= step;
  Hud* h = _hud.get();
  // At 1.5 s this is ceil(1.1) = 2, at 1.0 s ceil(0.6) = 1, and at 0.3 s it is 0, which brings the
  // start word.
  const int n = static_cast<int>(std::ceil(count_t - 0.4));
  if (n >= 1) {
    if (n != _count_n && h) h->say(std::to_string(n), 120);
    _count_n = n;
  } else if (count_t > 0) {
    if (!_go_said && h) h->say("קדימה!", 96);
    _go_said = true;
  } else {
    if (h) h->say("");
    _state = "play";
  }
}

// The on-screen stick wins over the keys as soon as it leaves a small dead zone. Opposite keys
// cancel each other out.
glm::vec2 Game::_stick() const {
  if (const Hud* h = _hud.get()) {
    const glm::vec2 s = h->stick();
    if (glm::length(s) > 0.01f) return s;
  }
  glm::vec2 k{0};
  const auto held = [this](int32_t key) { return _keys_held.contains(key); };
  k.x = static_cast<float>((held(SDLK_d) || held(SDLK_RIGHT)) - (held(SDLK_a) || held(SDLK_LEFT)));
  k.y = static_cast<float>((held(SDLK_w) || held(SDLK_UP)) - (held(SDLK_s) || held(SDLK_DOWN)));
  const float len = glm::length(k);
  // Two keys give (1, 1) with length 1.41, scaled to (0.71, 0.71), so diagonal running is no
  // faster. Shorter vectors pass unscaled, which also avoids dividing by zero.
  return len > 1 ? k / len : k;
}

void Game::input(qv::InputEvent& event) {
  if (event.type != qv::InputEvent::Type::Key) return;
  if (event.pressed) {
    _keys_held.insert(event.key);
  } else {
    _keys_held.erase(event.key);
  }
  // Key repeats are left out, so holding the space bar asks for one jump.
  if (event.key == SDLK_SPACE && event.pressed && !event.echo) _jump();
}

// The space bar and the HUD button both end here, so jumps during the countdown or after the win
// are dropped in one place.
void Game::_jump() {
  if (_state != "play") return;
  if (Actor* h = _hero.get()) h->jump();
}

// Collects everyone the hazard has to consider. The caller passes the stone under the hero, as it
// has already looked it up for this step.
std::vector<HazardPlayer> Game::_hazard_players(int under) const {
  std::vector<HazardPlayer> list;
  if (const Actor* h = _hero.get()) {
    const glm::vec3 p = h->position();
    list.push_back({p.x, p.y, p.z, !h->air, under, _base_y});
  }
  const CourseView* view = _view.get();
  for (const BotRecord& b : bots) {
    const Actor* a = b.actor.get();
    if (!a || !view) continue;
    const glm::vec3 p = a->position();
    // Bounded for the height lookup; the record's own stone number is passed on unchanged.
    const int last = std::clamp(b.last, 0, view->stone_count() - 1);
    list.push_back({p.x, p.y, p.z, !a->air, b.last, view->sy[static_cast<std::size_t>(last)]});
  }
  for (const auto& [i, r] : remotes) {
    if (const Actor* a = r.actor.get()) {
      const glm::vec3 p = a->position();
      // A remote player is listed as standing, with no stone and no ground height, since just the
      // position is read here.
      list.push_back({p.x, p.y, p.z, true, -1, std::nullopt});
    }
  }
  return list;
}

void Game::_fall_reset_hazard() {
  if (CourseView* v = _view.get(); v && v->hazard) v->hazard->reset();
}

// Advances one step in a fixed order: hero, checkpoints and hazard, fall or win, bots, remotes,
// network, camera, dots and shadow. It also runs in "ready" and "won", where the stick reads zero
// and neither time nor falls count.
void Game::_simulate(float step) {
  CourseView* view = _view.get();
  Actor* hero = _hero.get();
  if (!view || !hero) return;
  const bool playing = _state == "play";
  OrbitCam* cam = _cam.get();
  const glm::vec2 stick = playing ? _stick() : glm::vec2(0);

  if (playing && _opts.walktest) {
    _walktest_step(step);
    if (_ended) return;
  } else if (playing && (_opts.autotest || auto_drive)) {
    // Made on first use and again whenever the hero is a different actor, so the steering does not
    // go on from an old level's record.
    if (!_auto_b || _auto_b->actor.get() != hero) {
      _auto_b = BotRecord{};
      _auto_b->actor = hero;
    }
    const int before = _auto_b->falls;
    _bot_step(*_auto_b, step, -1);
    // The steering counts falls in its own record, so just the increase is added: 2 before and 3
    // after adds 1.
    falls += _auto_b->falls - before;
    if (_opts.autotest) _auto_trace(step);
    if (_ended) return;
  } else {
    hero->step(step, stick, cam ? cam->yaw : 0.0f, t);
  }
  // Left alone in the air, so a jump does not raise the ground height that the hazard sees.
  if (!hero->air) _base_y = hero->position().y;

  if (playing) {
    const glm::vec3 p = hero->position();
    const int under = hero->air ? -1 : view->stone_under(p.x, p.z, p.y);
    if (under >= 0 && _is_checkpoint(under)) {
      last_stone = under;
      // The steering that drives the player comes back where the player last stood on a checkpoint, also
      // when it landed there only in this step.
      if (_auto_b && _auto_b->actor.get() == hero) _auto_b->cp = under;
    }
    if (under >= 0) {
      // Three cases: on a stone the flag follows that stone, on the ground off any stone it
      // clears, and in the air it keeps its value. A hop on the finish stone thus does not take
      // the finish away.
      me_on = _is_exit(under);
    } else if (!hero->air) {
      me_on = false;
    }
    view->update_hazard(step, _hazard_players(under));
    _track_checkpoints(under);
    elapsed += step;

    // The fall comes before the win: a player who dropped off a finish stone into the lava has not won.
    const glm::vec3 q = hero->position();
    // The 0.05 margin counts the hero as fallen slightly before reaching the drop height.
    const bool fell = q.y < view->drop_at(q.x, q.z) + 0.05f;
    if (fell) {
      me_on = false;
      falls += 1;
      // Uses the place of the fall, read before the teleport moves the hero.
      view->splash_at(q.x, q.z);
      _fall_reset_hazard();
      const int s = view->respawn_stone(last_stone);
      const auto si = static_cast<std::size_t>(std::clamp(s, 0, view->stone_count() - 1));
      hero->teleport({view->sx[si], view->sy[si], view->sz[si]}, hero->heading);
      // Set by hand, as the hazard would otherwise go on using the ground height from before the
      // fall.
      _base_y = view->sy[si];
      if (_opts.walktest && !_ended) {
        _end_run(fmt::format("WALKTEST FAIL: נפל ללבה וחזר להתחלה (נפילות {}, שלב {}, הלבה {:.2f})", falls,
                             level_name(level_idx), view->hazard ? view->hazard->level : view->base_y),
                 1);
        return;
      }
    } else if (me_on) {
      // The win waits for everyone: one bot or remote player still on the way holds it back.
      // Alone, both loops are empty and reaching the exit wins at once.
      bool all = true;
      for (const BotRecord& b : bots)
        all = all && b.done;
      for (const auto& [i, r] : remotes)
        all = all && r.done;
      if (all) _win();
      if (_ended) return;
    }
  }

  for (std::size_t k = 0; k < bots.size(); ++k)
    _bot_step(bots[k], step, static_cast<int>(k));

  for (auto& [i, r] : remotes)
    if (Actor* a = r.actor.get()) a->remote_step(step);

  // Sending goes on after the win, so the others keep getting this player's position and finished
  // flag.
  if (PartySession* party = _party.get(); party && party->in_game && (playing || _state == "won")) {
    const glm::vec3 p = hero->position();
    // 2 means in the air, 1 moving faster than 0.1, and 0 standing.
    const int walk = hero->air ? 2 : (hero->speed > 0.1f ? 1 : 0);
    party->send_pos(step, {p.x, p.y, p.z}, hero->heading, walk, me_on);
  }

  if (cam) {
    // Read after all movement and any respawn, so the camera does not trail a step behind.
    const glm::vec3 p = hero->position();
    cam->ring_on = view->in_crater(p);
    if (view->crater_place) cam->ring_axis = {view->crater_place->cx, view->crater_place->cz};
    Hud* h = _hud.get();
    const glm::vec2 drag = h ? h->take_cam_drag() : glm::vec2(0);
    cam->steer(drag, stick, playing, t, step);
    cam->follow(p, hero->body_h, step, false, std::numeric_limits<float>::quiet_NaN(), hero->eye_global());
    const float blend = cam->fp_ease();
    // The model switches to its first-person form a little past the middle of the camera's
    // transition.
    hero->set_first_person(blend > 0.55f, blend);
  }

  _dots_t -= step;
  // The timer starts a level at 0, so the first step already fills the dots.
  if (_dots_t <= 0) {
    _dots_t = DOTS_EVERY_S;
    _update_dots();
  }
  _update_blob();
  const glm::vec3 p = hero->position();
  view->follow(p.x, p.z);
}

// Covers the course behind the slowest player. With best checkpoints of 10 for the hero, 5 for a
// bot and none for a remote player, the lowest is 0 and nothing is covered; once the remote player
// reaches 5, the course is covered up to 5.
void Game::_track_checkpoints(int under) {
  CourseView* view = _view.get();
  if (!view) return;
  if (under >= 0 && _is_checkpoint(under)) {
    auto it = _cp_best.find("me");
    _cp_best["me"] = it == _cp_best.end() ? under : std::max(it->second, under);
  }
  int lowest = _cp_best.contains("me") ? _cp_best["me"] : 0;
  for (const BotRecord& b : bots)
    lowest = std::min(lowest, b.cp.value_or(0));
  for (const auto& [i, r] : remotes) {
    const std::string key = "r" + std::to_string(i);
    if (const Actor* a = r.actor.get()) {
      const glm::vec3 p = a->position();
      const int s = view->stone_under(p.x, p.z, p.y);
      // Going back to an earlier checkpoint does not lower a remote player's best.
      if (s >= 0 && _is_checkpoint(s) && (!_cp_best.contains(key) || s > _cp_best[key])) _cp_best[key] = s;
    }
    lowest = std::min(lowest, _cp_best.contains(key) ? _cp_best[key] : 0);
  }
  // The covered mark just rises within a level, so cover_behind is called once per advance and not
  // on each step.
  if (lowest > _cp_covered) {
    _cp_covered = lowest;
    view->cover_behind(lowest);
  }
}

void Game::_update_blob() {
  auto* blob = _blob.get();
  const Actor* hero = _hero.get();
  const CourseView* view = _view.get();
  if (!blob || !hero || !view) return;
  const glm::vec3 p = hero->position();
  // Looks from 0.2 above the feet, so a hero who has sunk slightly into a stone still finds that
  // stone's top.
  const float g = view->stand_height(p.x, p.z, p.y + 0.2f);
  const bool show = g > view->base_y - 3.0f;
  blob->set_visible(show);
  if (!show) return;
  // Lifted a little off the surface, so the disc does not flicker against the stone's top.
  blob->set_position({p.x, g + 0.025f, p.z});
  // The shadow shrinks with height: full size on the ground, 0.7 at 2 m, and 0.55 from 3 m up.
  const float k = 1.0f - std::min(std::max(p.y - g, 0.0f), 3.0f) * 0.15f;
  blob->set_scale({k, 1, k});
}

// Lists the bots first, with two looks taking turns, then those network players who have a record
// in remotes. A player without a usable "kc" text is named by index, such as "r3".
void Game::_update_dots() {
  std::vector<Hud::Other> list;
  for (std::size_t k = 0; k < bots.size(); ++k)
    list.push_back({k % 2 == 0 ? "bot1" : "bot2", bots[k].done});
  if (net_others.is_array()) {
    for (const qv::Json& p : net_others) {
      const int i = p.value("i", -1);
      auto it = remotes.find(i);
      if (it == remotes.end()) continue;
      std::string id = p.contains("kc") && p["kc"].is_string() && !p["kc"].get<std::string>().empty()
                           ? p["kc"].get<std::string>()
                           : "r" + std::to_string(i);
      list.push_back({std::move(id), it->second.done});
    }
  }
  if (Hud* h = _hud.get()) h->set_others(list);
}

void Game::_win() {
  // Keeps the win screen, the log line and the automatic verdict to one each per level.
  if (_state == "won") return;
  _state = "won";
  if (Hud* h = _hud.get()) {
    h->set_controls(false);
    h->show_win(true, fmt::format("זמן {} שניות · נפילות {}", static_cast<int>(std::lround(elapsed)), falls));
  }
  const std::string line =
      fmt::format("[win] שלב={} זמן={:.1f} נפילות={}", level_name(level_idx), elapsed, falls);
  qv::log_info(TAG, "{}", line);
  if (_opts.autotest) {
    print_line(line);
    _end_run(fmt::format("AUTOTEST PASS level={} time={:.1f} falls={}", level_idx, elapsed, falls), 0);
  }
}

// ---- speech, view, urls ---------------------------------------------------------------------------------

bool Game::_speech_on() const {
  const GameApi* api = _api.get();
  const Voice* voice = api ? api->voice() : nullptr;
  // With no voice at all, speech counts as on, so the HUD does not show the mute sign.
  return !voice || voice->enabled();
}

void Game::_toggle_mute() {
  GameApi* api = _api.get();
  Voice* voice = api ? api->voice() : nullptr;
  if (!voice) return;
  const bool on = !voice->enabled();
  voice->set_enabled(on);
  // Turning speech off also cuts the sentence being spoken; the choice is then saved in the
  // preferences.
  if (!on) voice->stop();
  Prefs::set_bool(Prefs::SPEECH, on);
  if (Hud* h = _hud.get()) h->set_muted(!on);
}

void Game::_toggle_view() {
  if (OrbitCam* c = _cam.get()) {
    c->toggle_first_person();
    if (Hud* h = _hud.get()) h->set_view_pressed(c->first_person());
  }
}

void Game::_open_url(const std::string& url) {
  // The address can come from a notice, so anything other than a web address is logged and not
  // passed to the system. The log keeps just its first 80 bytes.
  if (!Hud::is_web_url(url)) {
    qv::log_warning(TAG, "כתובת שאינה http או https לא נפתחת: {}", url.substr(0, 80));
    return;
  }
  if (auto opened = qv::os::open_url(url); !opened)
    qv::log_warning(TAG, "פתיחת הכתובת נכשלה: {}", opened.error().message);
}

// ---- run-mode endings -----------------------------------------------------------------------------------

void Game::_end_run(const std::string& line, int code) {
  // The first verdict stands: a later failure, such as the time limit, can neither print a second
  // line nor change the exit code.
  if (_ended) return;
  _ended = true;
  _verdict = line;
  print_line(line);
  // A handler set by the owner takes the place of quitting the tree, so the game can end without
  // closing the application.
  if (on_quit) {
    on_quit(code);
  } else if (qv::SceneTree* tr = tree()) {
    tr->quit(code);
  }
}

// Called from process() on each frame and from a timer that runs even while the tree is paused.
// The timer passes due, which skips the comparison: if it fires a moment early by this clock, the
// run still ends.
void Game::_check_wall_clock(bool due) {
  if (_ended || !_opts.ends_by_itself()) return;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - _started_at).count();
  if (!due && s < wall_limit_s) return;
  const std::string word = _opts.verdict_word().empty() ? "[shot]" : std::string(_opts.verdict_word());
  _end_run(fmt::format("{} FAIL: לא הסתיים תוך {:.0f} שניות של זמן אמת (מצב {})", word, wall_limit_s, _state),
           1);
}

void Game::_shot_step(float step) {
  // The request goes out once. Its answer comes through a callback, and frames may go on until
  // then.
  if (_shot_taken) return;
  // Counts simulated steps in "play", so loading and the countdown are not part of the delay.
  _shot_clock += step;
  if (_shot_clock < _opts.shot_after) return;
  _shot_taken = true;
  qv::render::request_window_picture(*this, [this](qv::Result<qv::render::Image> picture) {
    if (!picture) {
      _end_run("[shot] FAIL: " + picture.error().message, 1);
      return;
    }
    if (auto saved = qv::render::write_png(*picture, _opts.shot_path); !saved) {
      _end_run("[shot] FAIL: " + saved.error().message, 1);
      return;
    }
    _end_run("[shot] " + _opts.shot_path, 0);
  });
}

// Makes the game available to the script registry under Game::SCRIPT; it has to be called before
// anything looks up that name.
void register_lava_game() {
  qv::scripts().add<Game>(std::string(Game::SCRIPT));
}

}  // namespace qavrin::lava
