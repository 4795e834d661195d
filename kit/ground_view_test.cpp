/*
 * Checks the ground's mesh, textures, material parameters and footprints through GroundView's
 * public interface, using small synthetic fields. A typical test turns file bytes into a field,
 * builds the ground under a parent node of its own, then reads back chunk meshes, parameters or
 * imprint texels. The footprint tests look texels up by world position with helpers that repeat
 * the texture's wrapping, and compare the depths with the ellipse formula. Many stamp positions
 * are odd multiples of 0.0125, which puts them on texel centres, where the expected depth is exact
 * apart from rounding to a byte.
 */
#include "kit/ground_view.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>

#include "engine/scene3d/mesh_instance3d.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

using test_island::QtrnFile;

// EXPECT does not stop the test, so a parse failure returns null here, which GroundView::build()
// then reports as a missing field.
std::shared_ptr<const Qtrn> field_of(const QtrnFile& file) {
  auto q = Qtrn::from_bytes(file.bytes());
  EXPECT_TRUE(q.has_value()) << (q ? "" : q.error().message);
  return q ? *q : nullptr;
}

// Members are destroyed in reverse order, so the ground goes before the node that holds its
// chunks. Keep `parent` first.
struct Built {
  qv::Node parent{"World"};
  GroundView ground;
};

// Built on the heap so that the node and the ground keep their addresses when the result is
// returned.
std::unique_ptr<Built> build(const QtrnFile& file) {
  auto b = std::make_unique<Built>();
  auto r = b->ground.build(b->parent, field_of(file));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return b;
}

// The name must be that of a chunk that was built; those deep under the sea have no node to find.
const qv::render::Mesh& chunk_mesh(const GroundView& g, const char* name) {
  auto* chunk = dynamic_cast<qv::scene3d::MeshInstance3D*>(g.root()->find_child(name));
  EXPECT_NE(chunk, nullptr) << name;
  return *chunk->mesh();
}

TEST(GroundView, ChunksCoverTheFieldIn16MetreSquares) {
  struct Case {
    float size_m;
    // The side count is size / 16 rounded up: 10 m still needs one chunk, and 17 m already needs
    // two.
    int chunks_per_side;
  } cases[] = {{16, 1}, {10, 1}, {17, 2}, {100, 7}, {128, 8}};
  for (const Case& c : cases) {
    auto b = build(QtrnFile::flat(9, c.size_m, 1.0f));
    int count = c.chunks_per_side * c.chunks_per_side;
    EXPECT_EQ(b->ground.chunk_count(), count) << c.size_m;
    // 512 is 16 * 16 cells of two triangles; a chunk at the field's edge is full size, so the
    // number does not vary.
    EXPECT_EQ(b->ground.tri_count(), 512 * count) << c.size_m;
    EXPECT_EQ(b->ground.root()->child_count(), count) << c.size_m;
    EXPECT_EQ(b->ground.root()->name(), "Ground");
    EXPECT_EQ(b->parent.find_child("Ground"), b->ground.root());
  }
  // 100 m: the last row and column reach 12 m past the far edge, over the clamped edge heights.
  QtrnFile ramp = QtrnFile::flat(101, 100, 0.0f);
  for (int j = 0; j < 101; ++j)
    for (int i = 0; i < 101; ++i)
      ramp.set_height(i, j, 0.005f * i + 0.008f * j - 0.5f);
  auto b = build(ramp);
  // Chunk 6 starts at -50 + 6 * 16 = 46 and ends at 62, while the field itself ends at 50.
  const auto& last = chunk_mesh(b->ground, "Chunk_6_6").data();
  glm::vec3 corner = last.positions.back();
  EXPECT_FLOAT_EQ(corner.x, 62.0f);
  EXPECT_FLOAT_EQ(corner.z, 62.0f);
  EXPECT_FLOAT_EQ(corner.y, b->ground.field()->at(100, 100));
  // Row 16, column 8 lies at x = 54, z = 62, past the edge on both axes, so it takes the corner's
  // height.
  EXPECT_FLOAT_EQ(last.positions[16 * 17 + 8].y, b->ground.field()->at(100, 100)) << "flat past the edge";
  EXPECT_LT(last.positions[0].y, corner.y);
  auto* chunk = dynamic_cast<qv::scene3d::MeshInstance3D*>(b->ground.root()->find_child("Chunk_0_0"));
  EXPECT_EQ(chunk->cast_shadows(), qv::scene3d::CastShadows::Off);
  // Chunks are made with the plain material, and no flush has run since, so even one near the
  // centre does not have the footprint copy yet.
  EXPECT_EQ(chunk->material(), b->ground.material());
}

