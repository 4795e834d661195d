/*
 * Sets up the light of the world: a sun that casts shadows, a fill light that does not, the shadow
 * settings, and the environment with sky and tone mapping. Colours start as hex constants and go
 * two ways: converted to linear for the sky material and the fog, and as written for the lights
 * and the environment. make_environment() derives everything from the sky material and the
 * renderer kind, so build() and later sky changes give the same result.
 */
#include "kit/world_env.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <memory>

#include "engine/render/srgb.h"
#include "engine/scene3d/world_view3d.h"
#include "kit/display_pass.h"

namespace qavrin {
namespace {

using qv::render::Color;

Color hex(std::string_view digits) {
  return Color::from_hex(digits);
}

// Mixes the values as written, without converting to linear. A share of 0 gives a, 1 gives b, and
// the result is opaque whatever alpha came in.
Color blend(Color a, Color b, float share) {
  return {a.r + (b.r - a.r) * share, a.g + (b.g - a.g) * share, a.b + (b.b - a.b) * share, 1.0f};
}

}  // namespace

bool WorldEnv::compat() {
  return DisplayPass::compat();
}

SkyMaterial WorldEnv::make_sky() {
  SkyMaterial sky;
  sky.u_zenith = qv::render::linear_rgb(hex(ZENITH_HEX));
  sky.u_mid = qv::render::linear_rgb(hex(MID_HEX));
  sky.u_horizon = qv::render::linear_rgb(hex(HORIZON_HEX));
  sky.u_ground = qv::render::linear_rgb(hex(GROUND_AMB_HEX));
  sky.u_amb_sky = qv::render::linear_rgb(hex(SKY_AMB_HEX));
  sky.u_sun_dir = glm::normalize(SUN_DIR);
  return sky;
}

qv::render::Environment WorldEnv::make_environment(const SkyMaterial& sky, bool compat) {
  qv::render::Environment env;
  env.background = qv::render::Background::Sky;
  // Our sky pass blends from the horizon up to one upper colour: the mid blue lies between the horizon and
  // the zenith, and is what most of the sky above a child's view shows.
  env.sky.horizon = hex(HORIZON_HEX);
  env.sky.zenith = blend(hex(MID_HEX), hex(ZENITH_HEX), 0.5f);
  env.sky.sun_direction = sky.u_sun_dir;
  env.sky.sun_color = hex(SUN_HEX);
  // Three octaves give 0.36 and the upper limit of eight gives 0.96, so the cover stays below 1.
  env.sky.clouds = std::clamp(sky.u_cloud, 0, 8) * 0.12f;
  env.sky_color = hex(HORIZON_HEX);
  env.ambient_color = blend(hex(SKY_AMB_HEX), hex(GROUND_AMB_HEX), AMBIENT_GROUND_SHARE);
  env.ambient_energy = AMBIENT * LIGHT_SCALE;
  env.fog = qv::render::Fog::Off;
  // World::setup() gets a display pass only on the compatibility renderer, so the tone curve is
  // left out here in that case.
  if (compat) {
    env.tone_mapping = qv::render::ToneMapping::Linear;
    env.exposure = DISPLAY_EXPOSURE;
  } else {
    env.tone_mapping = qv::render::ToneMapping::Aces;
    env.exposure = ACES_EXPOSURE;
    env.white = ACES_WHITE;
  }
  return env;
}

void WorldEnv::build(qv::Node& parent, int shadow_size) {
  auto* sun = parent.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
  // The colour as written: the light is given in sRGB and the renderer converts it.
  sun->set_color(hex(SUN_HEX));
  sun->set_energy(SUN_ENERGY * LIGHT_SCALE);
  sun->set_shadows(qv::scene3d::Shadows::On);
  (void)sun->set_direction(-glm::normalize(SUN_DIR));
  _sun = qv::Weak<qv::scene3d::DirectionalLight3D>(sun);

  auto* fill = parent.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Fill"));
  fill->set_color(hex(FILL_HEX));
  fill->set_energy(FILL_ENERGY * LIGHT_SCALE);
  // FILL_DIR already points the way the light travels, whereas SUN_DIR points towards the sun and
  // is negated above.
  fill->set_shadows(qv::scene3d::Shadows::Off);
  (void)fill->set_direction(glm::normalize(FILL_DIR));
  _fill = qv::Weak<qv::scene3d::DirectionalLight3D>(fill);

  // Only a 3D view has render settings; under another parent the lights and the environment are
  // still made. Changing a copy of the current settings keeps the other fields.
  if (auto* view = dynamic_cast<qv::scene3d::WorldView3D*>(&parent)) {
    qv::render::RenderSettings settings = view->render_settings();
    settings.shadows = true;
    settings.shadow_map_size = std::clamp(shadow_size, 256, 8192);
    settings.shadow_distance = SHADOW_DISTANCE_M;
    view->set_render_settings(settings);
  }

  horizon_linear = qv::render::linear_rgb(hex(HORIZON_HEX));
  // The ground fades into the same horizon colour that the sea is given.
  fog_ground = horizon_linear;

  auto* env = parent.add_child(std::make_unique<qv::scene3d::WorldEnvironment>("Env"));
  _env = qv::Weak<qv::scene3d::WorldEnvironment>(env);
  env->set_environment(make_environment(_sky, compat()));
}

void WorldEnv::set_cloud_octaves(int n) {
  // Stored before it is applied, so a count set ahead of build() is picked up there.
  _sky.u_cloud = std::clamp(n, 0, 8);
  apply_sky();
}

void WorldEnv::set_shadows(qv::scene3d::Shadows shadows) {
  if (auto* sun = _sun.get()) sun->set_shadows(shadows);
}

void WorldEnv::apply_sky() {
  if (qv::render::Environment* env = environment()) {
    const qv::render::Environment fresh = make_environment(_sky, compat());
    // Copies the sky alone, so changes made to exposure or ambient light since build() survive.
    env->sky = fresh.sky;
  }
}

}  // namespace qavrin
