/*
 * Builds the node tree of a lava crater from named GLB pieces and afterwards moves its lava up and
 * down. build() takes copies of the pieces from a cache that lives for that one call, places them
 * by the crater's constants and plan, and notes in the result what was missing or replaced. The
 * lava pieces then get shader materials, and the point lights are added before set_lava_level()
 * puts pool, band and lava light at rest. Later calls of set_lava_level() find those nodes by
 * path, so the names given in build() must match the paths used there.
 */
#include "games/lava/crater/crater_build.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "engine/core/log.h"
#include "engine/render/instance_set.h"
#include "engine/render/primitives.h"
#include "engine/render/shader.h"
#include "engine/scene3d/deep_copy.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/omni_light3d.h"

namespace qavrin::lava {

using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;

namespace {

constexpr float TURN = 2 * std::numbers::pi_v<float>;
// Fractions of a full turn, one per ring from the bottom up: 5/32 is 56.25 degrees and 11/32 is
// 123.75 degrees. build() multiplies them by TURN to get radians.
constexpr float RING_TURNS[RINGS] = {0.0f, 5.0f / 32, 11.0f / 32};
constexpr float LIGHT_Y = RIM_Y + RIM_HALF_H;  // 19.22

// The pieces of one build: each fetched and parsed at most once, every request a fresh copy.
class PieceCache {
 public:
  // Both arguments are kept as references, so the cache must not outlive the getter or the result.
  PieceCache(const CraterBuild::GetBytes& get, CraterBuildResult& result) : _get(get), _result(result) {}

  // A copy of the piece's scene; an empty node of the piece's name when it is missing or does not parse.
  std::unique_ptr<Node3D> take(const std::string& name) {
    // A failed parse is stored too, as a null entry, so a bad piece is not fetched again when a
    // second ring asks for it.
    auto it = _parsed.find(name);
    if (it == _parsed.end()) {
      std::vector<uint8_t> bytes = _get ? _get(name) : std::vector<uint8_t>{};
      it = _parsed.emplace(name, CraterBuild::load_glb(bytes)).first;
    }
    if (it->second) {
      // The parsed scene stays in the cache and the caller gets a copy, since a node has one owner
      // and each use sets its own name, position and turn.
      if (auto copy = qv::scene3d::deep_copy(*it->second)) {
        if (auto* as3d = dynamic_cast<Node3D*>(copy->get())) {
          // Ownership passes on after the cast has succeeded. On a failed cast `copy` still owns
          // the tree and frees it, and the piece counts as missing.
          copy->release();
          return std::unique_ptr<Node3D>(as3d);
        }
      }
    }
    qv::log_error("lava", "לוע: חסר {}", name);
    // The error is logged on each failed request, but the name is listed once: without the gate, a
    // missing lava-crater-wall-a is asked for by two rings and gives two log lines and one entry.
    if (std::find(_result.missing.begin(), _result.missing.end(), name) == _result.missing.end())
      _result.missing.push_back(name);
    return std::make_unique<Node3D>(name);
  }

