/*
 * Lays out the lava course's stones, or a winding road with curbs and pillars, over a lava plane
 * and photographs the result. The ready step first settles the lava height, then loads the meshes
 * of each piece, prepares the stone shader and computes the road line, because the placing code
 * reads all four. Placement then goes through one of two layouts, and both stretch tall pieces
 * downward by how far they stand over the lava. The road line is addressed by arc length, and the
 * road surface, its curbs, its pillars and the road cameras share it, so they stay aligned when
 * the curve changes. With "out" a coroutine shoots the views and ends the run.
 */
#include "worlds/crater/stones_preview.h"

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/io/files.h"
#include "engine/render/instance_set.h"
#include "engine/render/primitives.h"
#include "engine/render/srgb.h"
#include "engine/render/texture_file.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "games/lava/course_view.h"
#include "games/lava/crater/crater_build.h"
#include "kit/display_pass.h"
#include "kit/lava_view.h"

namespace qavrin {

using qv::scene3d::MeshInstance3D;

namespace {

// Eases from 0 at a to 1 at b with flat ends and holds those values outside; a and b must differ.
// Between 8 and 20, x = 14 gives t = 0.5 and so 0.5.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Goes depth first, a node before its children, and that order decides which variant number a mesh
// gets. The shared pointers keep the meshes alive after the loaded scene is gone.
void collect_meshes(qv::Node& node, std::vector<std::shared_ptr<qv::render::Mesh>>& out) {
  if (auto* m = dynamic_cast<MeshInstance3D*>(&node); m && m->mesh()) out.push_back(m->mesh());
  for (const auto& child : node.children())
    collect_meshes(*child, out);
}

// A missing folder, an unreadable file and a failed decode each give null, which the caller takes
// as leaving the material without that texture.
std::shared_ptr<qv::render::Texture> road_texture(const std::string& dir, const char* file) {
  if (dir.empty()) return nullptr;
  auto bytes = qv::io::read_file(std::filesystem::path(dir) / file, 64u << 20);
  if (!bytes) return nullptr;
  auto image = qv::render::decode_texture_image(
      std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!image) return nullptr;
  return qv::render::Texture::create(std::move(*image), {.filter = qv::render::TextureFilter::Trilinear});
}

// One copy in the course's stone colour: the stone shader takes a stone's own colour from its copy.
std::shared_ptr<qv::render::InstanceSet> rock_tint() {
  auto set = std::make_shared<qv::render::InstanceSet>();
  set->resize(1);
  // The copy's own transform is the identity, so the node alone decides where the stone stands.
  set->set_transform(0, glm::mat4(1));
  set->set_color(0, glm::vec4(qv::render::linear_rgb_from_hex(0x9a8274), 1));
  return set;
}

}  // namespace

StonesPreview::StonesPreview(crater_tools::Options options)
    : ToolScene("StonesPreview", std::move(options), "stones") {}

// The road runs along -z with z = -t, swings up to 3.4 to either side and starts 0.45 over the
// lava. A slow wave and a slope of 0.006 per unit of t, 0.18 by t = 30, move its height gently,
// and "rise" is blended in between t = 8 and t = 20.
StonesPreview::RoadLine StonesPreview::road_line(float lava_y, float rise) {
  auto p = [&](float t) {
    return glm::vec3(3.4f * std::sin(0.3f * t),
                     lava_y + 0.45f + 0.14f * std::sin(0.21f * t) + 0.006f * t + rise * smoothstep(8, 20, t),
                     -t);
  };
  RoadLine line;
  line.points.push_back(p(0));
  line.lengths.push_back(0);
  // NOTE: t counts in whole steps, so that 600 steps of 0.05 land on 30 exactly.
  for (int k = 1; 0.05f * (k - 1) < ROAD_LEN - 1e-4f; ++k) {
    // Index k matches the sample at t = 0.05k, and lengths[k] is the sum of the chords up to it.
    // Both lists therefore stay equally long and the lengths never decrease, which the bisection
    // in at() relies on.
    line.points.push_back(p(0.05f * k));
    line.lengths.push_back(line.lengths.back() + glm::distance(line.points[k - 1], line.points[k]));
  }
  return line;
}

StonesPreview::RoadPoint StonesPreview::RoadLine::at(float s) const {
  RoadPoint out;
  // With fewer than two samples there is no segment to search, so the default point and directions
  // are returned.
  if (points.size() < 2) return out;
  std::size_t lo = 0, hi = points.size() - 1;
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    (lengths[mid] < s ? lo : hi) = mid;
  }
  // Clamping pins an s outside the road to its ends: -5 settles on the first segment with k = 0,
  // and a huge s on the last with k = 1. The small floor under the divisor covers two samples that
  // coincide.
  const float k = std::clamp((s - lengths[lo]) / std::max(lengths[hi] - lengths[lo], 1e-6f), 0.0f, 1.0f);
  out.p = points[lo] + (points[hi] - points[lo]) * k;
  const glm::vec3 d = points[hi] - points[lo];
  out.t = glm::length(d) > 0 ? glm::normalize(d) : glm::vec3(0, 0, -1);
  // Crossing with straight up makes the sideways vector level however steep the road is. For a
  // heading of (0, 0, -1) it is (1, 0, 0); a vertical heading has no such vector and takes the
  // fixed one.
  const glm::vec3 right = glm::cross(out.t, glm::vec3(0, 1, 0));
  out.right = glm::length(right) > 0 ? glm::normalize(right) : glm::vec3(1, 0, 0);
  return out;
}

