// Game: the lava pack's entry (registered as "games/lava/game") and the controller of the cooperative
// floor-is-lava game: every character crosses a course of stones over lava and climbs a crater whose lava
// rises behind the slowest player. A level is won when the player stands on a finish stone while every bot
// and every remote player has arrived.
//
// States: "boot" (joining) -> "menu" (the party entry or lobby; character models load in the background) ->
// "loading" (until the models and the doll are ready) -> "ready" (the countdown, 3.4 s of game time) ->
// "play" -> "won" (the win panel: "שוב" loads the same level again, "שלב אחר" goes back to the menu).
//
// The game runs on a clamped clock: each frame advances it by the frame time, at most MAX_STEP_S. The
// countdown, the play time, the bots and the run modes' game-time limits all count on it.
//
// It also runs without the app (no GameApi): the character files then come from the kit's placeholder
// folder, the meter shows, no live doll is built, no party is opened and nothing is spoken.
//
// Canvas layers: the version label (8), the HUD (10), the phrase panel (11), the party screens (20), the
// meter (50); all under the app's exit button and rotate hint (90).
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/core/worker_pool.h"
#include "engine/io/gltf_document.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/world_view3d.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/label.h"
#include "games/lava/actor.h"
#include "games/lava/course.h"
#include "games/lava/hud.h"
#include "games/lava/run_options.h"
#include "kit/meter.h"
#include "kit/orbit_cam.h"
#include "kit/world_env.h"
#include "shell/game_api.h"
#include "shell/game_node.h"

namespace qavrin {
class PartySession;
class PartyEntry;
class HubParty;
}  // namespace qavrin

namespace qavrin::lava {

class CourseView;

// One bot, or the player's own steering record in the autotest and drive modes.
struct BotRecord {
  qv::Weak<Actor> actor;
  int last = 0;           // the last stone it stood on
  std::optional<int> cp;  // its last checkpoint, its respawn stone (none counts as 0)
  bool done = false;      // it stood on a finish stone
  bool run = false;       // its run-up spot is reached
  int falls = 0;
  glm::vec2 spot{0};  // where it waits after finishing (x, z)
  double spot_t = 0;
};

struct RemoteRecord {
  qv::Weak<Actor> actor;
  bool done = false;
};

// What a bot's steering decides for one step.
struct Steer {
  glm::vec2 stick{0};
  std::optional<float> heading;  // set at once
  bool jump = false;
};

class Game : public qv::Node, public GameNode {
 public:
  static constexpr std::string_view SCRIPT = "games/lava/game";
  static constexpr double MAX_STEP_S = 0.05;
  static constexpr double COUNTDOWN_S = 3.4;
  static constexpr double DOLL_LIMIT_S = 12.0;
  static constexpr double DOTS_EVERY_S = 0.25;
  static constexpr std::uint32_t SEED = 2654435769u;
  // The ring of characters around stone 0's centre, and how far inside the rim it stays.
  static constexpr float SPAWN_RING = 0.9f;
  static constexpr float SPAWN_RIM = 0.3f;
  // Run modes' limits on the game clock, and a wall-clock limit over the whole run, loading included.
  static constexpr double AUTOTEST_LIMIT_S = 120;
  static constexpr double WALKTEST_LIMIT_S = 60;
  static constexpr double WALL_LIMIT_S = 420;
  static constexpr int WALK_PATH_N = 4;
  // How far outside the course's stones a remote position may lie (metres) before it is clamped.
  static constexpr float REMOTE_MARGIN = 6;
  static constexpr std::string_view NOTICE_CUT = "החיבור נותק";

  static const qv::Json& LAVA_DEF();
  static constexpr std::array<std::string_view, 3> CHAR_KEYS = {"me", "bot1", "bot2"};
  static std::string_view char_file(std::string_view key);
  static float char_height(std::string_view key);
  static constexpr std::array<std::string_view, 3> LEVEL_NAMES = {"קל", "בינוני", "קשה"};
  static std::string level_name(int i);

  Game();
  ~Game() override;

  // ---- the Shell's side
  void set_api(GameApi* api) override { _api = api; }
  qv::Node* entry() const override;
  qv::Node* lobby() const override;
  std::string state() const override { return _state; }
  std::optional<MeterFigures> meter() const override;

