// The live dressing of the course scene: the crater model, rocks for the stone columns, and the road's
// texture, curbs and pillars. Each is whole or leaves the scene as it was; none shows or logs a message.
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/render/image.h"
#include "engine/render/texture.h"
#include "games/lava/course_view.h"
#include "games/lava/crater/crater_build.h"
#include "kit/lava_view.h"
#include "kit/live.h"
#include "kit/road.h"

namespace qavrin::lava {

using qv::render::InstanceSet;
using qv::render::Mesh;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;

namespace {

// Fetched files arrive as strings of raw bytes, while the glb loader and the image decoder take
// byte vectors. An empty string gives an empty vector.
std::vector<uint8_t> to_bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Two conditions in a fixed order: the handle must still reach a client before that client can be
// asked whether it is offline.
bool usable(const qv::Weak<Live>& live) {
  const Live* l = live.get();
  return l && !l->offline();
}

// A model piece as the course draws it in its own stone material: the first mesh under the node named
// `name` anywhere in a scene, and the base colour its own material gave it (linear), which the copies carry.
struct Piece {
  // Shared ownership lets the mesh outlive the loaded scene it came from, which is dropped when
  // the dressing's coroutine ends.
  std::shared_ptr<Mesh> mesh;
  glm::vec4 base{1};
};

// Tests the scene root itself before its descendants, as the wanted name may be on the root. The
// result has a null mesh when the node or its mesh is missing, so callers test `mesh` before use.
// The base stays white when the material has no "u_albedo".
Piece named_piece(Node3D& scene, std::string_view name) {
  qv::Node* node = scene.name() == name ? &scene : scene.find_child(name);
  if (!node) return {};
  MeshInstance3D* mi = CraterBuild::first_mesh(*node);
  if (!mi || !mi->mesh()) return {};
  Piece piece{mi->mesh()};
  if (const qv::render::ShaderMaterial* m = mi->active_material(0)) {
    if (const auto* albedo = m->param_as<glm::vec4>("u_albedo")) piece.base = *albedo;
  }
  return piece;
}

// Scales the colour by `tone` and sets alpha to 1, whatever alpha the piece's own material had.
glm::vec4 toned(glm::vec4 base, float tone) {
  return {base.r * tone, base.g * tone, base.b * tone, 1};
}

}  // namespace

qv::Task<void> CourseView::attach_crater(qv::Weak<Live> live) {
  if (!crater_place || _crater) co_return;
  std::map<std::string, std::vector<uint8_t>, std::less<>> pieces;
  // An unusable client does not return here: it skips the loop and ends in the fallback, since the
  // crater stones would otherwise have nothing to stand for them.
  bool whole = usable(live);
  for (std::string_view name : CRATER_PIECES) {
    if (!whole) break;
    const std::string id = "prop/" + std::string(name);
    const std::string url = live->url(id, {"gd"});
    if (url.empty()) {
      whole = false;
      break;
    }
    // The client may be freed during this wait, so `live` is tested again before the loop uses it
    // for the next piece.
    std::string bytes = co_await live->fetch_file(url);
    // This view is bound to the task; the client is not.
    if (!live || bytes.empty()) {
      whole = false;
      break;
    }
    pieces[std::string(name)] = to_bytes(bytes);
  }
  if (whole) {
    CraterBuildResult built = CraterBuild::build(
        [&](std::string_view name) {
          auto it = pieces.find(name);
          return it == pieces.end() ? std::vector<uint8_t>{} : it->second;
        },
        CraterBuild::GAME_BAND_SHADER, true);
    // A piece that did not parse would leave its part of the crater unseen, or a ledge drawn by a stand-in
    // that the exits lack: the columns and the portal show every stone instead.
    if (built.root && built.missing.empty()) {
      // The raw pointer is taken before add_child() receives the ownership; built.root is empty
      // after the move.
      Node3D* root = built.root.get();
      root->set_position({crater_place->cx, crater_place->cy, crater_place->cz});
      root->set_rotation_y(crater_place->rot);
      add_child(std::move(built.root));
      _crater = root;
      // The crater's own lava surface has its own material. Handing it to the lava view lets both
      // surfaces be managed together.
      if (qv::Node* lava_node = root->get_node("Lava/Pool")) {
        MeshInstance3D* mi = CraterBuild::first_mesh(*lava_node);
        auto* view = lava_view.get();
        if (mi && view && mi->active_material(0)) {
          if (auto shared = mi->material()) view->add_material(shared);
        }
      }
      // The model draws its own lava from here on, so the fallback disc would be a second surface
      // in the same crater.
      if (auto* p = pool.get()) p->set_visible(false);
      if (hazard) {
        // The hazard's level is a world height, while set_lava_level() takes and returns heights
        // above the crater's origin. With cy = 2 and a level of 5 it gets 3, and a returned 3 is
        // kept as 5.
        _drawn_crater_y =
            crater_place->cy + CraterBuild::set_lava_level(*root, hazard->level - crater_place->cy);
      }
      _update_glow();
      co_return;
    }
  }
  _fall_back_crater();
}

// Shows the crater's stones as columns and puts a portal near its top. An existing "CraterStones"
// child ends the call early, so a second failed attempt adds no second set and no second portal.
void CourseView::_fall_back_crater() {
  if (!crater_place || find_child("CraterStones", qv::Recursive::No)) return;
  _build_stones(true);
  _build_exit_at({crater_place->cx, crater_place->cy + EXIT_TOP_Y, crater_place->cz + FALLBACK_PORTAL_DZ},
                 FALLBACK_PORTAL_R);
}

qv::Task<void> CourseView::attach_rock_stones(qv::Weak<Live> live) {
  if (!usable(live) || !stone_mmi || !stone_node) co_return;
  const std::string_view names[] = {"lava-stone", "lava-stone-start"};
  // All six pieces, three variants of two rocks, are gathered here before the scene is touched. A
  // return from the loop therefore leaves the columns as they were.
  std::map<std::string, std::array<Piece, 3>, std::less<>> rocks;
  for (std::string_view name : names) {
    const std::string id = "prop/" + std::string(name);
    const std::string url = live->url(id, {"gd"});
    if (url.empty()) co_return;
    std::string bytes = co_await live->fetch_file(url);
    if (!live || bytes.empty()) co_return;
    auto scene = CraterBuild::load_glb(to_bytes(bytes));
    if (!scene) co_return;
    std::array<Piece, 3> variants;
    const char* suffix[] = {"-a", "-b", "-c"};
    for (int v = 0; v < 3; ++v) {
      variants[v] = named_piece(*scene, std::string(name) + suffix[v]);
      if (!variants[v].mesh) co_return;
    }
    rocks[std::string(name)] = std::move(variants);
  }
  if (!stone_mmi || !stone_node) co_return;

  // Groups of (rock, variant) in the order they first occur.
  struct Group {
    std::string rock;
    int variant;
    std::vector<int> stones;
  };
  std::vector<Group> groups;
  for (int i = 0; i < stone_count(); ++i) {
    if (is_hidden_stone(i)) continue;
    // The start rock is for path stones of the "start" segment; a stone that meets just one of the
    // two conditions takes the common rock.
    const std::string rock = kinds[i] == "path" && segs[i] == "start" ? "lava-stone-start" : "lava-stone";
    // Spreads the three variants without a random source, so a stone takes the same one each time.
    // The term i / 3 shifts the pattern every three stones: stones 0 to 8 take 0 2 1, 1 0 2, 2 1
    // 0.
    const int v = (5 * i + i / 3) % 3;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const Group& g) { return g.rock == rock && g.variant == v; });
    if (it == groups.end()) {
      groups.push_back({rock, v, {}});
      // push_back() may move the vector's storage, which makes the old iterator invalid, so it is
      // taken anew.
      it = groups.end() - 1;
    }
    it->stones.push_back(i);
  }
  for (const Group& g : groups) {
    auto set = std::make_shared<InstanceSet>();
    set->resize(g.stones.size());
    for (std::size_t k = 0; k < g.stones.size(); ++k) {
      const int i = g.stones[k];
      set->set_transform(k, _stone_transform(i, true));
      // A small fixed variation in brightness: the remainder runs from 0 to 10, so the tone lies
      // between 0.9 and about 1.011. Stone 3 gives 111 % 11 = 1 and a tone of about 0.911.
      set->set_color(k, toned(rocks[g.rock][static_cast<std::size_t>(g.variant)].base,
                              0.9f + static_cast<float>((i * 37) % 11) / 90.0f));
      // Points the stone at its rock copy. The `true` records that this mesh has its origin at the
      // top, which a later transform of the stone has to respect.
      inst_map[static_cast<std::size_t>(i)] = {set, static_cast<int>(k), true};
    }
    auto* node =
        add_child(std::make_unique<MeshInstance3D>("Rocks_" + g.rock + "_" + std::to_string(g.variant)));
    node->set_mesh(rocks[g.rock][static_cast<std::size_t>(g.variant)].mesh);
    node->set_material(stone_mat);
    node->set_instances(set);
    rock_nodes.push_back(node);
  }
  // Hidden last, once the rocks stand in the columns' places. The node and its instance set stay
  // in the scene.
  stone_node->set_visible(false);
}

