#include "kit/world.h"

#include <glm/trigonometric.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/ui/canvas_layer.h"
#include "kit/doll/doll_stub.h"
#include "kit/live.h"

namespace qavrin {

World::World(std::string name) : WorldView3D(std::move(name)) {}

World::~World() = default;

qv::Result<void> World::setup(WorldDef def) {
  if (_built) return std::unexpected(qv::Error{"the world is built already"});
  if (!def.field) return std::unexpected(qv::Error{"the world has no terrain"});
  _built = true;
  _def = std::move(def);
  const std::shared_ptr<const Qtrn>& field = _def.field;

  _waves.set_waves(_def.sea_waves.is_array() ? _def.sea_waves : qv::Json::array());

  _env.build(*this, _def.shadow_size);
  _env.fog_density = _def.fog_density;
  _env.set_cloud_octaves(_def.cloud);

  if (auto built = _ground.build(*this, field); !built) return std::unexpected(built.error());
  _ground.set_materials(_def.sand, _def.wet);
  _ground.set_fog(_env.fog_ground, _env.fog_density);

  if (auto built = _sea.build(*this, field, _waves, _def.sea_look, _def.sea_cells); !built)
    return std::unexpected(built.error());
  _sea.set_fog(_env.horizon_linear, _env.fog_density);
  _sea.set_sun(WorldEnv::SUN_DIR);
  _sea.set_edge_fade(_def.far_ocean ? EdgeFade::Off : EdgeFade::On);

  auto* stub = add_child(std::make_unique<doll::DollStub>());
  _rig = qv::Weak<qv::scene3d::Node3D>(stub);
  _rig_height = stub->height();

  auto* camera = add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  camera->set_fov_y(glm::radians(FOV_Y_DEG));
  camera->set_clip(NEAR_M, FAR_M);
  set_camera(camera);
  _camera = qv::Weak<qv::scene3d::Camera3D>(camera);

  auto* overlay_layer = add_child(std::make_unique<qv::ui::CanvasLayer>(OVERLAY_LAYER, "Underwater"));
  auto* overlay = overlay_layer->add_child(
      std::make_unique<qv::ui::ColorRect>(qv::render::Color{0.08f, 0.42f, 0.7f, 0.0f}, "UnderwaterTint"));
  overlay->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  overlay->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  _overlay = qv::Weak<qv::ui::ColorRect>(overlay);

  apply_views(0.0);
  return {};
}

qv::Task<void> World::wait_rig() {
  co_return;
}

void World::process(double dt_s) {
  WorldView3D::process(dt_s);
  count_frame();
  if (!_built) return;
  _clock = fixed_time >= 0 ? fixed_time : _clock + dt_s;
  if (paused) {
    apply_views(0.0);
    return;
  }
  step(dt_s, auto_stick);
}

void World::step(double dt, glm::vec2 /*stick*/) {
  if (!_built) return;
  apply_views(dt);
}

glm::vec3 World::hero_point() const {
  const float x = _def.spawn.x, z = _def.spawn.z;
  return {x, _def.field->height_at(x, z), z};
}

double World::water_height(double x, double z) const {
  return _def.field->sea() + _waves.height(x, z, _clock);
}

float World::overlay_alpha() const {
  const qv::ui::ColorRect* overlay = _overlay.get();
  return overlay ? overlay->color().a : 0.0f;
}

void World::apply_views(double dt) {
  const glm::vec3 hero = hero_point();
  const float heading = _def.spawn.heading;
  if (qv::scene3d::Node3D* rig = _rig.get()) {
    rig->set_position(hero);
    rig->set_rotation_y(heading);
  }

  qv::scene3d::Camera3D* camera = _camera.get();
  if (camera && !cam_locked) {
    const float yaw = heading + glm::pi<float>(), pitch = 0.42f, dist = 5.2f;
    const glm::vec3 look = hero + glm::vec3(0.0f, 0.85f * _rig_height, 0.0f);
    const glm::vec3 boom{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    camera->set_position(look + boom * dist);
    (void)camera->look_at(look);
  }

  const glm::vec3 eye = camera ? camera->global_position() : hero;
  _sea.update(_clock, eye);
  _ground.flush_imprints({hero.x, hero.z}, _clock);

  _under_water = eye.y < water_height(eye.x, eye.z) - UNDERWATER_MARGIN_M;
  if (qv::ui::ColorRect* overlay = _overlay.get()) {
    qv::render::Color color = overlay->color();
    const float target = _under_water ? OVERLAY_ALPHA : 0.0f;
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
  if (_fps_since < 0) {
    _fps_since = now;
    _fps_frames = 0;
  } else if (now - _fps_since >= 1.0) {
    _fps = _fps_frames / (now - _fps_since);
    _fps_since = now;
    _fps_frames = 0;
  }
}

void World::on_foot(float, float, float, float, std::string_view, float) {}

qv::Json World::perf() const {
  qv::Json out = qv::Json::object();
  const qv::scene3d::Viewport3D* view = viewport();
  out["fps"] = _fps;
  out["prims"] = view ? view->stats().triangles : 0;
  out["draws"] = view ? view->stats().draw_calls : 0;
  out["ground_tris"] = _ground.tri_count();
  out["ground_chunks"] = _ground.chunk_count();
  out["sea_tris"] = _sea.tri_count();
  return out;
}

}  // namespace qavrin
