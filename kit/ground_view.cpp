/*
 * Turns a terrain field into square mesh chunks under one node and keeps the footprint image that
 * the ground shader reads. build() has to come first: until it has made the material and the
 * image, the setters, stamping and flushing return at once. After that, stamps alter the CPU image
 * and raise the dirty flag; flush_imprints() uploads the image, brings the footprint material up
 * to date and picks one of the two materials for each chunk. Chunks hold these materials by shared
 * pointer, so a parameter set once reaches every chunk that draws with that material.
 */
#include "kit/ground_view.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/render/mesh.h"
#include "engine/scene3d/mesh_instance3d.h"

namespace qavrin {

namespace {

using qv::render::TexelFormat;
using qv::render::TextureImage;

constexpr int CHUNK_CELLS = 16;  // CHUNK_M / CELL_M
// The closing newline matters: this text is joined directly to other define lines when a variant
// is requested.
constexpr const char* PRINTS_DEFINE = "#define GROUND_PRINTS\n";
// One vertex more than cells, so neighbouring chunks each hold their own copy of the shared edge.
constexpr int CHUNK_VERTS = CHUNK_CELLS + 1;
constexpr float RIM_REACH = 1.7f;  // e of the rim's outer border

// Folds the clock into 0 to just under 256, also for negative times. The work is done in double
// because a long-running clock would lose its fractions if narrowed to float first; 300.5 gives
// 44.5.
double clock_256(double now) {
  return now - std::floor(now / 256.0) * 256.0;
}

// C++ gives % the sign of the dividend, so negative remainders are shifted up: wrap(-1, 512) is
// 511.
int wrap(int v, int size) {
  int m = v % size;
  return m < 0 ? m + size : m;
}

}  // namespace

GroundView::~GroundView() {
  expire();
}

// Depths -1, 0 and 1 become 1, 128 and 255; byte 0 is never produced. Decoding a byte from 1 up
// and encoding it again returns the same byte, so restamping does not make old prints drift.
uint8_t GroundView::imprint_red(float depth) {
  return static_cast<uint8_t>(128 + std::lround(std::clamp(depth, -1.0f, 1.0f) * 127.0f));
}

TextureImage GroundView::bake_wetness(const Qtrn& field) {
  int n = field.n();
  TextureImage image(n, n, TexelFormat::L8);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Sample indices start at the field's corner, while wet_weight() takes positions measured
      // from its centre, hence the shift by half().
      float w = field.wet_weight(i * field.cell() - field.half(), j * field.cell() - field.half());
      image.set_byte(i, j, 0, static_cast<uint8_t>(std::clamp<long>(std::lround(w * 255.0f), 0, 255)));
    }
  }
  return image;
}