// The limit is sea() - HIDE_BELOW_M, and the two heights lie 2 cm apart to pin it from both sides.
// A chunk that is left out counts in neither total and adds no child.
TEST(GroundView, ChunksWhollyDeepUnderTheSeaAreLeftOut) {
  auto deep = build(QtrnFile::flat(5, 16, -3.01f));
  EXPECT_EQ(deep->ground.chunk_count(), 0);
  EXPECT_EQ(deep->ground.tri_count(), 0);
  EXPECT_EQ(deep->ground.root()->child_count(), 0);
  auto shallow = build(QtrnFile::flat(5, 16, -2.99f));
  EXPECT_EQ(shallow->ground.chunk_count(), 1);
}

// The comparisons are exact, not within a tolerance: both chunks evaluate the field at the same
// world coordinates, so any difference would open a crack or a lighting seam.
TEST(GroundView, NeighbouringChunksShareTheirEdgeVertices) {
  auto b = build(test_island::make_island(65, 64));
  const auto& a = chunk_mesh(b->ground, "Chunk_1_1").data();
  const auto& right = chunk_mesh(b->ground, "Chunk_2_1").data();
  const auto& below = chunk_mesh(b->ground, "Chunk_1_2").data();
  for (int k = 0; k < 17; ++k) {
    // Column 16 of one chunk meets column 0 of the next in x; below, row 16 meets row 0 in z.
    EXPECT_EQ(a.positions[k * 17 + 16], right.positions[k * 17]) << k;
    EXPECT_EQ(a.normals[k * 17 + 16], right.normals[k * 17]) << k;
    EXPECT_EQ(a.positions[16 * 17 + k], below.positions[k]) << k;
  }
}

TEST(GroundView, CellsSplitAlongOneDiagonalAndFaceUp) {
  auto b = build(test_island::make_island(33, 32));
  const auto& d = chunk_mesh(b->ground, "Chunk_0_0").data();
  // Cell (0, 0): a = 0, b = 1, c = 17, d = 18; triangles a-c-b and b-c-d share the b-c diagonal.
  ASSERT_GE(d.indices.size(), 6u);
  EXPECT_EQ(std::vector<uint32_t>(d.indices.begin(), d.indices.begin() + 6),
            (std::vector<uint32_t>{0, 17, 1, 1, 17, 18}));
  EXPECT_EQ(d.indices.size(), 16u * 16 * 6);
  for (std::size_t t = 0; t < d.indices.size(); t += 3) {
    glm::vec3 p0 = d.positions[d.indices[t]], p1 = d.positions[d.indices[t + 1]],
              p2 = d.positions[d.indices[t + 2]];
    // The cross product of two edges points up for a counter-clockwise triangle seen from above. A
    // strict greater-than also catches triangles without area.
    ASSERT_GT(glm::cross(p1 - p0, p2 - p0).y, 0.0f) << "triangle " << t / 3;
  }
  // Normals are central differences one metre wide.
  const Qtrn& f = *b->ground.field();
  // Row 5, column 7 is an inner vertex, at x = -9, z = -11 in this field of 32 m.
  glm::vec3 p = d.positions[5 * 17 + 7];
  float gx = (f.height_at(p.x + 1, p.z) - f.height_at(p.x - 1, p.z)) / 2;
  float gz = (f.height_at(p.x, p.z + 1) - f.height_at(p.x, p.z - 1)) / 2;
  glm::vec3 expected = glm::normalize(glm::vec3(-gx, 1, -gz));
  EXPECT_NEAR(glm::length(d.normals[5 * 17 + 7] - expected), 0.0f, 1e-6f);
}