std::string StonesPreview::stone_source(std::optional<float> glow) {
  std::string source(lava::CourseView::STONE_SHADER);
  if (!glow) return source;
  // The glow band's upper edge is the second bound of the smoothstep that fades the glow: "<lava> + 0.25".
  const std::size_t fade = source.find("smoothstep(");
  constexpr std::string_view EDGE = " + 0.25";
  // The search starts at the smoothstep call, so an equal piece of text earlier in the shader is
  // left alone. A glow of 0.75 turns " + 0.25" into " + 0.7500".
  const std::size_t at = fade == std::string::npos ? fade : source.find(EDGE, fade);
  // When the shader text has no such edge it comes back unchanged, and "glow" then has no effect.
  if (at == std::string::npos) return source;
  return source.substr(0, at) + fmt::format(" + {:.4f}", *glow) + source.substr(at + EDGE.size());
}

std::vector<StonesPreview::View> StonesPreview::views(bool road, float lava_y, const RoadLine& line) {
  if (!road) {
    // The same height at which the group's front stones are placed, so these cameras follow the
    // lava level; the fixed heights in "group" and "climb" do not.
    const float h = lava_y + 0.45f;
    return {
        {"group", {0, 7.5f, 17}, {-1.0f, h, 0.5f}, 52},
        {"group_low", {-2, h + 1.6f, 9.5f}, {-2.5f, h, 0.5f}, 55},
        {"close_a", {-8.5f, h + 1.4f, 4.0f}, {-7.5f, h, 0}, 48},
        {"close_b", {-3.0f, h + 1.5f, 4.5f}, {-4.5f, h, 0}, 48},
        {"close_top", {-4.5f, h + 3.8f, 2.6f}, {-4.5f, h, 0}, 50},
        {"start_goal", {1.0f, h + 2.0f, 11.0f}, {1.0f, h, 5.0f}, 48},
        {"climb", {-14, 6.0f, 4.0f}, {-2, 0, -9.0f}, 55},
    };
  }
  // The eye stands at one arc length plus an offset, looking at another arc length raised a
  // little. Offsets are in world axes and don't turn with the road: "road_side" looks at the point
  // 12 along from 7 to its -x side.
  auto v = [&](std::string name, float s_from, glm::vec3 offset, float s_to, float raise) {
    return View{std::move(name), line.at(s_from).p + offset, line.at(s_to).p + glm::vec3(0, raise, 0), 62};
  };
  return {
      v("road_far", 0, {0, 3.2f, 6.0f}, 18, 0),          v("road_low", 3, {1.6f, 1.0f, 2.5f}, 9, 0.3f),
      v("road_curve", 9, {-2.2f, 1.6f, 3.5f}, 15, 0.2f), v("road_top", 10, {0, 9.0f, 3.0f}, 13, 0),
      v("road_side", 12, {-7.0f, 0.9f, 1.0f}, 12, 0.2f), v("road_piers", 15, {-8.0f, 0, 3.0f}, 20, 0.2f),
  };
}

std::vector<int> StonesPreview::mesh_counts() const {
  std::vector<int> counts;
  for (const auto& list : _meshes)
    counts.push_back(static_cast<int>(list.size()));
  return counts;
}