qv::Result<void> GroundView::build(qv::Node& parent, std::shared_ptr<const Qtrn> field) {
  if (!field) return qv::fail("ground: no field");
  if (field->n() > MAX_WET_N)
    return qv::fail(
        fmt::format("ground: a field of {} samples a side is more than the {} the wetness texture holds",
                    field->n(), MAX_WET_N));
  // The checks and the shader load come before the first change to this object or the tree, so a
  // failure leaves both as they were.
  auto shader = qv::render::Shader::load("kit/shaders/ground.glsl");
  if (!shader) return std::unexpected(shader.error());

  _field = std::move(field);
  _root = parent.add_child(std::make_unique<qv::scene3d::Node3D>("Ground"));
  // The copy must be taken before the next line moves the pointer away; later variants are derived
  // from _shader.
  _shader = *shader;
  _material = std::make_shared<qv::render::ShaderMaterial>(std::move(*shader));
  _prints_material = std::make_shared<qv::render::ShaderMaterial>(_shader->variant(PRINTS_DEFINE));
  _chunks.clear();

  _wet_texture = qv::render::Texture::create(
      bake_wetness(*_field), {qv::render::TextureFilter::Linear, qv::render::TextureWrap::Clamp});
  _material->set_param("u_wet", _wet_texture);
  _material->set_param("u_wet_n", static_cast<float>(_field->n()));

  _imprint = TextureImage(IMPRINT_TEXELS, IMPRINT_TEXELS, TexelFormat::Rg8);
  // Red has to be filled explicitly, since a zero byte would decode to about -1, a full-depth rim,
  // instead of flat sand.
  for (int y = 0; y < IMPRINT_TEXELS; ++y)
    for (int x = 0; x < IMPRINT_TEXELS; ++x)
      _imprint.set_byte(x, y, 0, imprint_red(0.0f));
  _imprint_texture = qv::render::Texture::create(
      _imprint, {qv::render::TextureFilter::Linear, qv::render::TextureWrap::Repeat});
  _imprint_dirty = false;
  _material->set_param("u_imp", _imprint_texture);
  _material->set_param("u_imp_on", 1.0f);
  _material->set_param("u_imp_r", 6.0f);
  _material->set_param("u_size", _field->size_m());
  // The shader reads every parameter; these stand until the world gives its own.
  set_materials({}, {});
  set_fog(glm::vec3(0.0f), 0.0f);
  // Runs after the parameters above are set, so the footprint material receives them all. There
  // are no chunks yet; they start on the plain material and are sorted at the next flush.
  flush_imprints({0.0f, 0.0f}, 0.0);

  _tri_count = 0;
  _chunk_count = 0;
  // Rounds up so that a partly covered strip still gets chunks: 100 m / 16 m is 6.25, giving 7 a
  // side.
  int nch = static_cast<int>(std::ceil(_field->size_m() / CHUNK_M));
  for (int cj = 0; cj < nch; ++cj)
    for (int ci = 0; ci < nch; ++ci)
      build_chunk(ci, cj);
  return {};
}

void GroundView::build_chunk(int ci, int cj) {
  const Qtrn& f = *_field;
  float x0 = -f.half() + CHUNK_M * ci;
  float z0 = -f.half() + CHUNK_M * cj;
  qv::render::MeshData data;
  data.positions.reserve(CHUNK_VERTS * CHUNK_VERTS);
  data.normals.reserve(CHUNK_VERTS * CHUNK_VERTS);
  float highest = -INFINITY;
  for (int j = 0; j < CHUNK_VERTS; ++j) {
    for (int i = 0; i < CHUNK_VERTS; ++i) {
      float x = x0 + i * CELL_M, z = z0 + j * CELL_M;
      float h = f.height_at(x, z);
      highest = std::max(highest, h);
      // Slopes are taken from the field, not from this chunk's vertices, so they can look one cell
      // past the border. Two chunks therefore compute the same normal on their common edge and no
      // lighting seam appears.
      float gx = (f.height_at(x + CELL_M, z) - f.height_at(x - CELL_M, z)) / (2 * CELL_M);
      float gz = (f.height_at(x, z + CELL_M) - f.height_at(x, z - CELL_M)) / (2 * CELL_M);
      data.positions.push_back({x, h, z});
      data.normals.push_back(glm::normalize(glm::vec3(-gx, 1.0f, -gz)));
    }
  }
  if (highest < f.sea() - HIDE_BELOW_M) return;

  // Each cell a (i, j), b (i+1, j), c (i, j+1), d (i+1, j+1) splits along b-c, wound counter-clockwise as
  // seen from above so that the ground faces up.
  data.indices.reserve(CHUNK_CELLS * CHUNK_CELLS * 6);
  for (int j = 0; j < CHUNK_CELLS; ++j) {
    for (int i = 0; i < CHUNK_CELLS; ++i) {
      // Rows are 17 vertices long, so cell (0, 0) has a = 0, b = 1, c = 17, d = 18.
      uint32_t a = j * CHUNK_VERTS + i, b = a + 1, c = a + CHUNK_VERTS, d = c + 1;
      data.indices.insert(data.indices.end(), {a, c, b, b, c, d});
    }
  }
  auto mesh = qv::render::Mesh::create(std::move(data));
  if (!mesh) return;  // cannot happen: the arrays are made to fit
  auto chunk = std::make_unique<qv::scene3d::MeshInstance3D>(fmt::format("Chunk_{}_{}", ci, cj));
  chunk->set_mesh(std::move(*mesh));
  chunk->set_material(_material);
  chunk->set_cast_shadows(qv::scene3d::CastShadows::Off);
  // The weak reference is taken while `chunk` still owns the instance; the next line hands
  // ownership to the root node.
  _chunks.push_back({qv::weak(chunk.get()), {x0, z0}, {x0 + CHUNK_M, z0 + CHUNK_M}});
  _root->add_child(std::move(chunk));
  ++_chunk_count;
  _tri_count += CHUNK_CELLS * CHUNK_CELLS * 2;
}

