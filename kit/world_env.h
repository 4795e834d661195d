// WorldEnv: the light of an island world: the sky, the sun with its shadow, a fill light from the other side,
// the ambient light and the tone mapping. It adds its lights and the environment node to the world it is
// built into and keeps weak handles on them, so a harness can change them after build().
//
// Fog is not drawn by the environment: the ground and sea shaders fog themselves with `fog_ground` and
// `horizon_linear`, so the far water melts into the sky's own horizon colour.
//
// Our forward renderer tone maps an HDR picture, so it is never the low-end "compatibility" path; that path
// (linear tone mapping at DISPLAY_EXPOSURE, then a display gain pass of POST_GAIN) is kept behind compat()
// for a build that has one.
#pragma once

#include <glm/vec3.hpp>

#include <string_view>

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/render/environment.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/world_environment.h"

namespace qavrin {

// The parameters of the world's sky material: linear colours as RGB vectors and the sun direction (unit).
struct SkyMaterial {
  glm::vec3 u_zenith{0.0f};
  glm::vec3 u_mid{0.0f};
  glm::vec3 u_horizon{0.0f};
  glm::vec3 u_ground{0.0f};
  glm::vec3 u_amb_sky{0.0f};
  glm::vec3 u_sun_dir{0.0f, 1.0f, 0.0f};
  int u_cloud = 3;  // cloud octaves
  int radiance_px = 32;
};

class WorldEnv : public qv::Object {
 public:
  // Toward the sun (not of unit length): the light arrives from here.
  static constexpr glm::vec3 SUN_DIR{0.55f, 0.6f, 0.58f};
  // The fill shines along this, from the side opposite the sun and from above.
  static constexpr glm::vec3 FILL_DIR{0.55f, -0.35f, 0.58f};
  static constexpr std::string_view HORIZON_HEX = "c4e4f6";
  static constexpr std::string_view ZENITH_HEX = "1560e0";
  static constexpr std::string_view MID_HEX = "3d9cf0";
  static constexpr std::string_view SKY_AMB_HEX = "bfe0ff";
  static constexpr std::string_view GROUND_AMB_HEX = "d8c39a";
  static constexpr std::string_view SUN_HEX = "ffe9c4";
  static constexpr std::string_view FILL_HEX = "a9c9ff";
  static constexpr float AMBIENT = 0.06f;
  static constexpr float DISPLAY_EXPOSURE = 0.5f;
  static constexpr float POST_GAIN = 1.35f;
  static constexpr float SUN_ENERGY = 0.165f;
  static constexpr float FILL_ENERGY = 0.03f;
  // The ambient colour: the sky's, blended this share toward the ground's.
  static constexpr float AMBIENT_GROUND_SHARE = 0.45f;
  static constexpr float SHADOW_DISTANCE_M = 30.0f;
  static constexpr float SHADOW_BIAS = 0.03f;
  static constexpr float SHADOW_NORMAL_BIAS = 1.5f;
  static constexpr float SHADOW_BLUR = 1.6f;
  static constexpr int DEFAULT_SHADOW_SIZE = 1024;
  static constexpr float ACES_EXPOSURE = 0.93f;
  static constexpr float ACES_WHITE = 16.0f;
  static constexpr float DEFAULT_FOG_DENSITY = 0.0065f;
  // The palette's energies are written for a renderer whose light units are about a sixth of ours (its sun
  // of 0.165 lights sand as our sun of 1 does); every light energy and the ambient energy are multiplied by
  // this once, here, so the balance between them holds.
  static constexpr float LIGHT_SCALE = 6.0f;

  WorldEnv() = default;

  // Adds "Sun", "Fill" and the environment node "Env" under `parent`. When the parent is a WorldView3D (a
  // World), its shadow map takes shadow_size texels a side (clamped to 256..8192) and a reach of
  // SHADOW_DISTANCE_M. Never fails.
  void build(qv::Node& parent, int shadow_size = DEFAULT_SHADOW_SIZE);

  // Whether the engine draws with its compatibility renderer (linear tone mapping plus a display pass).
  static bool compat();
  // The sky's cloud octaves (u_cloud), 0 for a clear sky; 1..8 give more cover and detail.
  void set_cloud_octaves(int n);
  // The sun's shadow on or off.
  void set_shadows(qv::scene3d::Shadows shadows);

  // Null before build() and once the world is freed.
  qv::scene3d::DirectionalLight3D* sun() const { return _sun.get(); }
  qv::scene3d::DirectionalLight3D* fill() const { return _fill.get(); }
  qv::scene3d::WorldEnvironment* env_node() const { return _env.get(); }
  // The environment settings of "Env"; null before build() and once the world is freed.
  qv::render::Environment* environment() const { return _env ? &_env->environment() : nullptr; }
  const SkyMaterial& sky() const { return _sky; }

  float fog_density = DEFAULT_FOG_DENSITY;
  glm::vec3 horizon_linear{0.0f};
  glm::vec3 fog_ground{0.0f};

  // The environment the island is lit with (the sky and clouds of `sky`), on the renderer at hand.
  static qv::render::Environment make_environment(const SkyMaterial& sky, bool compat);
  static SkyMaterial make_sky();

 private:
  void apply_sky();

  qv::Weak<qv::scene3d::DirectionalLight3D> _sun;
  qv::Weak<qv::scene3d::DirectionalLight3D> _fill;
  qv::Weak<qv::scene3d::WorldEnvironment> _env;
  SkyMaterial _sky = make_sky();
};

}  // namespace qavrin