void StonesPreview::ready() {
  fit_landscape();
  // Read before anything else uses it: the lava plane, the stone materials, the stretch and the
  // road line all take this height.
  _lava_y = crater_tools::number(_options, "lava_y", DEFAULT_LAVA_Y);
  _env.build(*this, 2048);
  if (auto* sun = _env.sun()) {
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.55f, -0.8f, -0.5f)));
    sun->set_energy(0.55f * WorldEnv::LIGHT_SCALE);
  }
  qv::render::RenderSettings settings = render_settings();
  settings.shadow_distance = 60;
  set_render_settings(settings);
  // A lava plane that fails to build is reported, and the pieces are still shown without it.
  if (auto lava = LavaView::build(*this, 300, _lava_y); !lava)
    say(fmt::format("לבה: {}", lava.error().message));

  const std::string dir = _options.contains("dir") ? _options.at("dir") : std::string();
  // A list is added even for a piece that fails to load, so index i here stays index i in PIECES.
  // The layouts pick pieces by these numbers, with 0 for the stone, 3 to 5 for the curbs and 6 for
  // the pillar.
  for (std::string_view piece : PIECES) {
    std::vector<std::shared_ptr<qv::render::Mesh>> meshes;
    if (auto scene = lava::CraterBuild::load_glb(crater_tools::read_piece(dir, piece)))
      collect_meshes(*scene, meshes);
    say(fmt::format("{} רשתות: {}", piece, meshes.size()));
    _meshes.push_back(std::move(meshes));
  }
  std::optional<float> glow;
  // A "glow" that isn't a number falls back to 0.25, the edge the shader already has.
  if (_options.contains("glow")) glow = crater_tools::number(_options, "glow", 0.25f);
  // Has to exist before either layout runs, since each placed piece builds its material from it.
  _stone_shader = qv::render::Shader::from_source("stone", stone_source(glow));

  add_camera(60, 400);
  DisplayPass::attach(*this);
  const bool road = _options.contains("road");
  _line = road_line(_lava_y, crater_tools::number(_options, "rise", 0));
  if (road) {
    _road();
  } else {
    _group();
  }
  if (_options.contains("out")) {
    _running.emplace(_series());
  } else {
    set_view({0, 3, 12}, {0, 0, 0}, 60);
  }
}

std::shared_ptr<qv::render::ShaderMaterial> StonesPreview::_stone_material() {
  auto m = std::make_shared<qv::render::ShaderMaterial>(_stone_shader);
  m->set_param("lava_y", _lava_y);
  // The preview has no crater: its lava is left out of the glow.
  m->set_param("crater_lava", glm::vec4(0, 0, 0, -1000));
  return m;
}

// The variant number wraps around the meshes at hand: with three stone meshes, v = 4 takes mesh 1.
// A piece without meshes is left out and not counted.
void StonesPreview::_place(int piece, int v, float x, float z, float y, float r, float yaw) {
  const auto& meshes = _meshes[static_cast<std::size_t>(piece)];
  if (meshes.empty()) return;
  auto* node = add_child(std::make_unique<MeshInstance3D>(std::string(PIECES[piece])));
  node->set_mesh(meshes[static_cast<std::size_t>(v) % meshes.size()]);
  node->set_material(_stone_material());
  node->set_instances(rock_tint());
  node->set_rotation_y(yaw);
  // Only the height is stretched, so a stone high over the lava gets deeper without getting wider.
  node->set_scale({r, stretch(y, _lava_y), r});
  node->set_position({x, y, z});
  ++_placed;
}

// A stand-up figure for judging size, lifted by half its height so that its foot is on the spot.
// It is not part of the placed count.
void StonesPreview::_figure(glm::vec3 spot) {
  auto mesh = qv::render::Mesh::create(qv::render::capsule_mesh({.radius = 0.28f, .height = 1.3f}));
  if (!mesh) return;
  auto material = std::make_shared<qv::render::StandardMaterial>();
  material->set_albedo({0.9f, 0.2f, 0.3f, 1});
  auto* node = add_child(std::make_unique<MeshInstance3D>("Figure"));
  node->set_mesh(std::move(*mesh));
  node->set_material(std::move(material));
  node->set_position(spot + glm::vec3(0, 0.65f, 0));
}