  // ---- what the checks read and drive (names kept for them)
  GameApi* api() const { return _api.get(); }
  const CourseData& data() const { return _data; }
  int level_idx = 1;
  Hud* hud() const { return _hud.get(); }
  Meter* frame_meter() const { return _meter.get(); }
  OrbitCam* cam() const { return _cam.get(); }
  qv::scene3d::Node3D* world() const { return _world.get(); }
  // The 3D view the level draws in, with the camera.
  qv::scene3d::WorldView3D* world_view() const { return _view3d.get(); }
  CourseView* view() const { return _view.get(); }
  Actor* hero() const { return _hero.get(); }
  std::vector<BotRecord> bots;
  int bots_n = 2;
  std::map<int, RemoteRecord> remotes;
  PartySession* party() const { return _party.get(); }
  qv::ui::CanvasLayer* say_layer() const { return _say_layer.get(); }
  qv::Json net_others = qv::Json::array();
  bool net_bots_fill = false;
  bool auto_drive = false;
  int goal = 0;
  int checkpoint_every = 0;
  std::vector<std::string> _kinds;
  int last_stone = 0;
  bool me_on = false;
  int falls = 0;
  double elapsed = 0;
  double t = 0;
  double count_t = 0;
  std::mt19937 rng{SEED};
  bool doll_done = false;
  const RunOptions& options() const { return _opts; }
  const std::string& load_error() const { return _load_error; }

  bool _is_checkpoint(int i) const;
  bool _is_exit(int i) const;
  static int _count_tris(const qv::Node& node);
  void _on_level(int i);
  void _update_dots();
  void _win();

  // ---- pieces, public for their tests
  // The next number of rng in [0, 1).
  double next_random();
  // One bot's steering for a step (before the actor steps). `index` is its place in `bots`, -1 for the
  // player's own steering record.
  Steer bot_steer(BotRecord& b, const Course& course, int index, bool playing);
  // The stick that moves a character along the (x, z) direction `d` with the camera's yaw at 0: (d.x, -d.z).
  static glm::vec2 stick_toward(glm::vec2 d);
  // Where the k-th character of a ring around a stone's centre stands: radius min(SPAWN_RING, r - SPAWN_RIM)
  // (at least 0), so that the ring fits inside the stone.
  static glm::vec3 ring_spot(const Course& course, int stone, float angle);
  // A remote position record checked: "x", "y", "z" and "h" finite numbers, "w" a whole number 0..2; the
  // position clamped to the course's extent. nullopt for a record that fails.
  struct RemotePos {
    glm::vec3 p{0};
    float h = 0;
    Actor::RemoteState w = Actor::RemoteState::Idle;
    bool arrived = false;
  };
  static std::optional<RemotePos> read_remote_pos(const qv::Json& record, const Course& course);
  // The walktest's path stones (ci - 2 .. ci + 1) and the player's start (ci - 3) for a level, or the FAIL
  // message when the course cannot give them.
  struct WalkPlan {
    int ci = -1;
    int start = 0;
    std::vector<int> path;
  };
  static qv::Result<WalkPlan> walk_plan(const Course& course, bool has_hazard);

  // Party handlers, driven by the session's signals and by the checks.
  void _on_ps(int i, const qv::Json& record);
  void _on_out(int i);
  void _on_say(int i, int phrase);
  void _bubble(qv::scene3d::Node3D* target, int phrase);
  // The connection of a networked game ended: every remote player that has not arrived is marked done, so
  // the win does not wait for players nobody hears from any more.
  void _on_connection_cut();
  void _on_start(const qv::Json& cfg);
  void _show_lobby();
  void _stop_party();
  void _back_to_menu();
  const std::vector<int>& gone_players() const { return _gone; }

  // The verdict printed by a run mode, once; empty before.
  const std::string& verdict() const { return _verdict; }
  // The live client that dresses the course when the game runs without the app (tests, benchmarks).
  qv::Weak<Live> live;
  // Instead of quitting the app (tests).
  std::function<void(int code)> on_quit;
  // The run modes' wall-clock limit in seconds (tests shorten it).
  double wall_limit_s = WALL_LIMIT_S;

 protected:
  void enter_tree() override;
  void process(double dt_s) override;
  void input(qv::InputEvent& event) override;