TEST(GroundView, BuildSetsTheFieldParametersAndBakesTheWetness) {
  auto b = build(test_island::make_island(65, 64));
  const auto& m = *b->ground.material();
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_size"), 64.0f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_wet_n"), 65.0f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_imp_on"), 1.0f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_imp_r"), 6.0f);
  ASSERT_NE(m.param_as<std::shared_ptr<qv::render::Texture>>("u_wet"), nullptr);
  EXPECT_EQ(*m.param_as<std::shared_ptr<qv::render::Texture>>("u_imp"), b->ground.imprint_texture());

  const Qtrn& f = *b->ground.field();
  auto wet = GroundView::bake_wetness(f);
  ASSERT_EQ(wet.width(), 65);
  ASSERT_EQ(wet.format(), qv::render::TexelFormat::L8);
  // Counts bright texels as well, because the comparison alone would pass on a field that is dry
  // everywhere.
  int wet_texels = 0;
  for (int j = 0; j < 65; j += 4) {
    for (int i = 0; i < 65; i += 4) {
      float w = f.wet_weight(i * f.cell() - f.half(), j * f.cell() - f.half());
      EXPECT_EQ(wet.byte_at(i, j), std::lround(w * 255)) << i << "," << j;
      wet_texels += wet.byte_at(i, j) > 128;
    }
  }
  EXPECT_GT(wet_texels, 0) << "the island has a wet band";

  const auto& imp = b->ground.imprint_image();
  ASSERT_EQ(imp.width(), 512);
  ASSERT_EQ(imp.format(), qv::render::TexelFormat::Rg8);
  EXPECT_EQ(imp.byte_at(0, 0, 0), 128);
  // Green starts at 0, and no stamp has been made.
  EXPECT_EQ(imp.byte_at(511, 300, 1), 0);
  EXPECT_EQ(GroundView::imprint_depth(128), 0.0f) << "untouched sand is exactly flat";

  // Compares pointers: neither ground has textures, so both run the base shader, and separate
  // loads must yield the same object.
  auto other = build(QtrnFile::flat(5, 16, 1));
  EXPECT_EQ(other->ground.material()->shader(), m.shader()) << "grounds share one compiled shader";
}

TEST(GroundView, RefusesAFieldTooBigForTheWetnessTexture) {
  QtrnFile big = QtrnFile::flat(3, 100, 0);
  // One sample over the limit of 4096. The arrays are resized to match, so that parsing succeeds
  // and the refusal comes from GroundView::build() itself.
  big.n = 4097;
  std::size_t count = 4097u * 4097u;
  big.heights.assign(count, 0);
  big.paint.assign(count, 0);
  big.strength.assign(count, 0);
  auto field = field_of(big);
  ASSERT_NE(field, nullptr);
  qv::Node parent("World");
  GroundView ground;
  auto r = ground.build(parent, field);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("4097"), std::string::npos) << r.error().message;
  // Shows that the size check comes before the "Ground" node is added.
  EXPECT_EQ(parent.child_count(), 0);
}

