/*
 * Builds a real sea over small made-up fields and reads back the mesh, the node and the material's
 * parameters. Nothing is drawn: the checks stop at the values handed to the shader. Most tests go
 * through build(), which returns the parent, the waves and the view together, then call a setter
 * or update() and read the same material again. The last test needs no view and bakes a height
 * texture directly.
 */
#include "kit/sea_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/srgb.h"
#include "kit/test_island.h"

namespace qavrin {
namespace {

using test_island::QtrnFile;

// Members are destroyed in reverse order, so the view goes before the parent that owns its node.
// The waves are kept here so that a test can change them and hand them over again.
struct Built {
  qv::Node parent{"World"};
  Waves waves;
  SeaView sea;
};

// Uses EXPECT because the fatal ASSERT forms cannot be used in a function that returns a value.
std::unique_ptr<Built> build(float size_m, int cells = SeaView::DEFAULT_CELLS,
                             const qv::Json& look = qv::Json::object(), float sea_level = 0.0f) {
  auto b = std::make_unique<Built>();
  auto field = Qtrn::from_bytes(QtrnFile::flat(5, size_m, sea_level - 2.0f, sea_level).bytes());
  EXPECT_TRUE(field.has_value());
  auto r = b->sea.build(b->parent, *field, b->waves, look, cells);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return b;
}

// The span is three field sizes: 80 m gives 240, while 128 m would give 384 and is capped at 300.
TEST(SeaView, GridSpanAndCellsFollowTheField) {
  struct Case {
    float size_m;
    int cells;
    float span;
    int segments;
  } cases[] = {
      {128, 84, 300, 84},                       // the span's cap
      {80, 84, 240, 84},    {80, 40, 240, 60},  // never fewer than 60 segments
      {80, 5000, 240, 512},                     // nor more than 512
      {10, 84, 30, 84},
  };
  for (const Case& c : cases) {
    auto b = build(c.size_m, c.cells);
    EXPECT_FLOAT_EQ(b->sea.span(), c.span) << c.size_m;
    EXPECT_EQ(b->sea.segments(), c.segments) << c.size_m;
    EXPECT_FLOAT_EQ(b->sea.cell_w(), 0.5f * c.span / c.segments) << c.size_m;
    EXPECT_EQ(b->sea.tri_count(), 2 * c.segments * c.segments);
    EXPECT_EQ(b->sea.node()->mesh()->triangle_count(), b->sea.tri_count());
  }
  // 0.5 * 240 / 84 is 1.4286, and 2 * 84 * 84 is 14112.
  EXPECT_NEAR(build(80)->sea.cell_w(), 1.43f, 0.01f);
  EXPECT_EQ(build(128)->sea.tri_count(), 14112);
}

TEST(SeaView, CellsWidenFourfoldTowardTheRim) {
  auto b = build(80);
  // The first seg + 1 positions are the row at the far negative z, so p[0] to p[seg] run along x,
  // with p[seg / 2] in the middle at x 0.
  const auto& p = b->sea.node()->mesh()->data().positions;
  int seg = b->sea.segments();
  float w = b->sea.cell_w();
  EXPECT_NEAR(p[seg / 2 + 1].x - p[seg / 2].x, w, 0.01f * w) << "the middle";
  // The tolerance is wider here because the last cell spans a range of slopes: it measures about
  // 5.61 m against 4 * 1.4286 = 5.71 m.
  EXPECT_NEAR(p[seg].x - p[seg - 1].x, 4 * w, 0.1f * w) << "the rim";
  EXPECT_FLOAT_EQ(p[seg].x, 120.0f);
  EXPECT_FLOAT_EQ(p[0].z, -120.0f);
  for (const auto& v : p)
    ASSERT_EQ(v.y, 0.0f);
  auto* node = b->sea.node();
  EXPECT_EQ(node->name(), "Sea");
  EXPECT_EQ(node->parent(), &b->parent);
  EXPECT_EQ(node->cast_shadows(), qv::scene3d::CastShadows::Off);
}

// A sea level far from 0 shows that the box is built around the level: 250 gives 247 to 253.
// Sideways it is the half span of 120 plus the margin of 10.
TEST(SeaView, CullingBoxStandsOnTheSeaLevel) {
  auto b = build(80, 84, qv::Json::object(), 250.0f);
  const auto& box = b->sea.node()->mesh()->aabb();
  EXPECT_FLOAT_EQ(box.min.y, 247.0f);
  EXPECT_FLOAT_EQ(box.max.y, 253.0f);
  EXPECT_FLOAT_EQ(box.min.x, -130.0f);
  EXPECT_FLOAT_EQ(box.size().z, 260.0f);
  EXPECT_FLOAT_EQ(*b->sea.material()->param_as<float>("u_sea"), 250.0f);
}

TEST(SeaView, FollowsTheCameraInWholeCentralCells) {
  auto b = build(56);  // 168 m span, 84 segments: central cells of exactly 1 m
  ASSERT_FLOAT_EQ(b->sea.cell_w(), 1.0f);
  // The negative row guards against truncation, which would turn -2.7 into -2 instead of -3.
  struct Case {
    float camera_x;
    float node_x;
  } cases[] = {{2.7f, 3.0f}, {2.4f, 2.0f}, {-2.7f, -3.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    // The camera's height of 30 must not reach the node, and 605.5 s lies past the 600 s loop, so
    // the shader's time reads 5.5.
    b->sea.update(605.5, {c.camera_x, 30.0f, 10.2f});
    EXPECT_FLOAT_EQ(b->sea.node()->position().x, c.node_x) << c.camera_x;
    EXPECT_FLOAT_EQ(b->sea.node()->position().y, 0.0f);
    EXPECT_FLOAT_EQ(b->sea.node()->position().z, 10.0f);
  }
  EXPECT_FLOAT_EQ(*b->sea.material()->param_as<float>("u_time"), 5.5f);
}

TEST(SeaView, EmptyLookGivesEveryDefault) {
  auto b = build(80);
  const auto& m = *b->sea.material();
  EXPECT_EQ(*m.param_as<glm::vec3>("u_turq"), qv::render::linear_rgb_from_hex(0x19c3c4));
  EXPECT_EQ(*m.param_as<glm::vec3>("u_sky"), qv::render::linear_rgb_from_hex(0x9fd2f5));
  EXPECT_EQ(*m.param_as<glm::vec3>("u_shallow"), qv::render::linear_rgb_from_hex(0xa6e6d6));
  EXPECT_EQ(*m.param_as<glm::vec2>("u_d_turq"), glm::vec2(0.05f, 1.4f));
  EXPECT_EQ(*m.param_as<glm::vec2>("u_d_deep"), glm::vec2(4.5f, 14.0f));
  for (const char* key : {"u_foam", "u_rip", "u_caus", "u_swash_k"})
    EXPECT_FLOAT_EQ(*m.param_as<float>(key), 1.0f) << key;
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_swash_m"), 0.1f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_swash_w"), 1.05f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_span_h"), 120.0f);
  // The sample count and size come from the field, not the look, and are handed over as floats.
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_n"), 5.0f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_size"), 80.0f);
}

