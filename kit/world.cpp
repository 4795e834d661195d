/*
 * Assembles the island and drives it from one clock. Each frame process() advances the clock and
 * reads the input, step() moves the hero, and apply_views() then carries the hero's state to the
 * avatar, camera, sea, ground, sound and overlay. The hero and the follow camera are owned here,
 * while child nodes belong to the tree and are held weakly, so they are looked up and tested
 * before use. Signals from the hero lead to splashes, footprints and sounds.
 */
#include "kit/world.h"

#include <glm/trigonometric.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/ui/canvas_layer.h"
#include "kit/display_pass.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/doll_stub.h"
#include "kit/live.h"
#include "kit/mesh_lod.h"

namespace qavrin {
namespace {

// Looks at direct children only. It keeps the rig's built handler from attaching a second shadow
// mesh to a doll that already has one.
bool has_lod(const qv::Node& model) {
  for (const auto& child : model.children())
    if (dynamic_cast<const MeshLod*>(child.get())) return true;
  return false;
}

}  // namespace

World::World(std::string name) : WorldView3D(std::move(name)) {}

// Defined here because the header only forward-declares the doll classes, whose headers are
// included above.
World::~World() = default;

qv::Result<void> World::setup(WorldDef def) {
  // A call refused for lack of terrain leaves _built false and may be repeated. Once past that
  // check _built is set, so a failed ground or sea build cannot be retried on this object; with
  // _hero still null, its frames then move nothing.
  if (_built) return std::unexpected(qv::Error{"the world is built already"});
  if (!def.field) return std::unexpected(qv::Error{"the world has no terrain"});
  _built = true;
  _def = std::move(def);
  const std::shared_ptr<const Qtrn>& field = _def.field;

  _waves->set_waves(_def.sea_waves.is_array() ? _def.sea_waves : qv::Json::array());

  // build() has to come first: it creates the environment that the cloud count is written into and
  // sets the fog colours that the ground and the sea take below.
  _env.build(*this, _def.shadow_size);
  _env.fog_density = _def.fog_density;
  _env.set_cloud_octaves(_def.cloud);

  if (auto built = _ground.build(*this, field); !built) return std::unexpected(built.error());
  _ground.set_materials(_def.sand, _def.wet);
  _ground.set_fog(_env.fog_ground, _env.fog_density);

  if (auto built = _sea.build(*this, field, *_waves, _def.sea_look, _def.sea_cells); !built)
    return std::unexpected(built.error());
  _sea.set_fog(_env.horizon_linear, _env.fog_density);
  _sea.set_sun(WorldEnv::SUN_DIR);
  _sea.set_edge_fade(_def.far_ocean ? EdgeFade::Off : EdgeFade::On);

  _hero = std::make_unique<Hero>();
  // The hero shares ownership of the same wave set that water_height() reads, so both see one sea.
  _hero->setup(field, _waves, _def.spawn.x, _def.spawn.z, _def.spawn.heading, _def.edge);
  Hero& hero = *_hero;

  if (Live* live = _def.doll.live.get()) {
    auto* rig = add_child(std::make_unique<doll::DollRig>());
    // Kept twice: as a plain node for placing whichever avatar there is, and by its own type for
    // posing it.
    _rig = qv::Weak<qv::scene3d::Node3D>(rig);
    _doll_rig = qv::Weak<doll::DollRig>(rig);
    rig->built.connect(*this, [this](bool) {
      if (_hero) _hero->set_h(rig_height());
      // The hero is always near the camera: full detail in the picture, a coarser doll in the shadow map,
      // which would otherwise pay the skinned vertices a second time.
      if (auto* built_rig = _doll_rig.get(); built_rig && built_rig->doll() && !has_lod(*built_rig->doll()))
        MeshLod::attach_shadow(*built_rig->doll());
    });
    // Not awaited: the world runs while the doll builds; wait_rig() is the way to wait for it.
    (void)rig->start(live, _def.doll.look.is_object() ? _def.doll.look : qv::Json::object());
  } else {
    auto* stub = add_child(std::make_unique<doll::DollStub>());
    _rig = qv::Weak<qv::scene3d::Node3D>(stub);
    _doll_stub = qv::Weak<doll::DollStub>(stub);
  }
  // Gives the hero a height straight away; with a live doll, the built handler sets it again once
  // the real one is known.
  hero.set_h(rig_height());

  auto* fx = add_child(std::make_unique<Fx>());
  _fx = qv::Weak<Fx>(fx);
  // Takes the world weakly and answers 0 once it is gone. The clock is read at each call, so
  // effects follow the moving surface.
  fx->water_y = [world = qv::Weak<World>(this)](float x, float z) {
    const World* w = world.get();
    return w ? static_cast<float>(w->water_height(x, z)) : 0.0f;
  };
  hero.splash.connect(*fx, [fx](float x, float z, float y, int size) { fx->splash(x, z, y, size); });
  hero.ripple.connect(*fx, [fx](float x, float z, bool strong) { fx->ripple(x, z, strong); });
  hero.foot.connect(*this, [this](float x, float z, float heading, int side, std::string_view surface,
                                  float speed_k) { on_foot(x, z, heading, side, surface, speed_k); });

  // A separate client from the doll's: either may be missing without affecting the other.
  Live* sound_live = _def.live.get();
  if (sound_live && !_def.sfx_ids.empty()) {
    auto* sfx = add_child(std::make_unique<WorldSfx>());
    sfx->set_name("Sfx");
    _sfx = qv::Weak<WorldSfx>(sfx);
    sfx->setup(sound_live, _def.sfx_ids);
    // The signal does not carry the surface, so the handler asks the hero for it.
    hero.landed.connect(*sfx, [this, sfx](float impact, bool in_water) {
      if (_hero) sfx->land(_hero->surface(), impact, in_water);
    });
  }

  auto* camera = add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  camera->set_fov_y(glm::radians(FOV_Y_DEG));
  camera->set_clip(NEAR_M, FAR_M);
  set_camera(camera);
  _camera = qv::Weak<qv::scene3d::Camera3D>(camera);
  _cam = std::make_unique<Cam>(field);
  // Half a turn from the hero's heading: a spawn heading of 0 starts the camera at a yaw of pi.
  _cam->set_yaw(_def.spawn.heading + glm::pi<float>());

  auto* controls = add_child(std::make_unique<Controls>());
  _controls = qv::Weak<Controls>(controls);
  controls->jump_pressed.connect(*this, [this] {
    if (_hero) _hero->jump();
  });
  controls->dive_changed.connect(*this, [this](bool on) {
    if (_hero) _hero->set_dive(on);
  });

  // Null on any renderer but the compatibility one.
  _post_rect = qv::Weak<qv::ui::Control>(DisplayPass::attach(*this, WorldEnv::POST_GAIN));

  auto* overlay_layer = add_child(std::make_unique<qv::ui::CanvasLayer>(OVERLAY_LAYER, "Underwater"));
  auto* overlay = overlay_layer->add_child(
      std::make_unique<qv::ui::ColorRect>(qv::render::Color{0.08f, 0.42f, 0.7f, 0.0f}, "UnderwaterTint"));
  overlay->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  // The tint covers the whole screen, so it must let pointer input through to the controls even
  // while its alpha is 0.
  overlay->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  _overlay = qv::Weak<qv::ui::ColorRect>(overlay);

  // Places everything before the first frame; with a step of 0 the overlay takes its target at
  // once.
  apply_views(0.0);
  return {};
}

qv::Task<void> World::wait_rig() {
  doll::DollRig* rig = _doll_rig.get();
  if (!rig || rig->is_ended()) co_return;
  co_await rig->wait_built();
}

float World::rig_height() const {
  if (const doll::DollRig* rig = _doll_rig.get()) return rig->height();
  return DEFAULT_DOLL_HEIGHT_M;
}

void World::process(double dt_s) {
  WorldView3D::process(dt_s);
  count_frame();
  if (!_built) return;
  // A fixed time of 0 counts as set, since only negative values let the clock run. The clock moves
  // on before the pause check, so the sea keeps moving while the hero stands still.
  _clock = fixed_time >= 0 ? fixed_time : _clock + dt_s;
  if (paused) {
    apply_views(0.0);
    return;
  }
  glm::vec2 stick = auto_stick;
  Controls* controls = _controls.get();
  if (stick == glm::vec2(0.0f) && controls) stick = controls->move_vector();
  // Applied before step(), so the hero is steered by this frame's yaw. cam_locked does not stop
  // this; it only keeps follow() from moving the camera.
  if (controls && _cam) {
    const glm::vec2 drag = controls->take_cam_drag();
    if (drag != glm::vec2(0.0f)) _cam->drag(drag.x, drag.y);
    const float zoom = controls->take_zoom();
    // Turns a relative change into a factor: 0.1 becomes 1.1.
    if (zoom != 0.0f) _cam->zoom(1.0f + zoom);
  }
  step(dt_s, stick);
}

// Does not advance the clock, so repeated calls by hand see the same water until set_clock()
// changes it.
void World::step(double dt, glm::vec2 stick) {
  if (!_built || !_hero) return;
  _hero->update(dt, stick, _cam ? _cam->yaw() : 0.0f, _clock);
  apply_views(dt);
}

// Wave heights are relative to still water, hence the added sea level. Needs the field, so it may
// only be called after setup() has stored one.
double World::water_height(double x, double z) const {
  return _def.field->sea() + _waves->height(x, z, _clock);
}

float World::overlay_alpha() const {
  const qv::ui::ColorRect* overlay = _overlay.get();
  return overlay ? overlay->color().a : 0.0f;
}

void World::apply_views(double dt) {
  if (!_hero) return;
  const Hero& hero = *_hero;
  const HeroState state = hero.state();
  // The values are matched by position, so their order must follow the members of HeroMotion.
  const doll::HeroMotion motion{state.speed, state.walking, state.air,     state.swim,  state.t,     state.vy,
                                state.depth, state.sunk,    state.heading, state.water, state.ground};
  if (qv::scene3d::Node3D* rig = _rig.get()) {
    rig->set_position({hero.x(), hero.y(), hero.z()});
    rig->set_rotation_y(hero.heading());
    if (doll::DollRig* live_rig = _doll_rig.get()) {
      live_rig->pose(motion, dt);
    } else if (doll::DollStub* stub = _doll_stub.get()) {
      stub->pose(motion, dt);
    }
  }

  qv::scene3d::Camera3D* camera = _camera.get();
  if (camera && _cam && !cam_locked)
    _cam->follow(*camera, hero.x(), hero.cam_y(), hero.z(), dt, !hero.submerged(), rig_height(),
                 hero.swimming());
  if (Controls* controls = _controls.get()) controls->set_show_dive(hero.swimming());

  // Read after follow() has moved the camera, so the sea and the underwater test use this frame's
  // eye. Without a camera the hero's position stands in.
  const glm::vec3 eye = camera ? camera->global_position() : glm::vec3(hero.x(), hero.y(), hero.z());
  _sea.update(_clock, eye);
  _ground.flush_imprints({hero.x(), hero.z()}, _clock);

  _under_water = eye.y < water_height(eye.x, eye.z) - UNDERWATER_MARGIN_M;
  if (WorldSfx* sfx = _sfx.get()) sfx->set_underwater(_under_water);
  if (qv::ui::ColorRect* overlay = _overlay.get()) {
    qv::render::Color color = overlay->color();
    const float target = _under_water ? OVERLAY_ALPHA : 0.0f;
    // At 60 frames a second the share is 8/60, about 0.13, so the first frame under water raises
    // alpha from 0 to about 0.07. Steps of 0.125 s or more reach the target at once, as does a
    // step of 0, which also applies while paused.
    const float share = dt > 0 ? std::clamp(static_cast<float>(OVERLAY_RATE * dt), 0.0f, 1.0f) : 1.0f;
    color.a += (target - color.a) * share;
    overlay->set_color(color);
  }
}

void World::count_frame() {
  qv::SceneTree* t = tree();
  if (!t) return;
  const double now = t->real_time();
  ++_fps_frames;
  // The first call only starts the window; its own frame is not counted.
  if (_fps_since < 0) {
    _fps_since = now;
    _fps_frames = 0;
  } else if (now - _fps_since >= 1.0) {
    // Divides by the time that really passed, not by 1: 30 frames in 1.2 s give 25. The figure
    // then stands until the next window closes.
    _fps = _fps_frames / (now - _fps_since);
    _fps_since = now;
    _fps_frames = 0;
  }
}

void World::on_foot(float x, float z, float heading, int side, std::string_view surface, float speed_k) {
  if (WorldSfx* sfx = _sfx.get()) sfx->step(surface, speed_k);
  // Shifts the print at right angles to the heading. At heading 0, facing +z, side 1 moves it
  // 0.085 m along +x; at a quarter turn, facing +x, it moves along -z.
  const float fx = x + std::cos(heading) * FOOT_SIDE_M * side;
  const float fz = z - std::sin(heading) * FOOT_SIDE_M * side;
  const bool dry = surface == "sand";
  if (dry || surface == "wetsand") {
    _ground.stamp_foot(fx, fz, heading, dry ? 0.75f : 1.0f, _clock);
    if (Fx* effects = _fx.get()) {
      const glm::vec3 at{fx, _def.field->height_at(fx, fz) + 0.03f, fz};
      // The cast drops the fraction: a speed_k of 0.6 gives 5 grains, and 1 gives 7.
      const int grains = 3 + static_cast<int>(speed_k * 4);
      const qv::render::Color colour =
          dry ? qv::render::Color{0.86f, 0.76f, 0.55f, 1.0f} : qv::render::Color{0.55f, 0.45f, 0.32f, 1.0f};
      effects->puff(at, grains, colour, 0.6f + speed_k * 0.5f);
    }
  } else if (surface.starts_with("wade")) {
    // Wading leaves a ripple and no print. Surfaces that match neither branch get just the step
    // sound.
    if (Fx* effects = _fx.get()) effects->ripple(fx, fz, false);
  }
}

qv::Json World::perf() const {
  qv::Json out = qv::Json::object();
  const qv::scene3d::Viewport3D* view = viewport();
  out["fps"] = _fps;
  // Without a viewport the drawing figures read 0.
  out["prims"] = view ? view->stats().triangles : 0;
  out["draws"] = view ? view->stats().draw_calls : 0;
  out["ground_tris"] = _ground.tri_count();
  out["ground_chunks"] = _ground.chunk_count();
  out["sea_tris"] = _sea.tri_count();
  return out;
}

}  // namespace qavrin