void GroundView::set_materials(const GroundMaterial& sand, const GroundMaterial& wet) {
  if (!_material) return;
  auto& m = *_material;
  m.set_param("u_tint_s", sand.tint.value_or(glm::vec3(1.0f)));
  m.set_param("u_tint_w", wet.tint.value_or(glm::vec3(0.6f)));
  m.set_param("u_flat_s", sand.flat.value_or(glm::vec3(0.78f, 0.64f, 0.38f)));
  m.set_param("u_flat_w", wet.flat.value_or(glm::vec3(0.45f, 0.35f, 0.22f)));
  m.set_param("u_tile_s", sand.tile.value_or(3.0f));
  // Wet sand falls back to the sand's own tile before the default, so setting one value keeps both
  // at the same scale.
  m.set_param("u_tile_w", wet.tile.value_or(sand.tile.value_or(3.0f)));
  bool has_tex = sand.albedo != nullptr;
  m.set_param("u_has_tex", has_tex);
  if (!has_tex) {
    m.set_shader(_shader);
    return;
  }
  m.set_param("u_alb_s", sand.albedo);
  m.set_param("u_nor_s", sand.normal);
  m.set_param("u_rou_s", sand.rough);
  m.set_param("u_rou_sel_s", sand.rough_sel.value_or(glm::vec3(1, 0, 0)));
  m.set_param("u_rou_sel_w", wet.rough_sel.value_or(sand.rough_sel.value_or(glm::vec3(1, 0, 0))));
  // Only the albedo decides. Without a wet albedo of its own, wet sand uses the sand's textures,
  // and any wet normal or roughness given is ignored, though wet.rough_sel still applies.
  bool same = !wet.albedo || wet.albedo == sand.albedo;
  m.set_param("u_same_tex", same);
  m.set_shader(
      _shader->variant(same ? "#define GROUND_TEX\n" : "#define GROUND_TEX\n#define GROUND_WET_TEX\n"));
  if (!same) {
    m.set_param("u_alb_w", wet.albedo);
    m.set_param("u_nor_w", wet.normal);
    m.set_param("u_rou_w", wet.rough);
  }
}

void GroundView::set_fog(glm::vec3 linear_color, float density) {
  if (!_material) return;
  _material->set_param("u_fog_col", linear_color);
  _material->set_param("u_fog_den", density);
}