TEST(GroundView, MaterialsFillTheirDefaults) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  // The reference stays good throughout, since set_materials() changes this material in place and
  // does not replace it.
  const auto& m = *b->ground.material();
  b->ground.set_materials({}, {});
  EXPECT_EQ(*m.param_as<glm::vec3>("u_tint_s"), glm::vec3(1));
  EXPECT_EQ(*m.param_as<glm::vec3>("u_tint_w"), glm::vec3(0.6f));
  EXPECT_EQ(*m.param_as<glm::vec3>("u_flat_s"), glm::vec3(0.78f, 0.64f, 0.38f));
  EXPECT_EQ(*m.param_as<glm::vec3>("u_flat_w"), glm::vec3(0.45f, 0.35f, 0.22f));
  EXPECT_EQ(*m.param_as<float>("u_tile_w"), 3.0f);
  EXPECT_EQ(*m.param_as<bool>("u_has_tex"), false);
  // Texture parameters are set only once sand has an albedo, so they do not exist yet.
  EXPECT_FALSE(m.has_param("u_alb_s"));

  // Each call makes a new texture, so textures with equal content still differ by pointer, which
  // is what the same-texture test compares.
  auto tex = [] {
    return qv::render::Texture::create(qv::render::TextureImage(2, 2, qv::render::TexelFormat::Rgba8));
  };
  GroundMaterial sand{
      .tile = 2.0f, .albedo = tex(), .normal = tex(), .rough = tex(), .rough_sel = glm::vec3(0, 1, 0)};
  // Wet gives only a tint, so it must take its tile, textures and roughness channel from the sand.
  b->ground.set_materials(sand, {.tint = glm::vec3(0.5f)});
  EXPECT_EQ(*m.param_as<float>("u_tile_w"), 2.0f) << "wet sand repeats like sand unless told";
  EXPECT_EQ(*m.param_as<bool>("u_has_tex"), true);
  EXPECT_EQ(*m.param_as<bool>("u_same_tex"), true);
  EXPECT_EQ(*m.param_as<glm::vec3>("u_rou_sel_w"), glm::vec3(0, 1, 0));
  EXPECT_EQ(*m.param_as<std::shared_ptr<qv::render::Texture>>("u_alb_s"), sand.albedo);
  EXPECT_FALSE(m.has_param("u_alb_w"));

  GroundMaterial wet{.albedo = tex(), .normal = tex(), .rough = tex()};
  // Wet now has an albedo of its own, which switches to separate wet textures and sets their
  // parameters.
  b->ground.set_materials(sand, wet);
  EXPECT_EQ(*m.param_as<bool>("u_same_tex"), false);
  EXPECT_EQ(*m.param_as<std::shared_ptr<qv::render::Texture>>("u_nor_w"), wet.normal);

  b->ground.set_fog({0.1f, 0.2f, 0.3f}, 0.0065f);
  EXPECT_EQ(*m.param_as<glm::vec3>("u_fog_col"), glm::vec3(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(*m.param_as<float>("u_fog_den"), 0.0065f);
}

// The texel a world position falls in.
std::pair<int, int> texel(float x, float z) {
  // Adding 512 before the second % keeps negative positions in range: texel -1 becomes 511.
  auto wrap = [](int v) { return ((v % 512) + 512) % 512; };
  return {wrap(static_cast<int>(std::floor(x / 0.025f))), wrap(static_cast<int>(std::floor(z / 0.025f)))};
}

// One step of the byte is 1/127, about 0.008, so callers comparing with a computed depth allow
// 0.01.
float depth_at(const GroundView& g, float x, float z) {
  auto [i, j] = texel(x, z);
  return GroundView::imprint_depth(g.imprint_image().byte_at(i, j, 0));
}

int time_at(const GroundView& g, float x, float z) {
  auto [i, j] = texel(x, z);
  return g.imprint_image().byte_at(i, j, 1);
}

TEST(GroundView, FootprintPressesAPrintWithARaisedRim) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  GroundView& g = b->ground;
  // Facing +z; texel centres sit on odd multiples of 0.0125.
  const float x = 0.0125f, z = 0.0125f;
  g.stamp_foot(x, z, 0.0f, 1.0f, 10.0);
  EXPECT_TRUE(g.is_imprint_dirty());
  EXPECT_NEAR(depth_at(g, x, z), 1.0f, 0.01f) << "the middle of the print";
  // Straight ahead e is (0.1 / 0.145) squared, about 0.476, and the depth 1 - e * e is about 0.77;
  // hence the fourth power.
  EXPECT_NEAR(depth_at(g, x, z + 0.1f), 1.0f - std::pow(0.1f / 0.145f, 4.0f), 0.01f);
  // Here e is about 1.46, between 1 and 1.7, which gives a rim of roughly -0.1.
  EXPECT_LT(depth_at(g, x, z + 0.175f), 0.0f) << "the rim ahead of the toes";
  EXPECT_EQ(depth_at(g, x, z + 0.25f), 0.0f) << "e above 1.7: untouched";
  EXPECT_EQ(time_at(g, x, z + 0.25f), 0);
  EXPECT_EQ(time_at(g, x, z), 10);
  // The heel is narrower than the middle: the same distance to the side is shallower behind.
  EXPECT_GT(depth_at(g, x + 0.025f, z + 0.1f), depth_at(g, x + 0.025f, z - 0.1f) + 0.1f);
  EXPECT_GT(depth_at(g, x + 0.025f, z - 0.1f), 0.0f);
}

