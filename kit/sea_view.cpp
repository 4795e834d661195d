/*
 * Builds a warped flat grid, hangs it as a node under a parent and feeds the sea shader its
 * parameters. build() has to succeed first: until then there is no material, and the setters and
 * update() return without keeping what they were given. build() sets a first value for each
 * parameter by way of those same setters, and later calls overwrite them in the same material. The
 * parent owns the node and this class holds only a weak handle, so the node may go first.
 */
#include "kit/sea_view.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/io/json_util.h"
#include "engine/render/mesh.h"
#include "engine/render/srgb.h"

namespace qavrin {

namespace {

// How far the shader may lift or sink the grid around the sea level (waves stay within 0.15 m, the swash
// within 0.3 m); the culling box reaches this far either way.
constexpr float BOX_HALF_HEIGHT = 3.0f;
// Added on each side in x and z: a 240 m grid gets a box from -130 to 130.
constexpr float BOX_MARGIN = 10.0f;

// A given number is cut to its low 24 bits, so 0x1ff0000 reads as 0xff0000; anything that is not a
// number gives the fallback. Either way the result is in linear light.
glm::vec3 color_or(const qv::Json& colors, const char* key, uint32_t fallback) {
  const qv::Json& c = qv::io::get_path(colors, key);
  uint32_t rgb = c.is_number() ? static_cast<uint32_t>(qv::io::to_int64(c, fallback)) & 0xffffffu : fallback;
  return qv::render::linear_rgb_from_hex(rgb);
}

// A band is taken whole or not at all: one bad end drops both, so a given end is never paired with
// a default one. The order of the ends is not checked here.
glm::vec2 band_or(const qv::Json& depth, const char* key, glm::vec2 fallback) {
  const qv::Json& b = qv::io::get_path(depth, key);
  if (!b.is_array() || b.size() < 2 || !b[0].is_number() || !b[1].is_number()) return fallback;
  return {b[0].get<float>(), b[1].get<float>()};
}

float number_or(const qv::Json& look, const char* key, float fallback) {
  const qv::Json& v = qv::io::get_path(look, key);
  return v.is_number() ? v.get<float>() : fallback;
}

}  // namespace

SeaView::~SeaView() {
  expire();
}

// One texel per field sample, row j and column i as in the field. Half floats are coarse: between
// 4 and 8 m they step by 1/256 m, about 4 mm.
qv::render::TextureImage SeaView::bake_heights(const Qtrn& field) {
  int n = field.n();
  qv::render::TextureImage image(n, n, qv::render::TexelFormat::R16f);
  const std::vector<float>& hf = field.hf();
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      image.set_float(i, j, hf[static_cast<std::size_t>(j) * n + i]);
  return image;
}

// The steps that can fail, loading the shader and making the mesh, come before add_child, so a
// failure leaves the parent as it was.
qv::Result<void> SeaView::build(qv::Node& parent, std::shared_ptr<const Qtrn> field, const Waves& waves,
                                const qv::Json& look, int cells) {
  if (!field) return qv::fail("sea: no field");
  auto shader = qv::render::Shader::load("kit/shaders/sea.glsl");
  if (!shader) return std::unexpected(shader.error());

  int seg = std::clamp(cells, MIN_CELLS, MAX_CELLS);
  _segments = seg;
  _span = std::min(3.0f * field->size_m(), MAX_SPAN_M);
  float h = _span / 2;
  // The central cell's width: u advances 2 / seg per cell, the half span is _span / 2 and the
  // warp's slope at 0 is WA, which multiply to WA * _span / seg. The 0.5 is therefore WA and must
  // change with it. A 240 m span in 84 segments gives 1.43 m.
  _cell_w = 0.5f * _span / seg;
  qv::render::MeshData data;
  data.positions.reserve(static_cast<std::size_t>(seg + 1) * (seg + 1));
  // The slope is h * (WA + 3 * (1 - WA) * u * u), from 0.5 h in the middle to 2 h at the rim,
  // hence the fourfold cells. warp(1) is h, so the span is kept.
  auto warp = [h](float u) { return h * (WA * u + (1 - WA) * u * u * u); };
  for (int j = 0; j <= seg; ++j) {
    float v = 2.0f * j / seg - 1.0f;
    for (int i = 0; i <= seg; ++i) {
      float u = 2.0f * i / seg - 1.0f;
      data.positions.push_back({warp(u), 0.0f, warp(v)});
    }
  }
  // The cell a (i, j), b (i+1, j), c (i, j+1), d (i+1, j+1) splits along b-c, facing up.
  data.indices.reserve(static_cast<std::size_t>(seg) * seg * 6);
  for (int j = 0; j < seg; ++j) {
    for (int i = 0; i < seg; ++i) {
      // Rows are seg + 1 vertices long: with seg 60 the first cell is a 0, b 1, c 61, d 62.
      uint32_t a = j * (seg + 1) + i, b = a + 1, c = a + seg + 1, d = c + 1;
      data.indices.insert(data.indices.end(), {a, c, b, b, c, d});
    }
  }
  _tri_count = 2 * seg * seg;
  auto mesh = qv::render::Mesh::create(std::move(data));
  if (!mesh) return std::unexpected(mesh.error());
  // The shader lifts the flat grid to the sea level, which may lie far from 0: the box goes with it.
  (*mesh)->set_custom_aabb(
      qv::render::Aabb::from_min_size({-h - BOX_MARGIN, field->sea() - BOX_HALF_HEIGHT, -h - BOX_MARGIN},
                                      {_span + 2 * BOX_MARGIN, 2 * BOX_HALF_HEIGHT, _span + 2 * BOX_MARGIN}));

  _material = std::make_shared<qv::render::ShaderMaterial>(std::move(*shader));
  _material->set_blend_mode(qv::render::BlendMode::Alpha);
  auto node = std::make_unique<qv::scene3d::MeshInstance3D>("Sea");
  node->set_mesh(std::move(*mesh));
  node->set_material(_material);
  node->set_cast_shadows(qv::scene3d::CastShadows::Off);
  _node = parent.add_child(std::move(node));

  // The grid can reach past the field; clamping gives lookups out there the edge height instead of
  // a repeated terrain.
  _height_texture = qv::render::Texture::create(
      bake_heights(*field), {qv::render::TextureFilter::Linear, qv::render::TextureWrap::Clamp});
  _material->set_param("u_height", _height_texture);
  _material->set_param("u_sea", field->sea());
  _material->set_param("u_size", field->size_m());
  _material->set_param("u_n", static_cast<float>(field->n()));
  _material->set_param("u_span_h", h);
  set_waves(waves);
  set_look(look);
  // The shader reads every parameter; these stand until the world gives its own.
  set_edge_fade(EdgeFade::On);
  set_fog(glm::vec3(0.0f), 0.0f);
  set_sun({0.0f, 1.0f, 0.0f});
  update(0.0, glm::vec3(0.0f));
  return {};
}

void SeaView::set_waves(const Waves& waves) {
  if (!_material) return;
  auto a = waves.uniform_a();
  auto b = waves.uniform_b();
  _material->set_param("w_a", std::vector<glm::vec4>(a.begin(), a.end()));
  _material->set_param("w_b", std::vector<glm::vec4>(b.begin(), b.end()));
  _material->set_param("w_n",
                       static_cast<int>(std::min<std::size_t>(waves.waves().size(), Waves::MAX_WAVES)));
}

// Replaces the whole look: a key missing from this one goes back to its default, not to the value
// set before.
void SeaView::set_look(const qv::Json& look) {
  if (!_material) return;
  auto& m = *_material;
  const qv::Json& colors = qv::io::get_path(look, "colors");
  m.set_param("u_shallow", color_or(colors, "shallow", 0xa6e6d6));
  m.set_param("u_turq", color_or(colors, "turq", 0x19c3c4));
  m.set_param("u_blue", color_or(colors, "blue", 0x1479c8));
  m.set_param("u_deep", color_or(colors, "deep", 0x0b3f8a));
  m.set_param("u_sky", color_or(colors, "sky", 0x9fd2f5));
  const qv::Json& depth = qv::io::get_path(look, "depth");
  m.set_param("u_d_turq", band_or(depth, "turq", {0.05f, 1.4f}));
  m.set_param("u_d_blue", band_or(depth, "blue", {1.2f, 5.5f}));
  m.set_param("u_d_deep", band_or(depth, "deep", {4.5f, 14.0f}));
  m.set_param("u_foam", number_or(look, "foam", 1.0f));
  m.set_param("u_rip", number_or(look, "ripple", 1.0f));
  m.set_param("u_caus", number_or(look, "caustics", 1.0f));
  m.set_param("u_swash_k", number_or(look, "swash_spread", 1.0f));
  m.set_param("u_swash_m", number_or(look, "swash_m", 0.1f));
  float swash_w = 1.05f;
  const qv::Json& period = qv::io::get_path(look, "swash_period_s");
  // A period of 0 would divide by zero, so it leaves the default. A period of 7 s gives 85.7
  // cycles, rounded to 86, so the swash meets itself when the clock wraps. The floor of 1 keeps a
  // period beyond 1200 s from rounding to 0 cycles and standing still.
  if (period.is_number() && period.get<double>() > 0) {
    // A whole number of swash cycles in the sea's 600 s loop.
    double cycles = std::max(1.0, std::round(Waves::PERIOD_S / period.get<double>()));
    swash_w = static_cast<float>(Waves::TWO_PI * cycles / Waves::PERIOD_S);
  }
  m.set_param("u_swash_w", swash_w);
}

void SeaView::set_edge_fade(EdgeFade fade) {
  if (_material) _material->set_param("u_edge_fade", fade == EdgeFade::On ? 1.0f : 0.0f);
}

void SeaView::set_fog(glm::vec3 linear_color, float density) {
  if (!_material) return;
  _material->set_param("u_fog_col", linear_color);
  _material->set_param("u_fog_den", density);
}

void SeaView::set_sun(glm::vec3 direction) {
  float length = glm::length(direction);
  // A zero vector has no direction and would divide into NaN, so it becomes straight up.
  if (_material) _material->set_param("u_sun", length > 0 ? direction / length : glm::vec3(0, 1, 0));
}

void SeaView::update(double t, glm::vec3 camera_position) {
  if (!_material) return;
  // The clock wraps t while it is still a double; narrowing first would lose fine steps after a
  // long run.
  _material->set_param("u_time", static_cast<float>(Waves::clock(t)));
  if (auto* node = _node.get()) {
    // With 1 m cells a camera at x 2.7 puts the grid at 3. The height stays 0 because the shader
    // adds the sea level.
    node->set_position({std::round(camera_position.x / _cell_w) * _cell_w, 0.0f,
                        std::round(camera_position.z / _cell_w) * _cell_w});
  }
}

}  // namespace qavrin