void GroundView::stamp_foot(float x, float z, float heading, float depth, double now, float length,
                            float width) {
  if (_imprint.is_empty()) return;
  const float texel = IMPRINT_TEXEL_M;
  // The clock can reach 255.99, so the ratio is clamped to 1: 255.9 is stored as 255 and does not
  // overflow the byte to 0.
  uint8_t stamp_time =
      static_cast<uint8_t>(std::lround(std::clamp(clock_256(now) / 255.0, 0.0, 1.0) * 255.0));
  float fx = std::sin(heading), fz = std::cos(heading);
  float rl = length / 2, rw = width / 2;
  // Far enough to reach the rim's outer border along whichever half-axis is longer.
  int r = static_cast<int>(std::ceil(std::max(rl, rw) * std::sqrt(RIM_REACH) / texel)) + 1;
  int cx = static_cast<int>(std::floor(x / texel));
  int cz = static_cast<int>(std::floor(z / texel));
  for (int dz = -r; dz <= r; ++dz) {
    for (int dx = -r; dx <= r; ++dx) {
      // Offsets use the unwrapped texel index, so they stay true world distances even where the
      // print crosses the texture's border.
      float ox = (cx + dx + 0.5f) * texel - x;
      float oz = (cz + dz + 0.5f) * texel - z;
      float along = ox * fx + oz * fz;
      float across = ox * fz - oz * fx;
      // Behind the middle the half-width shrinks linearly, down to 0.72 of rw at the heel's end;
      // ahead of it the factor stays 1.
      float wk = 1 - 0.28f * std::clamp(-along / rl, 0.0f, 1.0f);
      float e = (along / rl) * (along / rl) + (across / (rw * wk)) * (across / (rw * wk));
      // Written as a negation so that a NaN, as a zero length or width can give, is skipped too.
      if (!(e < RIM_REACH)) continue;
      int px = wrap(cx + dx, IMPRINT_TEXELS), pz = wrap(cz + dz, IMPRINT_TEXELS);
      float old = imprint_depth(_imprint.byte_at(px, pz, 0));
      float updated;
      if (e < 1) {
        // Inside, the depth falls from full at the centre to 0 at e = 1, and the deeper of old and
        // new stays.
        updated = std::max(old, depth * (1 - e * e));
      } else {
        // The rim is highest just outside e = 1 and fades to 0 at e = 1.7: for depth 1, e = 1.35
        // gives -0.14.
        float rim = -0.28f * depth * (1 - (e - 1) / 0.7f);
        updated = old <= 0 ? std::min(old, rim) : old;  // a rim never fills an earlier print
      }
      _imprint.set_byte(px, pz, 0, imprint_red(updated));
      _imprint.set_byte(px, pz, 1, stamp_time);
    }
  }
  _imprint_dirty = true;
}

void GroundView::flush_imprints(glm::vec2 centre, double now) {
  if (!_material) return;
  if (_imprint_dirty) {
    _imprint_texture->update(_imprint);
    _imprint_dirty = false;
  }
  sync_prints_material();
  for (qv::render::ShaderMaterial* m : {_material.get(), _prints_material.get()}) {
    m->set_param("u_imp_center", centre);
    m->set_param("u_imp_now", static_cast<float>(clock_256(now)));
  }
  // Recorded after the centre and clock were set on both materials, so these per-frame values do
  // not cause a full parameter copy at the next flush.
  _synced_revision = _material->revision();
  choose_chunk_materials(centre);
}

void GroundView::sync_prints_material() {
  // Whatever was set on the ground's material since the last frame (its textures, fog, a debug view) goes
  // to the copy; it runs the same variant with the footprint code added.
  if (_material->revision() == _synced_revision) return;
  _prints_material->copy_params_from(*_material);
  const std::string& defines = _material->shader()->defines();
  // The variant is requested from the base shader with the complete define text, so the footprint
  // define is not added twice over repeated syncs.
  _prints_material->set_shader(_shader->variant(defines + PRINTS_DEFINE));
}

void GroundView::choose_chunk_materials(glm::vec2 centre) {
  const float* on = _material->param_as<float>("u_imp_on");
  const float* reach = _material->param_as<float>("u_imp_r");
  // Read back from the material, so changing u_imp_on or u_imp_r there also changes the chunk
  // choice; a missing parameter turns footprints off.
  const bool prints = on && *on > 0.5f && reach;
  _prints_chunks = 0;
  for (const Chunk& chunk : _chunks) {
    qv::scene3d::MeshInstance3D* instance = chunk.instance.get();
    // The chunk list does not own the instances, so one removed from the tree is passed over.
    if (!instance) continue;
    // The footprints fade out completely at u_imp_r from the hero: a chunk wholly farther shows none.
    const glm::vec2 nearest = glm::clamp(centre, chunk.min, chunk.max);
    const bool near = prints && glm::length(nearest - centre) < *reach;
    const auto& wanted = near ? _prints_material : _material;
    if (instance->material() != wanted) instance->set_material(wanted);
    _prints_chunks += near;
  }
}

}  // namespace qavrin