 private:
  void _start_up();
  void _make_env();
  void _load_characters();
  qv::Task<void> _build_doll();
  bool _poll_assets();
  void _build_level();
  std::unique_ptr<Actor> _make_actor(std::string_view key, const CourseLevel& level);
  void _make_bots(const CourseLevel& level);
  void _make_remotes(const CourseLevel& level);
  void _simulate(float step);
  void _countdown(float step);
  void _bot_step(BotRecord& b, float step, int index);
  void _track_checkpoints(int under);
  std::vector<HazardPlayer> _hazard_players(int under) const;
  void _fall_reset_hazard();
  void _auto_trace(float step);
  void _walktest_step(float step);
  void _shot_step(float step);
  void _update_blob();
  glm::vec2 _stick() const;
  void _jump();
  void _toggle_mute();
  void _toggle_view();
  void _open_url(const std::string& url);
  bool _speech_on() const;
  void _end_run(const std::string& line, int code);
  // Ends the run with FAIL once the wall-clock limit is over (at once when `due`).
  void _check_wall_clock(bool due = false);
  void _set_load_text(int quality);
  // Party flow.
  PartySession* _new_party();
  void _open_lobby(const qv::Json& ticket = qv::Json::object(), bool found = false);
  void _join_search();
  void _close_lobby();
  void _show_say_panel();
  qv::Task<void> _upgrade_remote(qv::Weak<Actor> actor, qv::Json player);

  qv::Weak<GameApi> _api;
  RunOptions _opts;
  CourseData _data;
  std::string _load_error;
  std::string _state = "boot";
  qv::Weak<Hud> _hud;
  qv::Weak<Meter> _meter;
  qv::Weak<qv::scene3d::WorldView3D> _view3d;
  qv::Weak<qv::scene3d::Camera3D> _camera;
  std::unique_ptr<OrbitCam> _cam;
  WorldEnv _env;
  qv::Weak<qv::scene3d::Node3D> _world;
  qv::Weak<CourseView> _view;
  qv::Weak<Actor> _hero;
  qv::Weak<qv::scene3d::MeshInstance3D> _blob;
  std::optional<BotRecord> _auto_b;
  // Loading.
  std::map<std::string, std::shared_ptr<const qv::io::GltfDocument>, std::less<>> _docs;
  std::map<std::string, std::unique_ptr<qv::scene3d::Node3D>, std::less<>> _scenes;
  std::vector<std::string> _pending_assets;
  std::unique_ptr<qv::WorkerPool> _pool;
  std::unique_ptr<qv::Node> _doll_template;
  bool _assets_noted = false;
  std::int64_t _load_started_ms = 0, _assets_ready_ms = 0, _level_started_ms = 0, _ready_ms = 0;
  std::map<std::string, int> _cp_best;
  int _cp_covered = 0;
  double _dots_t = 0;
  int _count_n = -1;
  bool _go_said = false;
  float _base_y = 0;  // the player's height when last on the ground
  // Run modes.
  double _auto_clock = 0;
  int _auto_secs = 0;
  double _walk_clock = 0;
  bool _walk_started = false;
  WalkPlan _walk;
  int _walk_index = 0;
  int _walk_current = 0;
  double _shot_clock = 0;
  bool _shot_taken = false;
  std::string _verdict;
  std::chrono::steady_clock::time_point _started_at;
  bool _ended = false;
  // Party.
  qv::Weak<qv::ui::CanvasLayer> _lobby_layer;
  qv::Weak<PartyEntry> _entry;
  qv::Weak<qv::Node> _lobby;
  qv::Weak<PartySession> _party;
  qv::Weak<qv::ui::CanvasLayer> _say_layer;
  std::unique_ptr<HubParty> _hub_party;
  const PartySession* _wired = nullptr;
  std::vector<int> _gone;  // room indexes of players who left the room during this start
  bool _cut = false;
  struct CachedDoll {
    bool building = false;
    std::unique_ptr<qv::Node> node;
  };
  std::map<std::string, CachedDoll> _doll_cache;
  std::string _load_text_base;
  std::set<std::int32_t> _keys_held;
};

// Registers Game under its script name; the app calls it once before any pack opens.
void register_lava_game();

}  // namespace qavrin::lava