TEST(GroundView, DeeperPrintsWinAndRimsNeverFillThem) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  GroundView& g = b->ground;
  g.stamp_foot(1.0125f, 1.0125f, 0.0f, 0.75f, 5.0);
  float shallow = depth_at(g, 1.0125f, 1.0125f);
  g.stamp_foot(1.0125f, 1.0125f, 0.0f, 1.0f, 6.0);
  EXPECT_GT(depth_at(g, 1.0125f, 1.0125f), shallow);
  // The last stamp is shallower than what is there, so only the time may change.
  g.stamp_foot(1.0125f, 1.0125f, 0.0f, 0.5f, 7.0);
  EXPECT_NEAR(depth_at(g, 1.0125f, 1.0125f), 1.0f, 0.01f) << "a shallower stamp leaves the deeper print";
  EXPECT_EQ(time_at(g, 1.0125f, 1.0125f), 7) << "every visited texel takes the new time";
  // A neighbouring step whose rim crosses the print's middle.
  float before = depth_at(g, 1.0125f, 1.1125f);
  ASSERT_GT(before, 0.0f);
  g.stamp_foot(1.0125f, 1.2875f, 0.0f, 1.0f, 8.0);
  EXPECT_EQ(depth_at(g, 1.0125f, 1.1125f), before);
}

TEST(GroundView, ImprintsRepeatEvery12Point8Metres) {
  auto a = build(QtrnFile::flat(5, 16, 1));
  auto b = build(QtrnFile::flat(5, 16, 1));
  a->ground.stamp_foot(0.3f, -0.2f, 0.7f, 0.9f, 1.0);
  // The shifts are one repeat in x and two in z, 512 * 0.025 m each, with z going negative to
  // exercise the wrapping.
  b->ground.stamp_foot(0.3f + 12.8f, -0.2f - 25.6f, 0.7f, 0.9f, 1.0);
  auto ba = a->ground.imprint_image().bytes();
  auto bb = b->ground.imprint_image().bytes();
  int different = 0;
  for (std::size_t k = 0; k < ba.size(); ++k)
    different += std::abs(ba[k] - bb[k]) > 1;
  EXPECT_EQ(different, 0);
}

TEST(GroundView, StampTimeNeverWrapsPast255) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  // 255.9 would round to 256, which a byte stores as 0, so the time has to stop at 255. The second
  // stamp, at 259, starts again at 3.
  b->ground.stamp_foot(0.0125f, 0.0125f, 0.0f, 1.0f, 255.9);
  EXPECT_EQ(time_at(b->ground, 0.0125f, 0.0125f), 255);
  b->ground.stamp_foot(0.0125f, 0.0125f, 0.0f, 1.0f, 256.0 + 3.0);
  EXPECT_EQ(time_at(b->ground, 0.0125f, 0.0125f), 3);
}

TEST(GroundView, WideFootsRimIsReachedAcross) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  // Half width 0.3 m, half length 0.05 m: the rim beside the foot lies far beyond the length's reach.
  b->ground.stamp_foot(0.0125f, 0.0125f, 0.0f, 1.0f, 1.0, 0.1f, 0.6f);
  EXPECT_GT(depth_at(b->ground, 0.2125f, 0.0125f), 0.0f) << "inside, 0.2 m to the side";
  EXPECT_LT(depth_at(b->ground, 0.3625f, 0.0125f), 0.0f) << "the rim 0.35 m to the side";
}

