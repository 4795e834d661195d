/*
 * Builds the drawn lava course as a scene tree and keeps it in step with the moving lava. build()
 * runs Course::build first, because the stones, road, exit and particles are all laid out from the
 * stone arrays and lava height it leaves behind. After that, process() advances the course each
 * frame and moves the lava plane, while update_hazard() handles the crater's own lava. Both end in
 * _update_glow(), which passes the heights to the shared stone shader. When stones sink, the
 * on_sunk callback rewrites the instance transforms and replaces the road.
 */
#include "games/lava/course_view.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/core/log.h"
#include "engine/render/gradient_texture.h"
#include "engine/render/primitives.h"
#include "engine/render/srgb.h"
#include "games/lava/crater/crater_build.h"
#include "kit/lava_view.h"
#include "kit/road.h"

namespace qavrin::lava {

using qv::render::Color;
using qv::render::Gradient;
using qv::render::GradientFill;
using qv::render::InstanceSet;
using qv::render::Mesh;
using qv::render::ShaderMaterial;
using qv::render::StandardMaterial;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;
using qv::scene3d::Particles3D;

namespace {

constexpr float PI = std::numbers::pi_v<float>;
// Must stay below the -999 that the stone shader tests for, or stones would be lit by a crater
// that does not exist.
constexpr float NO_CRATER_LAVA = -1000;

// Gives null when the mesh cannot be created; the error itself is dropped.
std::shared_ptr<Mesh> mesh_of(const qv::render::MeshData& data) {
  auto mesh = Mesh::create(data);
  return mesh ? std::move(*mesh) : nullptr;  // the shapes above are whole by construction
}

std::shared_ptr<qv::render::Texture> gradient_texture(const Gradient& g, qv::render::Vec2i size,
                                                      const GradientFill& fill) {
  return qv::render::Texture::create(qv::render::gradient_image(g, size, fill),
                                     {qv::render::TextureFilter::Linear, qv::render::TextureWrap::Clamp});
}

std::shared_ptr<qv::render::Texture> radial_texture(Color a, Color b, Color c) {
  return gradient_texture(Gradient({{0, a}, {0.45f, b}, {1, c}}), {128, 128},
                          GradientFill::radial({0.5f, 0.42f}, {0.5f, 1.0f}));
}

// Depth writes are off so that overlapping glows add up instead of hiding one another, and culling
// is off so that open tubes show their inner walls too.
std::shared_ptr<StandardMaterial> glow_material(std::shared_ptr<qv::render::Texture> texture) {
  auto m = std::make_shared<StandardMaterial>();
  m->set_shading(qv::render::Shading::Unshaded);
  m->set_blend_mode(qv::render::BlendMode::Add);
  m->set_cull_mode(qv::render::CullMode::Disabled);
  m->set_depth_write(qv::render::DepthWrite::Off);
  m->set_albedo_texture(std::move(texture));
  return m;
}

// Instance colours reach the stone shader as raw vectors and it lights them without converting, so
// the conversion from sRGB has to happen here.
glm::vec4 linear_of(Color srgb) {
  const Color c = qv::render::srgb_to_linear(srgb);
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

const std::string_view CourseView::STONE_SHADER = R"(
// The lava course's stones: lit rock that turns orange and glows where the lava reaches it.
uniform float lava_y;
uniform vec4 crater_lava;  // crater centre x, z, zone radius, lava height (under -999: no crater)
#ifdef VERTEX
out vec3 v_world;
out vec3 v_normal;
out vec4 v_color;
void main() {
  vec4 w = qv_world_model() * vec4(a_position, 1.0);
  v_world = w.xyz;
  v_normal = qv_world_normal_matrix() * a_normal;
  // The copy's colour over the mesh's own (a live rock's painted shading; white for a plain column).
  v_color = qv_instance_color() * a_color;
  gl_Position = qv_projection * qv_view * w;
}
#endif
#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;
in vec4 v_color;
void main() {
  float ly = lava_y;
  if (crater_lava.w > -999.0) {
    vec2 d = v_world.xz - crater_lava.xy;
    if (dot(d, d) <= crater_lava.z * crater_lava.z) ly = max(ly, crater_lava.w);
  }
  vec3 orange = vec3(1.0, 0.42, 0.08);
  float k = smoothstep(ly - 0.05, ly + 0.25, v_world.y);
  float glow = pow(1.0 - k, 1.6);
  float pulse = 0.88 + 0.22 * sin(1.7 * qv_time + 1.5 * v_world.y + 2.1 * floor(0.7 * v_world.x + 1.3 * v_world.z));
  vec3 albedo = mix(orange, v_color.rgb, k);
  vec3 emission = (0.95 * orange + vec3(0.0, 0.18, 0.0) * glow) * glow * 1.05 * pulse;
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 v = normalize(qv_camera_pos - v_world);
  vec3 color = qv_ambient * albedo;
  for (int i = 0; i < qv_light_count; ++i) {
    vec3 l = -qv_light_dir[i];
    float nl = max(dot(n, l), 0.0);
    if (nl <= 0.0) continue;
    // Roughness 0.95: a broad, faint highlight.
    float spec = pow(max(dot(n, normalize(l + v)), 0.0), 2.3) * 0.05;
    color += qv_light_color[i] * nl * qv_shadow(i, v_world, n) * (albedo + vec3(spec));
  }
#ifdef QV_POINT_LIGHTS
  // The crater's glow and the exit lamp.
  for (int i = 0; i < qv_point_light_count; ++i) {
    vec3 l;
    vec3 light = qv_point_light(i, v_world, l);
    float nl = max(dot(n, l), 0.0);
    if (nl <= 0.0) continue;
    float spec = pow(max(dot(n, normalize(l + v)), 0.0), 2.3) * 0.05;
    color += light * nl * (albedo + vec3(spec));
  }
#endif
  frag_color = vec4(qv_fog_mix(color + emission, v_world), 1.0);
}
#endif
)";

// NaN means no crater lava has been drawn yet; _update_glow() then uses the hazard's own level.
CourseView::CourseView() : Node3D("CourseView"), _drawn_crater_y(std::numeric_limits<float>::quiet_NaN()) {}

CourseView::~CourseView() {
  // The sinking refresh reaches into the scene; nothing may call it once the view goes.
  on_sunk = nullptr;
}

// A lava surface that fails to build does not stop the rest: the error is kept and returned at the
// end, after stones, road, exit and particles are in place. An error result therefore still leaves
// a populated view.
qv::Result<void> CourseView::build(const CourseLevel& level, float lava_height) {
  Course::build(level, lava_height);
  on_sunk = [this] { _refresh_instances(); };
  _built = true;

  std::optional<qv::Error> failure;
  auto view = LavaView::build(*this, PLANE_SIZE, lava_y);
  if (view) {
    lava_view = *view;
    lava = (*view)->mesh_inst();
    // goal is clamped because it may lie outside the stone range, and an empty course falls back
    // to 0. The plane starts midway between z = 0 and the goal: a goal at z = 80 puts it at 40.
    const float goal_z = stone_count() > 0 ? sz[std::clamp(goal, 0, stone_count() - 1)] : 0.0f;
    if (auto* plane = lava.get()) plane->set_position({0, lava_y, goal_z / 2});
  } else {
    qv::log_warning("lava", "משטח הלבה לא נבנה: {}", view.error().message);
    failure = qv::Error("משטח הלבה לא נבנה");
  }

  stone_mat = std::make_shared<ShaderMaterial>(
      qv::render::Shader::from_source("games/lava/course_view: stones", std::string(STONE_SHADER)));
  stone_mat->set_param("lava_y", lava_y);
  stone_mat->set_param("crater_lava", glm::vec4(0, 0, 0, NO_CRATER_LAVA));
  // One entry per stone, sized before _build_stones() writes into it. An entry left with a null
  // set marks a stone that has no instance.
  inst_map.assign(static_cast<std::size_t>(stone_count()), InstRef{});
  _build_stones(false);
  _build_road();

  if (crater_place) {
    if (hazard) {
      // A disc of radius 1, so update_hazard() can use the wanted radius directly as its scale. It
      // stays hidden until the hazard's lava rises clear of the plane.
      auto* disc = add_child(std::make_unique<MeshInstance3D>("Pool"));
      disc->set_mesh(mesh_of(qv::render::cylinder_mesh(
          {.top_radius = 1, .bottom_radius = 1, .height = 0.06f, .radial_segments = 40, .rings = 1})));
      if (auto* v = lava_view.get()) disc->set_material(v->material());
      disc->set_cast_shadows(qv::scene3d::CastShadows::Off);
      disc->set_visible(false);
      pool = disc;
    }
  } else if (stone_count() > 0) {
    const int g = std::clamp(goal, 0, stone_count() - 1);
    // The exit stands 0.12 beyond the goal stone's far edge in +z: a stone at z = 50 with radius 3
    // puts it at 53.12.
    _build_exit_at({sx[g], sy[g], sz[g] + sr[g] + 0.12f}, sr[g]);
  }
  _build_particles();
  _update_glow();
  if (failure) return std::unexpected(*failure);
  return {};
}

// A column is held by its top and stretched downwards until its foot is COLUMN_FOOT below lava_y,
// but never squeezed below its full height. As an example, with COLUMN_H 4 and COLUMN_FOOT 1, a
// top 7 above the lava gives fy = 2; the centre goes 4 below the top and the foot ends 1 under the
// lava. A rock has its origin at the top, so it skips the half-height shift.
glm::mat4 CourseView::_stone_transform(int i, bool rock) const {
  const float top = sy[i];
  const float fy = std::max(1.0f, (top - lava_y + COLUMN_FOOT) / COLUMN_H);
  const glm::vec3 at(sx[i], rock ? top : top - 0.5f * COLUMN_H * fy, sz[i]);
  glm::mat4 m = glm::translate(glm::mat4(1), at);
  // Each index gets a different turn, so neighbouring columns do not show the same facets. The
  // matrices apply in reverse: scale, then turn, then move.
  m = glm::rotate(m, i * COLUMN_TURN, glm::vec3(0, 1, 0));
  return glm::scale(m, glm::vec3(sr[i], fy, sr[i]));
}

// Draws one batch of stones as instances of a single mesh. The crater batch gets its own node and
// set, and leaves stone_mmi and stone_node pointing at the main batch. stone_mat and a sized
// inst_map must exist first.
void CourseView::_build_stones(bool crater_only) {
  std::vector<int> drawn;
  for (int i = 0; i < stone_count(); ++i) {
    if (crater_only ? is_crater_stone(i) : !is_hidden_stone(i)) drawn.push_back(i);
  }
  if (drawn.empty()) return;
  auto set = std::make_shared<InstanceSet>();
  set->resize(drawn.size());
  const Color base = Color::from_hex("9a8274");
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const int i = drawn[k];
    set->set_transform(k, _stone_transform(i, false));
    // A repeatable shade from the index, between 0.82 and just over 1, that recurs every 11
    // stones. Stone 1 gives 37 % 11 = 4, so about 0.89; stone 2 gives 8, so about 0.97.
    const float tone = 0.82f + static_cast<float>((i * 37) % 11) / 55.0f;
    Color c{base.r * tone, base.g * tone, base.b * tone, 1};
    if (i == goal) c = Color::from_hex("e9d9b0");
    // Tested after the goal, so stone 0 keeps the start colour even if it is also the goal.
    if (i == 0) c = Color::from_hex("8ec28a");
    set->set_color(k, linear_of(c));
    // Slots are packed, so they differ from stone indices once some are skipped: if stones 0, 2
    // and 5 are drawn, stone 5 is in slot 2. _refresh_instances() relies on this link.
    inst_map[static_cast<std::size_t>(i)] = {set, static_cast<int>(k), false};
  }
  auto* node = add_child(std::make_unique<MeshInstance3D>(crater_only ? "CraterStones" : "Stones"));
  // The top radius is 1 so that the instance scale equals the radius of the standing surface; a
  // scale of 3 gives a top of 3 and a foot of 3.42.
  node->set_mesh(mesh_of(qv::render::cylinder_mesh(
      {.top_radius = 1.0f, .bottom_radius = 1.14f, .height = COLUMN_H, .radial_segments = 18, .rings = 1})));
  node->set_material(stone_mat);
  node->set_instances(set);
  if (!crater_only) {
    stone_mmi = set;
    stone_node = node;
  }
}

// road_node is set only if a strip comes back, so a caller that replaces the road must clear the
// old pointer first.
void CourseView::_build_road() {
  auto strip = Road::build(sx, sy, sz, sr, kinds, segs, lava_y - COLUMN_FOOT);
  if (strip) road_node = add_child(std::move(strip));
}

// Everything here is placed relative to the root at place and sized from the stone radius. The
// door's half-width is 0.78 of that radius, capped at 2.6: radius 3 gives 2.34, radius 4 gives
// 2.6. The door is 1.32 times as tall as it is wide, and door_y leaves its lowest point 0.1 above
// the root.
void CourseView::_build_exit_at(glm::vec3 place, float st_r) {
  const float rr = std::min(2.6f, 0.78f * st_r);
  const float door_y = 1.32f * rr + 0.1f;
  auto* root = add_child(std::make_unique<Node3D>("Exit"));
  root->set_position(place);
  const glm::quat upright = glm::angleAxis(PI / 2, glm::vec3(1, 0, 0));

  auto door_mat = std::make_shared<StandardMaterial>();
  door_mat->set_shading(qv::render::Shading::Unshaded);
  door_mat->set_cull_mode(qv::render::CullMode::Disabled);
  door_mat->set_albedo_texture(
      radial_texture(Color::from_hex("fffbe8"), Color::from_hex("8fd0ff"), Color::from_hex("3f8fdc")));
  auto* door = root->add_child(std::make_unique<MeshInstance3D>("Door"));
  door->set_mesh(mesh_of(qv::render::cylinder_mesh(
      {.top_radius = rr, .bottom_radius = rr, .height = 0.02f, .radial_segments = 40, .rings = 1})));
  door->set_material(door_mat);
  door->set_rotation(upright);
  door->set_scale({1, 1, 1.32f});  // the disc's local z is the world's height once it stands
  door->set_position({0, door_y, 0});

  auto rock = std::make_shared<StandardMaterial>();
  rock->set_albedo(Color::from_hex("3a2230"));
  rock->set_roughness(0.95f);
  auto* ring = root->add_child(std::make_unique<MeshInstance3D>("Ring"));
  // The tube's centre line runs along the door's rim, so the rock covers the disc's edge. It needs
  // the same turn and stretch as the door to keep matching it.
  ring->set_mesh(mesh_of(qv::render::torus_mesh(
      {.inner_radius = rr - 0.5f, .outer_radius = rr + 0.5f, .rings = 32, .ring_segments = 10})));
  ring->set_material(rock);
  ring->set_rotation(upright);
  ring->set_scale({1, 1, 1.32f});
  ring->set_position({0, door_y, -0.02f});

  // The x offsets are measured from the door's sides, so the rocks move outwards with a wider
  // door.
  const struct {
    float x, h, r;
  } cones[] = {
      {-rr - 1.6f, 5.4f, 2.3f}, {rr + 1.7f, 6.2f, 2.6f}, {-rr - 4.2f, 3.4f, 2.0f}, {rr + 4.6f, 3.8f, 2.2f}};
  for (int k = 0; k < 4; ++k) {
    auto* cone = root->add_child(std::make_unique<MeshInstance3D>("Cone" + std::to_string(k)));
    cone->set_mesh(mesh_of(qv::render::cylinder_mesh({.top_radius = 0,
                                                      .bottom_radius = cones[k].r,
                                                      .height = cones[k].h,
                                                      .radial_segments = 7,
                                                      .rings = 1})));
    cone->set_material(rock);
    // Half the height minus 0.2 sinks each base 0.2 below the root: a height of 5.4 puts the
    // centre at 2.5.
    cone->set_position({cones[k].x, cones[k].h / 2 - 0.2f, 0.9f});
    cone->set_rotation_y(0.7f * cones[k].x);
  }

  auto beam_tex = gradient_texture(Gradient({{0, Color{1, 0.94f, 0.75f, 0}},
                                             {0.7f, Color{1, 0.89f, 0.59f, 0.26f}},
                                             {1, Color{1, 0.94f, 0.75f, 0.5f}}}),
                                   {8, 128}, GradientFill::linear({0.5f, 0}, {0.5f, 1}));
  // The beams start 70% of the way from the door's centre to its top. Each mesh is centred on its
  // origin, hence the added half height below.
  const float y0 = door_y + 0.7f * 1.32f * rr;
  const struct {
    float bottom, top, h;
  } beams[] = {{0.9f * rr, 1.5f * rr, 46.0f}, {1.3f * rr, 2.4f * rr, 36.8f}};
  for (int k = 0; k < 2; ++k) {
    // Each beam needs its own material because process() fades the two in opposite phase; only the
    // texture is shared.
    exit_beams[k] = glow_material(beam_tex);
    auto* beam = root->add_child(std::make_unique<MeshInstance3D>("Beam" + std::to_string(k)));
    beam->set_mesh(mesh_of(qv::render::cylinder_mesh({.top_radius = beams[k].top,
                                                      .bottom_radius = beams[k].bottom,
                                                      .height = beams[k].h,
                                                      .radial_segments = 20,
                                                      .rings = 1,
                                                      .cap_top = false,
                                                      .cap_bottom = false})));
    beam->set_material(exit_beams[k]);
    beam->set_cast_shadows(qv::scene3d::CastShadows::Off);
    beam->set_position({0, y0 + beams[k].h / 2, -0.2f});
    exit_spin[k] = beam;
  }

  exit_spot_mat = glow_material(radial_texture(Color{1, 0.95f, 0.78f, 0.95f}, Color{1, 0.88f, 0.59f, 0.45f},
                                               Color{1, 0.86f, 0.55f, 0}));
  // Replaces the additive blend set by glow_material(); the unshaded, two-sided and no-depth-write
  // settings stay.
  exit_spot_mat->set_blend_mode(qv::render::BlendMode::Alpha);
  auto* spot = root->add_child(std::make_unique<MeshInstance3D>("Spot"));
  spot->set_mesh(mesh_of(qv::render::cylinder_mesh(
      {.top_radius = 0.95f * st_r, .bottom_radius = 0.95f * st_r, .height = 0.01f, .radial_segments = 32})));
  spot->set_material(exit_spot_mat);
  spot->set_cast_shadows(qv::scene3d::CastShadows::Off);
  // Undoes the root's offset from the goal stone, leaving the spot 0.1 radii past the stone's
  // centre. For radius 3 that is -2.82 from a root at +3.12, or +0.3. The small lift keeps it from
  // flickering against the stone's top.
  spot->set_position({0, 0.04f, 0.1f * st_r - st_r - 0.12f});

  auto* lamp = root->add_child(std::make_unique<qv::scene3d::OmniLight3D>("Lamp"));
  lamp->set_color(Color::from_hex("ffe3a0"));
  lamp->set_range(4.5f * st_r);
  lamp->set_energy(2.0f);
  lamp->set_position({0, 0.7f * door_y, -1.2f});
  // process() takes a set exit_lamp as the sign that there is an exit to animate.
  exit_lamp = lamp;
}

void CourseView::_build_particles() {
  _dot = gradient_texture(Gradient({{0, qv::render::colors::WHITE},
                                    {0.55f, qv::render::colors::WHITE.with_alpha(0.6f)},
                                    {1, qv::render::colors::WHITE.with_alpha(0)}}),
                          {64, 64}, GradientFill::radial({0.5f, 0.5f}, {1.0f, 0.5f}));
  // A billboard faces the camera along its own +z, so the quad stands in x-y.
  qv::render::MeshData q;
  // Corners run counter-clockwise seen from +z, matching the normals and both triangles. The v
  // coordinate is 0 at the top edge.
  q.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  q.normals.assign(4, {0, 0, 1});
  q.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  q.indices = {0, 1, 2, 0, 2, 3};
  auto quad = mesh_of(q);

  const int g = stone_count() > 0 ? std::clamp(goal, 0, stone_count() - 1) : 0;
  const float zmax = (stone_count() > 0 ? sz[g] : 0.0f) + 18;
  auto ember_mat = glow_material(_dot);
  auto* e = add_child(std::make_unique<Particles3D>("Embers"));
  e->set_mesh(quad);
  e->set_material(ember_mat);
  e->set_cast_shadows(qv::scene3d::CastShadows::Off);
  e->set_amount(90);
  e->set_lifetime(3.6f);
  e->set_preprocess(3.0f);
  e->set_space(qv::scene3d::ParticleSpace::World);
  // Centre and half extent together cover z from -12 to zmax. With the goal at z = 82, zmax is
  // 100, the centre 44 and the half extent 56.
  e->set_position({0, lava_y + 0.05f, (zmax - 12) / 2});
  e->set_emission_box({23, 0.05f, (zmax + 12) / 2});
  e->set_direction({0, 1, 0});
  e->set_spread(8.0f * PI / 180);
  e->set_speed(0.7f, 2.3f);
  e->set_gravity({0, 0, 0});
  e->set_size(0.22f, 0.22f);
  e->set_color_ramp(Gradient(
      {{0, Color{1, 0.5f, 0.12f, 0}}, {0.3f, Color{1, 0.5f, 0.12f, 1}}, {1, Color{1, 0.4f, 0.1f, 0}}}));
  embers = e;

  auto splash_mat = glow_material(_dot);
  // Additive light can only brighten what lies behind it; alpha blending lets the amber tint cover
  // the lava.
  splash_mat->set_blend_mode(qv::render::BlendMode::Alpha);
  splash_mat->set_albedo(Color::from_hex("ffb84a"));
  auto* s = add_child(std::make_unique<Particles3D>("Splash"));
  s->set_mesh(quad);
  s->set_material(splash_mat);
  s->set_cast_shadows(qv::scene3d::CastShadows::Off);
  s->set_amount(24);
  s->set_lifetime(0.9f);
  s->set_one_shot(true);
  s->set_space(qv::scene3d::ParticleSpace::World);
  s->set_direction({0, 1, 0});
  s->set_spread(55.0f * PI / 180);
  s->set_speed(2.5f, 5.5f);
  s->set_gravity({0, -12, 0});
  s->set_size(0.2f, 0.2f);
  s->set_visible(false);  // idle until a fall
  splash = s;
}

// Steps the hazard, then records the height at which its lava is really drawn, and only then
// refreshes the glow, which reads that height. With a crater node present its own lava surface is
// used and the pool is hidden; otherwise the pool disc shows the level.
void CourseView::update_hazard(float dt, const std::vector<HazardPlayer>& players) {
  if (!hazard) return;
  hazard->update(dt, players);
  const float level = hazard->level;
  if (Node3D* crater = _crater.get()) {
    // set_lava_level() works relative to the crater's base and returns the height it used, which
    // need not equal the one asked for, so the result is stored rather than level.
    _drawn_crater_y = crater_place->cy + CraterBuild::set_lava_level(*crater, level - crater_place->cy);
    if (auto* p = pool.get()) p->set_visible(false);
  } else {
    _drawn_crater_y = level;
    if (auto* p = pool.get()) {
      // The margin keeps the disc hidden while it would lie almost in the plane of the surrounding
      // lava.
      const bool shown = level > lava_y + 0.03f;
      p->set_visible(shown);
      if (shown) {
        // Stays 0.1 inside the crater's surface radius, with a floor of 0.5: a surface radius of 6
        // gives 5.9, and 0.3 gives 0.5.
        const float r = std::max(0.5f, CraterBuild::surface_r(level - crater_place->cy) - 0.1f);
        p->set_position({crater_place->cx, level + 0.02f, crater_place->cz});
        p->set_scale({r, 1, r});
      }
    }
  }
  _update_glow();
}

// Reads the height back from the material, so it reports what the shader was last given. Before
// build() there is no material and lava_y is returned.
float CourseView::glow_lava_y() const {
  const float* v = stone_mat ? stone_mat->param_as<float>("lava_y") : nullptr;
  return v ? *v : lava_y;
}

// Without both a hazard and a crater, crater_lava keeps the value build() gave it and the shader
// ignores the crater.
void CourseView::_update_glow() {
  if (!stone_mat) return;
  stone_mat->set_param("lava_y", base_y);
  if (hazard && crater_place) {
    // The glow follows the lava where it is drawn, so a stone never glows above the lava it shows.
    const float drawn = std::isnan(_drawn_crater_y) ? hazard->level : _drawn_crater_y;
    stone_mat->set_param("crater_lava", glm::vec4(crater_place->cx, crater_place->cz, hazard->zone_r, drawn));
  }
}

// Does nothing until build() has made the emitter. Making it visible matters as much as the
// restart, since process() steps the splash only while it is visible.
void CourseView::splash_at(float x, float z) {
  Particles3D* s = splash.get();
  if (!s) return;
  s->set_position({x, drop_at(x, z), z});
  s->set_visible(true);
  s->restart();
}

// Moves the plane in x and z only; its height always comes from base_y.
void CourseView::follow(float x, float z) {
  if (auto* plane = lava.get()) plane->set_position({x, base_y, z});
}

// Moves existing instances without touching their colours or slots. The road has no per-stone
// transforms to update, so it is built again from the current stone arrays.
void CourseView::_refresh_instances() {
  for (int i = 0; i < static_cast<int>(inst_map.size()); ++i) {
    const InstRef& ref = inst_map[static_cast<std::size_t>(i)];
    if (!ref.set || ref.index < 0) continue;
    ref.set->set_transform(static_cast<std::size_t>(ref.index), _stone_transform(i, ref.rock));
  }
  if (auto* old = road_node.get()) {
    // The index is read while the old road is still in the tree, so that the new one can take the
    // same place among its siblings.
    const int at = old->index();
    old->queue_free();
    road_node.reset();
    _build_road();
    if (auto* fresh = road_node.get()) move_child(fresh, at);
  }
}

void CourseView::process(double dt_s) {
  const float dt = static_cast<float>(dt_s);
  // Summed in double so that small frame steps are not rounded away as the total grows; it is
  // narrowed to float only for the animation.
  _time_s += dt_s;
  const float before = base_y;
  advance(dt);
  // An exact comparison is enough here: base_y is unchanged unless advance() moved it, and still
  // lava then costs nothing. The plane keeps the x and z that follow() gave it.
  if (base_y != before) {
    if (auto* plane = lava.get()) {
      glm::vec3 p = plane->position();
      plane->set_position({p.x, base_y, p.z});
    }
    _update_glow();
  }
  if (exit_lamp) {
    const float t = static_cast<float>(_time_s);
    // k swings between 0 and 1 about every 3.9 seconds. The first beam goes from 0.8 to 1.0 as k
    // rises while the second drops from 0.75 to 0.45, and the lamp moves between 2.0 and 2.5.
    const float k = 0.5f + 0.5f * std::sin(1.6f * t);
    if (exit_beams[0]) exit_beams[0]->set_albedo(Color{1, 1, 1, 0.8f + 0.2f * k});
    if (exit_beams[1]) exit_beams[1]->set_albedo(Color{1, 1, 1, 0.45f + 0.3f * (1 - k)});
    exit_lamp->set_energy(2.0f + 0.5f * k);
    if (exit_spot_mat) exit_spot_mat->set_albedo(Color{1, 1, 1, 0.75f + 0.25f * k});
    // The beams turn in opposite directions, at different speeds. The angle comes from total time,
    // so it does not depend on frame rate.
    if (auto* b = exit_spin[0].get()) b->set_rotation_y(0.12f * t);
    if (auto* b = exit_spin[1].get()) b->set_rotation_y(-0.08f * t);
  }
  // Particles are stepped by hand here. Without a camera they still advance, but their billboard
  // target is left as it was.
  if (auto* e = embers.get()) {
    if (auto* cam = _camera.get()) e->set_billboard_camera(cam);
    e->update(dt);
  }
  if (auto* s = splash.get(); s && s->is_visible()) {
    if (auto* cam = _camera.get()) s->set_billboard_camera(cam);
    s->update(dt);
    // Hiding a finished splash also ends its updates until splash_at() shows it again.
    if (s->is_finished()) s->set_visible(false);
  }
}

}  // namespace qavrin::lava