 private:
  const CraterBuild::GetBytes& _get;
  CraterBuildResult& _result;
  std::map<std::string, std::unique_ptr<Node3D>, std::less<>> _parsed;
};

// Hands the piece to `parent` and returns a plain pointer to a node the tree now owns. The
// position replaces whatever the model's root had, while a yaw of 0 leaves the root's own rotation
// alone.
Node3D* add_piece(qv::Node& parent, std::unique_ptr<Node3D> piece, glm::vec3 at, float yaw = 0,
                  std::string rename = {}) {
  if (!rename.empty()) piece->set_name(std::move(rename));
  piece->set_position(at);
  if (yaw != 0) piece->set_rotation_y(yaw);
  return parent.add_child(std::move(piece));
}

// The matrix turns first and moves second, so a ledge spins about its own origin and not about the
// crater's axis.
glm::mat4 yaw_at(glm::vec3 at, float yaw) {
  return glm::rotate(glm::translate(glm::mat4(1), at), yaw, glm::vec3(0, 1, 0));
}

std::shared_ptr<qv::render::StandardMaterial> stand_in_rock() {
  auto m = std::make_shared<qv::render::StandardMaterial>();
  m->set_albedo(qv::render::Color::from_hex("9a8274"));
  m->set_roughness(0.95f);
  return m;
}

// The ledges of one kind as plain columns under their standing discs, reaching below the lava's rest level.
std::unique_ptr<MeshInstance3D> ledge_columns(const std::vector<const Ledge*>& ledges, std::string name) {
  // A unit column: top radius 1, so that stand_r serves directly as the scale, a foot 14% wider,
  // and a height of 1.7 centred on y = 0, which puts the top at 0.85.
  auto mesh = qv::render::Mesh::create(qv::render::cylinder_mesh(
      {.top_radius = 1.0f, .bottom_radius = 1.14f, .height = 1.7f, .radial_segments = 18}));
  if (!mesh) return nullptr;
  auto set = std::make_shared<qv::render::InstanceSet>();
  set->resize(ledges.size());
  for (std::size_t k = 0; k < ledges.size(); ++k) {
    const Ledge& l = *ledges[k];
    // The column becomes 1.7 * fy high, which is top_y + 0.4 but at least 1.7. For top_y = 3, fy
    // is 2 and the height 3.4; with the disc at that height the foot ends at -0.4, under the
    // resting lava at 0.
    const float fy = std::max(1.0f, (l.top_y + 0.4f) / 1.7f);
    // Moving the centre down by half the stretched height puts the column's top on the standing
    // disc. The scale is multiplied on afterwards, so it acts about the column's own centre and
    // does not stretch this offset.
    glm::mat4 m = glm::translate(glm::mat4(1), l.stand - glm::vec3(0, 0.85f * fy, 0));
    m = glm::scale(m, glm::vec3(l.stand_r, fy, l.stand_r));
    set->set_transform(k, m);
    set->set_color(k, glm::vec4(1));
  }
  auto node = std::make_unique<MeshInstance3D>(std::move(name));
  node->set_mesh(std::move(*mesh));
  node->set_material(stand_in_rock());
  node->set_instances(std::move(set));
  return node;
}

// A lava surface for a pool or band piece that has no mesh: a flat disc over the floor, or the band's
// tube along the wall.
std::shared_ptr<qv::render::Mesh> lava_stand_in(bool band) {
  // The band's tube stays 0.02 inside R_IN and is open at both ends; the pool's disc reaches
  // POOL_MARGIN beyond R_IN and keeps its top cap as the visible surface.
  auto data = band ? qv::render::cylinder_mesh({.top_radius = R_IN - 0.02f,
                                                .bottom_radius = R_IN - 0.02f,
                                                .height = 1.8f,
                                                .radial_segments = 64,
                                                .cap_top = false,
                                                .cap_bottom = false})
                   : qv::render::cylinder_mesh({.top_radius = R_IN + POOL_MARGIN,
                                                .bottom_radius = R_IN + POOL_MARGIN,
                                                .height = 0.02f,
                                                .radial_segments = 64,
                                                .cap_bottom = false});
  if (band) {
    // The lift goes into the vertices and not into a node, because set_lava_level() overwrites the
    // piece's position on every move.
    for (glm::vec3& p : data.positions)
      p.y += 0.7f;  // from -0.2 to 1.6 over the lava
  }
  auto mesh = qv::render::Mesh::create(std::move(data));
  return mesh ? *mesh : nullptr;
}

void add_light(qv::Node& parent, std::string name, glm::vec3 at, qv::render::Color color, float energy,
               float range) {
  auto* light = parent.add_child(std::make_unique<qv::scene3d::OmniLight3D>(std::move(name)));
  light->set_position(at);
  light->set_color(color);
  light->set_energy(energy);
  light->set_range(range);
}

// The pool or band: its first mesh in the crater lava material of `shader`, with fixed culling bounds; a
// stand-in surface when the piece has none.
void dress_lava(Node3D& piece, std::string_view shader, bool band, CraterBuildResult& result,
                const std::string& name) {
  MeshInstance3D* mesh = CraterBuild::first_mesh(piece);
  if (!mesh || !mesh->mesh()) {
    auto stand_in = lava_stand_in(band);
    if (!stand_in) return;
    if (!mesh) mesh = piece.add_child(std::make_unique<MeshInstance3D>(band ? "BandStandIn" : "PoolStandIn"));
    mesh->set_mesh(std::move(stand_in));
    result.stand_ins.push_back(name);
    // take() has already listed a piece that failed to load; this adds one that loaded but holds
    // no mesh.
    if (std::find(result.missing.begin(), result.missing.end(), name) == result.missing.end())
      result.missing.push_back(name);
  }
  auto material = CraterBuild::lava_material(shader);
  // When the shader does not load, the surface keeps the material it came with and its node still
  // follows the lava.
  if (material) {
    if (band) material->set_blend_mode(qv::render::BlendMode::Add);
    mesh->set_material(material);
    // Overrides that came with the model are emptied so that no surface keeps a material of its
    // own beside the lava material, which is the one that must receive u_level.
    for (int s = 0; s < mesh->surface_override_count(); ++s)
      mesh->set_surface_override_material(s, nullptr);
  }
  mesh->set_cast_shadows(qv::scene3d::CastShadows::Off);
  // The bounds are in the mesh's own space, so they travel with the node: y runs from -0.2 to 2.0
  // for the band and from -0.2 to 0.2 for the pool.
  mesh->mesh()->set_custom_aabb(
      qv::render::Aabb::from_min_size({-12, -0.2f, -12}, {24, band ? 2.2f : 0.4f, 24}));
}

}  // namespace

std::vector<std::string> CraterBuild::piece_names(bool use_gate) {
  // The first entry must stay the lowest ring, because build() reads it back as names[0].
  std::vector<std::string> all = {use_gate ? "lava-crater-gate" : "lava-crater-wall-a",
                                  "lava-crater-wall-b",
                                  "lava-crater-wall-a",
                                  "lava-crater-cone",
                                  "lava-vent-rim",
                                  "lava-ledge-m",
                                  "lava-ledge-l",
                                  use_gate ? "lava-crater-skirt-gate" : "lava-crater-skirt",
                                  "lava-sky-disc",
                                  "lava-sun-shaft",
                                  "lava-exit-beacon",
                                  "lava-crater-pool",
                                  "lava-crater-band"};
  std::vector<std::string> names;
  // Keeps the first occurrence of a name. Without the gate, wall-a stands in the list twice and 13
  // entries become 12.
  for (std::string& n : all)
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  return names;
}

CraterBuildResult CraterBuild::build(const GetBytes& get_bytes, std::string_view band_shader, bool use_gate) {
  CraterBuildResult result;
  PieceCache pieces(get_bytes, result);
  const std::vector<std::string> names = piece_names(use_gate);
  const std::string ring0 = names[0], skirt = use_gate ? "lava-crater-skirt-gate" : "lava-crater-skirt";

  result.root = std::make_unique<Node3D>("Crater");
  Node3D& root = *result.root;
  auto* walls = root.add_child(std::make_unique<Node3D>("Walls"));
  const std::string rings[RINGS] = {ring0, "lava-crater-wall-b", "lava-crater-wall-a"};
  for (int i = 0; i < RINGS; ++i)
    add_piece(*walls, pieces.take(rings[i]), {0, WALL_H * i, 0}, RING_TURNS[i] * TURN, rings[i]);
  add_piece(root, pieces.take("lava-crater-cone"), {0, CONE_Y, 0}, 0, "Cone");
  add_piece(root, pieces.take("lava-vent-rim"), {0, RIM_Y, 0}, 0, "Rim");
  // The plan is stored before the ledge loop, which holds pointers into result.plan.ledges; the
  // ledges must not be changed while those are in use.
  result.plan = crater_plan();

  auto* ledges = root.add_child(std::make_unique<Node3D>("Ledges"));
  for (char kind : {'m', 'l'}) {
    std::vector<const Ledge*> of_kind;
    for (const Ledge& l : result.plan.ledges)
      if (l.kind == kind) of_kind.push_back(&l);
    const std::string piece_name = std::string("lava-ledge-") + kind;
    // Taken before the check for an empty kind, so the piece is fetched, and reported when
    // missing, even if the plan has no ledge of this kind.
    std::unique_ptr<Node3D> piece = pieces.take(piece_name);
    if (of_kind.empty()) continue;
    const std::string node_name = std::string("Ledges_") + kind;
    MeshInstance3D* first = first_mesh(*piece);
    if (!first || !first->mesh()) {
      // Without its model a ledge is still where a child stands: show it as columns, never as nothing.
      if (auto columns = ledge_columns(of_kind, node_name)) ledges->add_child(std::move(columns));
      result.stand_ins.push_back(piece_name);
      if (std::find(result.missing.begin(), result.missing.end(), piece_name) == result.missing.end())
        result.missing.push_back(piece_name);
      continue;
    }
    auto set = std::make_shared<qv::render::InstanceSet>();
    set->resize(of_kind.size());
    for (std::size_t k = 0; k < of_kind.size(); ++k) {
      // Instance k belongs to the k-th ledge of this kind in plan order. The matrix holds just the
      // ledge's origin and turn, so an offset the mesh node has inside its model is not carried
      // over.
      set->set_transform(k, yaw_at(of_kind[k]->origin, of_kind[k]->rot));
      set->set_color(k, glm::vec4(1));
    }
    auto* node = ledges->add_child(std::make_unique<MeshInstance3D>(node_name));
    node->set_mesh(first->mesh());
    // The piece is destroyed at the end of this pass, so the new node gets its own copy of the
    // material instead of sharing one held by the piece.
    if (qv::render::ShaderMaterial* m = first->active_material(0)) node->set_material(m->copy());
    node->set_instances(std::move(set));
  }

  add_piece(root, pieces.take(skirt), {0, 0, 0}, 0, "Skirt");
  auto* light = root.add_child(std::make_unique<Node3D>("Light"));
  for (const char* name : {"lava-sky-disc", "lava-sun-shaft", "lava-exit-beacon"})
    add_piece(*light, pieces.take(name), {0, LIGHT_Y, 0}, 0, name);

  auto* lava = root.add_child(std::make_unique<Node3D>("Lava"));
  Node3D* pool = add_piece(*lava, pieces.take("lava-crater-pool"), {0, 0, 0}, 0, "Pool");
  Node3D* band = add_piece(*lava, pieces.take("lava-crater-band"), {0, 0, 0}, 0, "Band");
  dress_lava(*pool, POOL_SHADER, false, result, "lava-crater-pool");
  dress_lava(*band, band_shader, true, result, "lava-crater-band");

  add_light(*light, "LavaLight", {0, LAVA_LIGHT_ABOVE, 0}, {1.0f, 0.62f, 0.28f, 1}, LAVA_LIGHT, 26);
  add_light(*light, "SkyLight", {0, LIGHT_Y - 2, 0}, {0.82f, 0.92f, 1.0f, 1}, SKY_LIGHT, 30);
  // Has to come after the lava materials and LavaLight exist, since it sets u_level on the former
  // and the height of the latter.
  set_lava_level(root, 0);
  result.tris = count_tris(root);
  return result;
}

float CraterBuild::drawn_level(float y) {
  // Tested before the clamp, because std::clamp would hand NaN back unchanged. Infinity also goes
  // to 0 here, not to LAVA_MAX.
  if (!std::isfinite(y)) return 0;
  return std::clamp(y, 0.0f, LAVA_MAX);
}

float CraterBuild::set_lava_level(qv::Node& crater_root, float y) {
  const float level = drawn_level(y);
  for (const char* path : {"Lava/Pool", "Lava/Band"}) {
    auto* node = dynamic_cast<Node3D*>(crater_root.get_node(path));
    if (!node) continue;
    // The node's height and u_level get the same number, so that the surface and its shader agree
    // on where the lava is.
    node->set_position({0, level, 0});
    if (MeshInstance3D* mesh = first_mesh(*node)) {
      if (qv::render::ShaderMaterial* m = mesh->active_material(0)) m->set_param("u_level", level);
    }
  }
  // At level 7 the light goes to 9.5. A tree without this node is left as it is, like one without
  // a pool or band.
  if (auto* light = dynamic_cast<Node3D*>(crater_root.get_node("Light/LavaLight")))
    light->set_position({0, level + LAVA_LIGHT_ABOVE, 0});
  return level;
}

std::unique_ptr<Node3D> CraterBuild::load_glb(std::span<const uint8_t> bytes) {
  // No bytes means a missing piece; it gives null just like a failed import, so the cache handles
  // both alike.
  if (bytes.empty()) return nullptr;
  auto scene = qv::scene3d::import_gltf(bytes);
  if (!scene) return nullptr;
  return std::move(scene->root);
}

MeshInstance3D* CraterBuild::first_mesh(qv::Node& node) {
  // A mesh instance is returned even when its mesh() is null, so callers have to test both.
  if (auto* mesh = dynamic_cast<MeshInstance3D*>(&node)) return mesh;
  for (const auto& child : node.children())
    if (MeshInstance3D* found = first_mesh(*child)) return found;
  return nullptr;
}

std::shared_ptr<qv::render::ShaderMaterial> CraterBuild::lava_material(std::string_view shader_path) {
  auto shader = qv::render::Shader::load(shader_path);
  if (!shader) {
    qv::log_error("lava", "לוע: אין שיידר {}: {}", shader_path, shader.error().message);
    return nullptr;
  }
  auto m = std::make_shared<qv::render::ShaderMaterial>(std::move(*shader));
  m->set_param("u_r_in", R_IN);
  m->set_param("u_cone_y", CONE_Y);
  m->set_param("u_cone_h", CONE_H);
  m->set_param("u_r_top", R_TOP);
  // Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  std::string_view file = shader_path.substr(shader_path.find_last_of('/') + 1);
  file = file.substr(0, file.find('.'));
  // The bare file name decides, so "kit/shaders/lava_crater_pool.glsl" matches as
  // "lava_crater_pool". A pool shader under another name has to be added here to receive these
  // parameters.
  if (file == "lava_pool" || file == "lava_crater_pool") {
    m->set_param("u_margin", POOL_MARGIN);
    // Half the gate's width plus 0.25: a gate 4 wide gives 2.25.
    m->set_param("u_gate_w", GATE_W * 0.5f + 0.25f);
  }
  // Both faces are drawn, so the band's tube shows from inside the crater as well as from outside.
  m->set_cull_mode(qv::render::CullMode::Disabled);
  return m;
}

int CraterBuild::count_tris(const qv::Node& node) {
  int tris = 0;
  if (const auto* mesh = dynamic_cast<const MeshInstance3D*>(&node); mesh && mesh->mesh()) {
    int own = 0;
    for (int s = 0; s < mesh->mesh()->surface_count(); ++s)
      own += mesh->mesh()->corner_count(s) / 3;
    // A mesh of 200 triangles drawn by 12 instances counts 2400, and an empty instance set counts
    // 0.
    tris += mesh->instances() ? own * static_cast<int>(mesh->instances()->count()) : own;
  }
  for (const auto& child : node.children())
    tris += count_tris(*child);
  return tris;
}

}  // namespace qavrin::lava