qv::Task<void> CourseView::attach_road_assets(qv::Weak<Live> live) {
  if (!usable(live) || !road_node || !stone_mat) co_return;
  std::string part = "images";
  co_await live->ensure_part(part);
  // The client and the road strip are both looked up again, as either may have gone during the
  // wait.
  if (!usable(live) || !road_node) co_return;

  std::shared_ptr<qv::render::Texture> textures[2];
  const char* roles[] = {"albedo:512", "normal:512"};
  for (int k = 0; k < 2; ++k) {
    const std::string url = live->url("texture/lava-road", {roles[k]});
    if (url.empty()) co_return;
    std::string bytes = co_await live->fetch_file(url);
    if (!live || bytes.empty()) co_return;
    auto image = qv::render::decode_image(to_bytes(bytes));
    if (!image) co_return;
    qv::render::TextureImage texels = qv::render::TextureImage::from_image(*image);
    // The smaller levels must exist before the texture is created, because trilinear filtering
    // blends between them.
    texels.make_mip_levels();
    textures[k] = qv::render::Texture::create(
        std::move(texels), {qv::render::TextureFilter::Trilinear, qv::render::TextureWrap::Repeat});
  }

  // Meshes by piece: the curbs, each from its own asset; the pillars, both from one.
  std::vector<Piece> curbs, pillars;
  // One wanted mesh: the asset file to fetch, the node to take from it, and the list it is added
  // to.
  struct Want {
    std::string asset, node;
    std::vector<Piece>* into;
  };
  const Want wants[] = {
      {"lava-road-curb-a", "lava-road-curb-a", &curbs},
      {"lava-road-curb-b", "lava-road-curb-b", &curbs},
      {"lava-road-curb-c", "lava-road-curb-c", &curbs},
      {"lava-road-pillar", "lava-road-pillar-a", &pillars},
      {"lava-road-pillar", "lava-road-pillar-b", &pillars},
  };
  // Loaded scenes by asset, so the two pillars share one download: five wants need four files.
  std::map<std::string, std::unique_ptr<Node3D>, std::less<>> scenes;
  for (const Want& w : wants) {
    if (!scenes.contains(w.asset)) {
      const std::string url = live->url("prop/" + w.asset, {"gd"});
      if (url.empty()) co_return;
      std::string bytes = co_await live->fetch_file(url);
      if (!live || bytes.empty()) co_return;
      auto scene = CraterBuild::load_glb(to_bytes(bytes));
      if (!scene) co_return;
      scenes[w.asset] = std::move(scene);
    }
    Piece piece = named_piece(*scenes[w.asset], w.node);
    if (!piece.mesh) co_return;
    w.into->push_back(std::move(piece));
  }
  // Taken after the last wait, because laying the road again replaces its node. Nothing below
  // suspends, so texture, curbs and pillars appear together.
  MeshInstance3D* road = road_node.get();
  if (!road) co_return;

  auto top = std::make_shared<qv::render::StandardMaterial>();
  top->set_albedo_texture(textures[0]);
  top->set_normal_texture(textures[1]);
  top->set_roughness(0.92f);
  top->set_cull_mode(qv::render::CullMode::Disabled);
  // Surface 0 is the top of the strip; the walls on surface 1 keep their plain material.
  road->set_surface_override_material(0, top);

  const glm::vec3 up(0, 1, 0);
  // Adds one node drawing `piece` at each of the given places and notes it in road_extras. An
  // empty list adds no node.
  auto add_set = [&](const std::string& name, const Piece& piece, const std::vector<glm::mat4>& at) {
    if (at.empty()) return;
    auto set = std::make_shared<InstanceSet>();
    set->resize(at.size());
    for (std::size_t k = 0; k < at.size(); ++k) {
      set->set_transform(k, at[k]);
      set->set_color(k, piece.base);
    }
    auto* node = add_child(std::make_unique<MeshInstance3D>(name));
    node->set_mesh(piece.mesh);
    node->set_material(stone_mat);
    node->set_instances(set);
    road_extras.push_back(node);
  };

  std::vector<glm::mat4> curb_at[3];
  const auto curb_samples = Road::sample(sx, sy, sz, kinds, segs, CURB_STEP);
  for (std::size_t n = 0; n < curb_samples.size(); ++n) {
    const Road::Sample& s = curb_samples[n];
    for (int side : {+1, -1}) {
      // The x axis points outward on either side. Deriving z from it makes the left curb a half
      // turn of the right one, not a mirror image, so its faces keep their winding.
      const glm::vec3 x_axis = s.right * static_cast<float>(side);
      const glm::vec3 z_axis = glm::cross(x_axis, up);
      const glm::vec3 origin = s.p + x_axis * ROAD_HALF;
      glm::mat4 m(glm::vec4(x_axis, 0), glm::vec4(up, 0), glm::vec4(z_axis, 0), glm::vec4(origin, 1));
      // Cycles through the three curbs along the road: sample 0 takes 0 and 1 (right, left),
      // sample 1 takes 2 and 0, sample 2 takes 1 and 2. The two sides of a sample never match.
      curb_at[(2 * n + (side > 0 ? 0 : 1)) % 3].push_back(m);
    }
  }
  for (int k = 0; k < 3; ++k)
    add_set("Curbs_" + std::to_string(k), curbs[static_cast<std::size_t>(k)], curb_at[k]);

  std::vector<glm::mat4> pillar_at[2];
  const auto pillar_samples = Road::sample(sx, sy, sz, kinds, segs, PILLAR_STEP);
  for (std::size_t n = 0; n < pillar_samples.size(); ++n) {
    const Road::Sample& s = pillar_samples[n];
    const float head = s.p.y - 0.15f;
    // Stretches a pillar to reach COLUMN_FOOT under the lava, and never shrinks it. With the lava
    // at -0.45, a road at 3 gives (2.85 + 0.45 + 0.4) / 1.7, about 2.18; a road at 0.2 gives 0.53
    // and stays at 1.
    const float fy = std::max(1.0f, (head - lava_y + COLUMN_FOOT) / COLUMN_H);
    glm::mat4 m(glm::vec4(s.right, 0), glm::vec4(up * fy, 0), glm::vec4(s.t, 0),
                glm::vec4(s.p.x, head, s.p.z, 1));
    pillar_at[n % 2].push_back(m);
  }
  for (int k = 0; k < 2; ++k)
    add_set("Pillars_" + std::to_string(k), pillars[static_cast<std::size_t>(k)], pillar_at[k]);
}

}  // namespace qavrin::lava
