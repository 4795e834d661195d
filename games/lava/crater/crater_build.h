// CraterBuild: the lava crater's scene, assembled from its 13 model pieces (GLB) after the crater's plan.
//
// The scene "Crater", in the crater-local frame of crater_plan.h:
//   Walls   three wall rings at 0, 4 and 8 m, turned by 0, 5/32 and 11/32 of a turn (the gate ring first)
//   Cone    at 12 m;  Rim  at 19 m
//   Ledges  one instanced mesh per ledge kind ("Ledges_m", "Ledges_l"), an instance per ledge of the plan
//   Skirt   at the origin
//   Light   the sky disc, sun shaft and exit beacon at 19.22 m, then the point lights "LavaLight" (riding 2.5
//   m
//           over the lava) and "SkyLight"
//   Lava    "Pool" and "Band", in the crater lava materials, moved to the lava level
// The pieces are authored at crater scale: they are moved and turned, never scaled.
//
// A piece that is missing or does not parse logs "לוע: חסר <name>" and leaves an empty node in its place. A
// ledge piece without a mesh is drawn as plain columns under the plan's standing discs instead, and a pool or
// band without one as a flat lava disc, so that no ledge a child can stand on is ever invisible and the drawn
// lava is always there to follow the rising lava; the result lists what fell back.
//
// One class for the game (games/lava/crater/shaders/lava_band.glsl) and the crater tools
// (worlds/crater/shaders/lava_band.glsl): the band's shader is a parameter of build(). Static only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/material.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "games/lava/crater/crater_plan.h"

namespace qavrin::lava {

struct CraterBuildResult {
  std::unique_ptr<qv::scene3d::Node3D> root;  // "Crater"; the caller adds it to its scene
  CraterPlan plan;
  int tris = 0;
  // Pieces that were missing or had nothing to draw, in request order.
  std::vector<std::string> missing;
  // Of those, the ones drawn by stand-ins (ledge columns, lava discs) rather than left out.
  std::vector<std::string> stand_ins;
};

class CraterBuild {
 public:
  static constexpr std::string_view GAME_BAND_SHADER = "games/lava/crater/shaders/lava_band.glsl";
  static constexpr std::string_view TOOLS_BAND_SHADER = "worlds/crater/shaders/lava_band.glsl";
  static constexpr std::string_view POOL_SHADER = "kit/shaders/lava_crater_pool.glsl";
  static constexpr std::string_view TOOLS_POOL_SHADER = "worlds/crater/shaders/lava_pool.glsl";
  static constexpr float LAVA_LIGHT = 0.7f;
  static constexpr float SKY_LIGHT = 2.2f;
  // How far the lava light rides over the lava.
  static constexpr float LAVA_LIGHT_ABOVE = 2.5f;

  // Bytes of a piece by name, at once; empty when it is missing.
  using GetBytes = std::function<std::vector<uint8_t>(std::string_view piece)>;

  CraterBuild() = delete;

  // The pieces in the order build() asks for them (12 without the gate, "lava-crater-wall-a" serving two
  // rings).
  static std::vector<std::string> piece_names(bool use_gate = true);

  static CraterPlan plan() { return crater_plan(); }
  // Every piece is asked for once, parsed once and copied for each further use.
  static CraterBuildResult build(const GetBytes& get_bytes, std::string_view band_shader,
                                 bool use_gate = true);
  // Moves the lava of a built crater to the crater-local height y clamped to 0..LAVA_MAX; returns the height
  // it was put at. Works on a crater whose Pool or Band holds no mesh.
  static float set_lava_level(qv::Node& crater_root, float y);
  // The crater-local height the lava is drawn at for a wanted height y: the clamp of set_lava_level(). The
  // rising lava's ceiling and the drawn lava agree through it.
  static float drawn_level(float y);

  static float cone_y() { return CONE_Y; }
  static float rim_y() { return RIM_Y; }
  static float exit_top_y() { return EXIT_TOP_Y; }
  static float surface_r(float y) { return lava::surface_r(y); }
  static float pool_radius(float y) { return lava::surface_r(y); }

  // The scene the GLB bytes describe, parsed from memory with no base folder; null when they do not parse.
  static std::unique_ptr<qv::scene3d::Node3D> load_glb(std::span<const uint8_t> bytes);
  // The first mesh instance in the subtree (depth first, the node itself first), or null.
  static qv::scene3d::MeshInstance3D* first_mesh(qv::Node& node);
  // A new crater lava material of the shader at `shader_path` (u_r_in, u_cone_y, u_cone_h, u_r_top; for a
  // pool shader also u_margin and u_gate_w); null when the shader cannot be read.
  static std::shared_ptr<qv::render::ShaderMaterial> lava_material(std::string_view shader_path);
  // Triangles of the subtree: instanced meshes count once per instance.
  static int count_tris(const qv::Node& node);
};

}  // namespace qavrin::lava
