// World: a walkable island world, the 3D view that a world's entry adds and hands a definition.
//
// setup() builds everything the world consists of, in a fixed order: the wave set, the sky and lights
// (WorldEnv), the ground, the sea, the hero, the avatar (the live doll's rig, or the placeholder doll), the
// effects, the sounds, the camera with its follow camera, the on-screen controls, the display pass (only on
// a compatibility renderer) and an underwater overlay. From then on every frame reads the controls, moves
// the hero and brings every view up to date; the avatar builds meanwhile, and wait_rig() is the one way to
// wait for it.
//
// A developer harness drives the same world by hand: it sets `fixed_time`, `paused`, `cam_locked` and
// `auto_stick`, calls step() itself and reads perf(). The world never changes those four by itself.
//
//   auto* world = entry.add_child(std::make_unique<World>("StartWorld"));
//   world->setup(def);
//   co_await world->wait_rig();
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "engine/core/task.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/world_view3d.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/control.h"
#include "kit/cam.h"
#include "kit/controls.h"
#include "kit/fx.h"
#include "kit/ground_view.h"
#include "kit/hero.h"
#include "kit/qtrn.h"
#include "kit/sea_view.h"
#include "kit/waves.h"
#include "kit/world_env.h"
#include "kit/world_sfx.h"

namespace qavrin {

class Live;
namespace doll {
class DollRig;
class DollStub;
}  // namespace doll

// What a world is built from. The island entry writes every field; a field left at its default means what
// an absent key of the world's definition means.
struct WorldDef {
  struct Spawn {
    float x = 0.0f, z = 0.0f;  // metres
    float heading = 0.0f;      // radians, 0 facing +z
  };
  struct Doll {
    // Null: the placeholder doll, at once.
    qv::Weak<Live> live;
    // A look dictionary; empty lets the rig choose its default doll.
    qv::Json look = qv::Json::object();
  };

  std::shared_ptr<const Qtrn> field;  // required
  Spawn spawn;
  float edge = 56.0f;  // radius of the circular world edge, metres
  GroundMaterial sand, wet;
  qv::Json sea_look = qv::Json::object();  // a sea look (SeaParams); empty for the defaults
  qv::Json sea_waves = nullptr;            // a wave list, or null for the default waves
  float fog_density = WorldEnv::DEFAULT_FOG_DENSITY;
  int sea_cells = SeaView::DEFAULT_CELLS;
  bool far_ocean = false;  // true turns the sea's edge fade off
  int cloud = 3;           // cloud octaves of the sky
  int shadow_size = WorldEnv::DEFAULT_SHADOW_SIZE;
  // Sounds need both: the client the bank loads through, and the ids it loads.
  qv::Weak<Live> live;
  std::vector<std::string> sfx_ids;
  Doll doll;
};

class World : public qv::scene3d::WorldView3D {
 public:
  static constexpr float FOV_Y_DEG = 58.0f;
  static constexpr float NEAR_M = 0.08f;
  static constexpr float FAR_M = 700.0f;
  static constexpr int POST_LAYER = 1;
  static constexpr int OVERLAY_LAYER = 4;
  // The camera counts as under water this far below the wave surface above it.
  static constexpr float UNDERWATER_MARGIN_M = 0.05f;
  static constexpr float OVERLAY_ALPHA = 0.5f;
  static constexpr float OVERLAY_RATE = 8.0f;  // per second: the share of the way the overlay fades
  // A footprint lies this far to the side of the hero's line.
  static constexpr float FOOT_SIDE_M = 0.085f;
  static constexpr float DEFAULT_DOLL_HEIGHT_M = 1.3f;

  explicit World(std::string name = "World");
  ~World() override;

  // Builds the world; call once, with the world in the scene tree (the avatar and the sounds load through
  // the tree). Fails, leaving what was built, without a field or when the ground or sea cannot be made.
  qv::Result<void> setup(WorldDef def);
  // Returns once the avatar is built: at once for the placeholder doll.
  qv::Task<void> wait_rig();
  // One hero update with `stick` (x to the right, y away from the camera; length up to 1) and one view
  // update. The frame calls it; a harness may call it itself.
  void step(double dt, glm::vec2 stick);
  // {"fps", "prims", "draws", "ground_tris", "ground_chunks", "sea_tris"}: the last drawn frame's figures.
  qv::Json perf() const;

  const WorldDef& def() const { return _def; }
  const std::shared_ptr<const Qtrn>& field() const { return _def.field; }
  const Waves& waves() const { return *_waves; }
  WorldEnv& env() { return _env; }
  GroundView& ground() { return _ground; }
  SeaView& sea() { return _sea; }
  // Null before setup.
  Hero* hero() const { return _hero.get(); }
  Cam* cam() const { return _cam.get(); }
  qv::scene3d::Camera3D* camera() const { return _camera.get(); }
  // The rig or the placeholder doll; null before setup.
  qv::scene3d::Node3D* rig() const { return _rig.get(); }
  // The live doll's rig, or null with the placeholder doll.
  doll::DollRig* doll_rig() const { return _doll_rig.get(); }
  Fx* fx() const { return _fx.get(); }
  Controls* controls() const { return _controls.get(); }
  // The sound bank "Sfx": null without a live client or sound ids.
  WorldSfx* sfx() const { return _sfx.get(); }
  // The avatar's height: the rig's once it is built, 1.3 m before.
  float rig_height() const;
  // The display pass's rectangle: null on any renderer but the compatibility one.
  qv::ui::Control* post_rect() const { return _post_rect.get(); }
  qv::ui::ColorRect* overlay() const { return _overlay.get(); }
  float overlay_alpha() const;
  bool is_camera_under_water() const { return _under_water; }

  // The world clock in seconds: it drives the waves, the footprints and the water effects.
  double clock() const { return _clock; }
  void set_clock(double t) { _clock = t; }

  // When 0 or more, the clock is set to it every frame.
  double fixed_time = -1.0;
  // The frame only re-applies the views.
  bool paused = false;
  // The follow camera leaves the camera alone.
  bool cam_locked = false;
  // When not zero, replaces the controls' stick.
  glm::vec2 auto_stick{0.0f};

 protected:
  void process(double dt_s) override;

 private:
  // Places the avatar, the camera, the sea and the overlay from the hero; dt 0 snaps what eases.
  void apply_views(double dt);
  void on_foot(float x, float z, float heading, int side, std::string_view surface, float speed_k);
  // The height of the wave surface over (x, z) at the world clock.
  double water_height(double x, double z) const;
  // Frames a second of real time, counted over each second.
  void count_frame();

  WorldDef _def;
  bool _built = false;
  std::shared_ptr<Waves> _waves = std::make_shared<Waves>();
  WorldEnv _env;
  GroundView _ground;
  SeaView _sea;
  std::unique_ptr<Hero> _hero;
  std::unique_ptr<Cam> _cam;
  qv::Weak<qv::scene3d::Camera3D> _camera;
  qv::Weak<qv::scene3d::Node3D> _rig;
  qv::Weak<doll::DollRig> _doll_rig;
  qv::Weak<doll::DollStub> _doll_stub;
  qv::Weak<Fx> _fx;
  qv::Weak<Controls> _controls;
  qv::Weak<WorldSfx> _sfx;
  qv::Weak<qv::ui::Control> _post_rect;
  qv::Weak<qv::ui::ColorRect> _overlay;
  double _clock = 0.0;
  bool _under_water = false;
  double _fps = 0.0;
  int _fps_frames = 0;
  double _fps_since = -1.0;
};

}  // namespace qavrin