TEST(GroundView, FlushUploadsOnlyWhatChangedAndSetsTheClock) {
  auto b = build(QtrnFile::flat(5, 16, 1));
  GroundView& g = b->ground;
  g.stamp_foot(0.0125f, 0.0125f, 0.0f, 1.0f, 1.0);
  g.stamp_foot(0.5f, 0.5f, 0.0f, 1.0f, 1.2);
  EXPECT_TRUE(g.is_imprint_dirty());
  // Two stamps share one dirty flag, which a single flush clears. The clock reads 300.5 - 256 =
  // 44.5.
  g.flush_imprints({3.0f, -4.0f}, 300.5);
  EXPECT_FALSE(g.is_imprint_dirty());
  EXPECT_EQ(*g.material()->param_as<glm::vec2>("u_imp_center"), glm::vec2(3.0f, -4.0f));
  EXPECT_FLOAT_EQ(*g.material()->param_as<float>("u_imp_now"), 44.5f);
}

}  // namespace
}  // namespace qavrin

namespace qavrin {
namespace {

TEST(GroundView, OnlyChunksWithinTheFootprintsReachRunTheFootprintCodeWithTheSameParameters) {
  auto b = build(QtrnFile::flat(65, 64, 1.0f));  // 4 x 4 chunks from -32 to 32
  auto tex = [] {
    return qv::render::Texture::create(qv::render::TextureImage(2, 2, qv::render::TexelFormat::Rgba8));
  };
  GroundMaterial sand{.albedo = tex(), .normal = tex(), .rough = tex()};
  GroundMaterial wet{.albedo = tex(), .normal = tex(), .rough = tex()};
  b->ground.set_materials(sand, wet);
  b->ground.set_fog({0.1f, 0.2f, 0.3f}, 0.01f);
  // 4 m from the corner where four chunks meet: the reach of 6 m takes those four and no other.
  b->ground.flush_imprints({-4.0f, 4.0f}, 10.0);
  const auto& main = b->ground.material();
  const auto& prints = b->ground.prints_material();
  EXPECT_EQ(b->ground.prints_chunk_count(), 4);
  auto chunk = [&](const char* name) {
    return dynamic_cast<qv::scene3d::MeshInstance3D*>(b->ground.root()->find_child(name))->material();
  };
  EXPECT_EQ(chunk("Chunk_1_2"), prints);
  EXPECT_EQ(chunk("Chunk_2_2"), prints);
  EXPECT_EQ(chunk("Chunk_0_0"), main);
  EXPECT_EQ(chunk("Chunk_3_3"), main);
  // Runs through the names the main material holds, so a parameter added later is covered without
  // changing this test.
  for (const std::string& name : main->param_names())
    EXPECT_TRUE(*prints->param(name) == *main->param(name)) << name;
  // The footprint define comes last, after whatever defines the textures called for.
  EXPECT_EQ(prints->shader()->defines(), main->shader()->defines() + "#define GROUND_PRINTS\n");
  EXPECT_NE(main->shader()->defines().find("GROUND_WET_TEX"), std::string::npos);

  // What is set on the ground's material later follows at the next flush; with footprints off, no chunk
  // runs their code.
  main->set_param("u_dbg", 3);
  main->set_param("u_imp_on", 0.0f);
  // The copy is brought up to date before the chunks are chosen, so u_dbg arrives even though no
  // chunk draws with it now, and the four chunks return to the plain material.
  b->ground.flush_imprints({-4.0f, 4.0f}, 11.0);
  EXPECT_EQ(*prints->param_as<int>("u_dbg"), 3);
  EXPECT_EQ(b->ground.prints_chunk_count(), 0);
  EXPECT_EQ(chunk("Chunk_1_2"), main);
}

}  // namespace
}  // namespace qavrin