void StonesPreview::_group() {
  const float h = _lava_y + 0.45f;
  const float radii[] = {1.2f, 1.0f, 1.5f, 0.9f, 1.3f, 1.1f};
  for (int i = 0; i < 6; ++i)
    _place(0, i, -7.5f + 3.0f * i, 0, h, radii[i], 1.7f * i);
  _place(1, 0, -7.5f, 5.0f, h, 1.6f, 0.4f);
  _place(1, 1, -3.5f, 5.0f, h, 1.3f, 1.1f);
  _place(2, 0, 2.0f, 5.0f, h, 1.2f, 0.2f);
  _place(2, 1, 5.5f, 5.0f, h, 1.4f, 2.0f);
  // A staircase going back and to the right, each stone 0.55 above the one before. The stretch
  // passes 1 from the third stone on, so this row shows it at work.
  for (int i = 0; i < 5; ++i)
    _place(0, i, -8.0f + 3.6f * i, -7.0f - 1.5f * i, h + 0.55f * i, 1.1f, static_cast<float>(i));
  _figure({-4.5f, h, 0});
  _figure({-1.5f, h, 5});
}

// Builds the surface and its side skirts as two plain triangle lists, then sets curbs along both
// edges and pillars under the middle. Each part is left out on its own when its mesh is missing.
void StonesPreview::_road() {
  const float total = _line.total();
  qv::render::MeshData top, walls;
  auto edge = [&](const RoadPoint& rp, float side) { return rp.p + rp.right * (side * ROAD_W / 2); };
  // Only whole steps of 0.25 are built and the remainder is dropped: a length of 36.46 gives 145
  // steps and a surface ending at 36.25.
  const int steps = static_cast<int>(std::floor(total / 0.25f));
  for (int i = 0; i < steps; ++i) {
    const float s0 = 0.25f * i, s1 = 0.25f * (i + 1);
    const RoadPoint a = _line.at(s0), b = _line.at(s1);
    const glm::vec3 l0 = edge(a, -1), r0 = edge(a, 1), l1 = edge(b, -1), r1 = edge(b, 1);
    // Dividing by the width gives the texture the same scale both ways: v grows by 1 every 2.8
    // along the road, as u does across it.
    const float v0 = s0 / ROAD_W, v1 = s1 / ROAD_W;
    auto corner = [&](glm::vec3 p, glm::vec2 uv) {
      top.positions.push_back(p);
      top.normals.push_back({0, 1, 0});
      top.uvs.push_back(uv);
    };
    // Two triangles share the diagonal from r0 to l1. Neighbouring steps sample the line at the
    // same arc length, so their edges meet without a gap.
    corner(l0, {0, v0}), corner(l1, {0, v1}), corner(r0, {1, v0});
    corner(r0, {1, v0}), corner(l1, {0, v1}), corner(r1, {1, v1});
    // Each edge gets a skirt 0.15 deep made of two triangles, six corners in all.
    for (auto [e0, e1] : {std::pair{l0, l1}, std::pair{r0, r1}}) {
      const glm::vec3 d{0, 0.15f, 0};
      for (glm::vec3 p : {e0, e1, e0 - d, e1, e1 - d, e0 - d})
        walls.positions.push_back(p);
      for (int k = 0; k < 2; ++k) {
        // Finds the first corner of the skirt's triangle k, counting back from the end: with six
        // positions stored, n is 0 and then 3. This holds because the loop adds normals only,
        // never positions.
        const std::size_t n = walls.positions.size() - 3 * (2 - k);
        glm::vec3 nrm = glm::cross(walls.positions[n + 1] - walls.positions[n],
                                   walls.positions[n + 2] - walls.positions[n]);
        // A triangle without area has no direction to normalize, so it takes straight up.
        nrm = glm::length(nrm) > 0 ? glm::normalize(nrm) : glm::vec3(0, 1, 0);
        for (int c = 0; c < 3; ++c)
          walls.normals.push_back(nrm);
      }
    }
  }
  const std::string tex = _options.contains("tex") ? _options.at("tex") : std::string();
  if (auto mesh = qv::render::Mesh::create(std::move(top))) {
    auto m = std::make_shared<qv::render::StandardMaterial>();
    m->set_roughness(0.92f);
    m->set_cull_mode(qv::render::CullMode::Disabled);
    if (auto albedo = road_texture(tex, "lava-road-albedo-512.webp")) m->set_albedo_texture(albedo);
    if (auto normal = road_texture(tex, "lava-road-normal-512.webp")) m->set_normal_texture(normal);
    auto* node = add_child(std::make_unique<MeshInstance3D>("Road"));
    node->set_mesh(std::move(*mesh));
    node->set_material(std::move(m));
  }
  if (auto mesh = qv::render::Mesh::create(std::move(walls))) {
    auto m = std::make_shared<qv::render::StandardMaterial>();
    m->set_albedo(qv::render::Color::from_hex("2a1d19"));
    // Both skirts use the same corner order and so face the same way; with culling on, one of them
    // would be hidden from outside.
    m->set_cull_mode(qv::render::CullMode::Disabled);
    auto* node = add_child(std::make_unique<MeshInstance3D>("RoadWalls"));
    node->set_mesh(std::move(*mesh));
    node->set_material(std::move(m));
  }
  // Takes a piece's three axes, whose directions become the rotation and whose lengths become the
  // scale. They must be non-zero, at right angles and right-handed, or the quaternion would not
  // describe them.
  auto place_axes = [&](const std::shared_ptr<qv::render::Mesh>& mesh, glm::vec3 x, glm::vec3 y, glm::vec3 z,
                        glm::vec3 at, std::string name) {
    auto* node = add_child(std::make_unique<MeshInstance3D>(std::move(name)));
    node->set_mesh(mesh);
    node->set_material(_stone_material());
    node->set_instances(rock_tint());
    // A Node3D holds position, turn and scale: the basis's columns are orthogonal, so it splits into them.
    const float sy = glm::length(y);
    node->set_position(at);
    node->set_scale({glm::length(x), sy, glm::length(z)});
    node->set_rotation(glm::quat_cast(glm::mat3(glm::normalize(x), y / sy, glm::normalize(z))));
    ++_placed;
  };
  int k = 0;
  // Stations are 1 apart, starting half a step in and stopping before the last half, so no curb is
  // centred on an end of the road.
  for (float s = 0.5f; s < total - 0.5f; s += 1.0f, ++k) {
    const RoadPoint rp = _line.at(s);
    for (int side : {-1, 1}) {
      // The right side runs one variant ahead of the left, so facing curbs always differ: station
      // 0 has piece 3 on the left and 4 on the right, station 2 has 5 and 3.
      const int piece = 3 + (side < 0 ? k % 3 : (k + 1) % 3);
      const auto& meshes = _meshes[static_cast<std::size_t>(piece)];
      if (meshes.empty()) continue;
      // Multiplying by the side points x outward from the road, so the curbs on the left are
      // turned half round from those on the right.
      const glm::vec3 x = glm::normalize(rp.right * static_cast<float>(side));
      const glm::vec3 z = glm::normalize(glm::cross(x, glm::vec3(0, 1, 0)));
      const glm::vec3 y = glm::normalize(glm::cross(z, x));
      place_axes(meshes[0], x, y, z, edge(rp, static_cast<float>(side)), std::string(PIECES[piece]));
    }
  }
  const auto& pillars = _meshes[6];
  if (!pillars.empty()) {
    int j = 0;
    for (float s = 2.5f; s < total - 1.0f; s += 5.0f, ++j) {
      const RoadPoint rp = _line.at(s);
      // The pillar's head sits as far below the centre line as the skirts are deep, keeping it
      // under the surface.
      const float head = rp.p.y - 0.15f;
      // A head 3 above the lava gives (3 + 0.4) / 1.7 = 2, so that pillar is twice its modelled
      // height.
      const float fy = stretch(head, _lava_y);
      const glm::vec3 x = glm::normalize(rp.right);
      const glm::vec3 z = glm::normalize(glm::cross(x, glm::vec3(0, 1, 0)));
      place_axes(pillars[static_cast<std::size_t>(j) % pillars.size()], x, glm::vec3(0, fy, 0), z,
                 {rp.p.x, head, rp.p.z}, "lava-road-pillar");
    }
  }
  _figure(_line.at(7).p);
}

qv::Task<void> StonesPreview::_series() {
  const std::string out = _options.at("out");
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::vector<std::string> only = crater_tools::only_list(_options);
  // Uses the line stored by ready, so the cameras follow the very road that was built, "rise"
  // included.
  for (const View& v : views(_options.contains("road"), _lava_y, _line)) {
    if (!crater_tools::wanted(only, v.name)) continue;
    set_view(v.from, v.to, v.fov_deg);
    const std::string path = (std::filesystem::path(out) / (v.name + ".png")).string();
    co_await shot(path);
    say(fmt::format("צילום {}", path));
  }
  // Runs after the last picture, or at once when "only" matches none of this scene's views; road
  // names match nothing in the group scene.
  finish();
}

}  // namespace qavrin