// A 20 s period fits 30 times into 600 s and a 6 s one 100 times, so neither is changed by the
// rounding to whole cycles.
TEST(SeaView, LookOverridesAndTheSwashLoopsWithTheSea) {
  qv::Json look = {{"colors", {{"deep", 0x102030}}},
                   {"depth", {{"blue", {2.0, 6.0}}}},
                   {"ripple", 0.5},
                   {"swash_period_s", 20.0},
                   {"swash_m", 0.25}};
  auto b = build(80, 84, look);
  const auto& m = *b->sea.material();
  EXPECT_EQ(*m.param_as<glm::vec3>("u_deep"), qv::render::linear_rgb_from_hex(0x102030));
  EXPECT_EQ(*m.param_as<glm::vec2>("u_d_blue"), glm::vec2(2.0f, 6.0f));
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_rip"), 0.5f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_swash_m"), 0.25f);
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_swash_w"), static_cast<float>(Waves::TWO_PI * 30 / 600));
  // The reference m stays good because set_look() writes into the same material.
  b->sea.set_look({{"swash_period_s", 6.0}});
  EXPECT_FLOAT_EQ(*m.param_as<float>("u_swash_w"), static_cast<float>(Waves::TWO_PI * 100 / 600));
}

TEST(SeaView, WavesFogSunAndEdgeFadeReachTheShader) {
  auto b = build(80);
  const auto& m = *b->sea.material();
  // A null here means the parameter is missing or has another type; ASSERT stops before the lines
  // below dereference it.
  ASSERT_NE(m.param_as<std::vector<glm::vec4>>("w_a"), nullptr);
  EXPECT_EQ(m.param_as<std::vector<glm::vec4>>("w_a")->size(), 6u);
  EXPECT_EQ((*m.param_as<std::vector<glm::vec4>>("w_b"))[1], b->waves.uniform_b()[1]);
  EXPECT_EQ(*m.param_as<int>("w_n"), 4);
  b->waves.set_waves(qv::Json::array({{{"dx", 0}, {"dz", 1}, {"lambda", 5}, {"a", 0.01}, {"q", 1}}}));
  // The view copies the arrays, so changing the waves alone does not reach the shader; they must
  // be handed over again.
  b->sea.set_waves(b->waves);
  EXPECT_EQ(*m.param_as<int>("w_n"), 1);
  // The second slot has to be cleared, with nothing left of the wave that was there before.
  EXPECT_EQ((*m.param_as<std::vector<glm::vec4>>("w_a"))[1], glm::vec4(0.0f));
  // The vector (0, 3, 4) has length 5, which gives 0.6 and 0.8.
  b->sea.set_sun({0.0f, 3.0f, 4.0f});
  EXPECT_EQ(*m.param_as<glm::vec3>("u_sun"), glm::vec3(0.0f, 0.6f, 0.8f));
  b->sea.set_edge_fade(EdgeFade::Off);
  EXPECT_EQ(*m.param_as<float>("u_edge_fade"), 0.0f);
  b->sea.set_fog({0.5f, 0.6f, 0.7f}, 0.01f);
  EXPECT_EQ(*m.param_as<float>("u_fog_den"), 0.01f);
}

// Below 16 m a half float is off by at most 1/256 m, about 0.004, which fits the tolerance of
// 0.005. The strides of 3 and 5 sample 11 rows and 7 columns.
TEST(SeaView, HeightTextureHoldsTheFieldAsHalfFloats) {
  QtrnFile island = test_island::make_island(33, 32);
  auto field = *Qtrn::from_bytes(island.bytes());
  auto image = SeaView::bake_heights(*field);
  ASSERT_EQ(image.width(), 33);
  ASSERT_EQ(image.format(), qv::render::TexelFormat::R16f);
  for (int j = 0; j < 33; j += 3)
    for (int i = 0; i < 33; i += 5)
      EXPECT_NEAR(image.float_at(i, j), field->hf()[j * 33 + i], 0.005f) << i << "," << j;
}

}  // namespace
}  // namespace qavrin
