#include "kit/doll/doll_skin.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>

namespace qavrin::doll {
namespace {

using qv::Json;

TEST(DollSkin, SkinHexDecidesEveryKindOfValue) {
  struct Case {
    const char* description;
    Json value;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"first tone", 0, 0xFFF0E6},
      {"last tone", 9, 0x5A3A24},
      {"a fraction truncates", 4.7, 0xE5AC82},
      {"just under ten is the last tone", 9.99, 0x5A3A24},
      {"ten is a colour", 10, 10},
      {"a colour comes back as it is", 0x123456, 0x123456},
      {"the largest colour", 0xFFFFFF, 0xFFFFFF},
      {"above 24 bits keeps the low ones", 0x1ABCDEF, 0xABCDEF},
      {"negative", -1, 0xF7CFAE},
      {"negative fraction", -0.5, 0xF7CFAE},
      {"too large to be whole", 1e300, 0xF7CFAE},
      {"absent", Json(), 0xF7CFAE},
      {"text", "3", 0xF7CFAE},
      {"bool", true, 0xF7CFAE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DollSkin::skin_hex(c.value), c.expected) << c.description;
}

TEST(DollSkin, ToneMatchesTheWorkedExampleAndStaysFinite) {
  auto t = DollSkin::tone("ng9ze", 0xF7CFAE);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->ratio.r, 1.1493f, 2e-3f);
  EXPECT_NEAR(t->ratio.g, 1.1496f, 2e-3f);
  EXPECT_NEAR(t->ratio.b, 0.9917f, 2e-3f);
  EXPECT_NEAR(t->base.r, 0.8662f, 2e-3f);
  EXPECT_NEAR(t->base.g, 0.5811f, 2e-3f);
  EXPECT_NEAR(t->base.b, 0.3942f, 2e-3f);

  auto white = DollSkin::tone("ng9ze", 0xFFFFFF);
  ASSERT_TRUE(white);
  EXPECT_NEAR(white->base.r, white->base.g, 1e-5f);
  EXPECT_NEAR(white->base.g, white->base.b, 1e-5f);

  for (std::uint32_t rgb : {0x000000u, 0x000001u, 0x0000FFu, 0xFF0000u, 0xFFFFFFFFu}) {
    auto tone = DollSkin::tone("ng9ze", rgb);
    ASSERT_TRUE(tone);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(tone->ratio[c]) && std::isfinite(tone->base[c])) << std::hex << rgb;
    }
  }
  EXPECT_FALSE(DollSkin::tone("nb9z", 0xF7CFAE));
  EXPECT_TRUE(DollSkin::supported("ng9ze"));
  EXPECT_FALSE(DollSkin::supported("nb9z"));
}

TEST(DollSkin, CustomAttrScalesToTheRigAndMasksHeadAndLimbs) {
  // A column 2 units tall: feet, waist, a point just under the neck ramp, and the head.
  std::vector<glm::vec3> pos = {{0, 0, 0}, {0.5f, 1, 0}, {0, 1.55f, 0.25f}, {0, 2, 0}};
  std::vector<std::string> names = {"Hips", "LeftForeArm", "RightLeg", "RightLegTwist", "LeftUpLegRoll"};
  // Two influences a vertex.
  std::vector<float> joints = {0, 1, 1, 0, 0, 3, 4, 2};
  std::vector<float> weights = {1, 0, 0.7f, 0.3f, 0.5f, 0.5f, 0.2f, 0.3f};
  auto out = DollSkin::custom_attr({pos, joints, weights}, names, 1.3f);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], glm::vec4(0.325f, 0.65f, 0.0f, 1.0f));  // 70 % on a limb joint
  EXPECT_FLOAT_EQ(out[0].w, 0.0f);
  EXPECT_FLOAT_EQ(out[2].w, 0.0f);  // "RightLegTwist" is not a limb joint; f = 0.775
  EXPECT_FLOAT_EQ(out[2].y, 1.0075f);
  EXPECT_FLOAT_EQ(out[3].w, 1.0f);  // the head

  struct Case {
    const char* description;
    std::vector<float> joints;
    std::vector<float> weights;
  };
  const Case ignored[] = {
      {"weights shorter than joints", {1, 1, 1, 1}, {1, 1}},
      {"not a whole multiple of the vertices", {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}},
      {"joint indexes out of range or not numbers", {9, -1, NAN, 1e30f}, {1, 1, 1, 1}},
  };
  for (const Case& c : ignored) {
    auto masks = DollSkin::custom_attr({pos, c.joints, c.weights}, names, 1.3f);
    ASSERT_EQ(masks.size(), 4u) << c.description;
    EXPECT_FLOAT_EQ(masks[1].w, 0.0f) << c.description;
    EXPECT_FLOAT_EQ(masks[3].w, 1.0f) << c.description;
  }

  std::vector<glm::vec3> flat = {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}};
  for (const glm::vec4& v : DollSkin::custom_attr({flat}, names, 1.3f)) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w));
  }
  EXPECT_TRUE(DollSkin::custom_attr({}, names, 1.3f).empty());
}

TEST(DollSkin, SmoothNormalsWeldsSeamsInsideTheBandOnly) {
  // Two triangles meeting at a crease along x = 0, split along the seam (separate copies of the seam's
  // vertices), over a height of 1.3 so mesh units are rig units.
  std::vector<glm::vec3> pos = {{0, 0.8f, 0}, {0, 1.08f, 0}, {-1, 0.9f, 1}, {0, 0.8f, 0},
                                {1, 0.9f, 1}, {0, 1.08f, 0}, {0, 0, 0},     {0, 1.3f, 0}};
  std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5};
  std::vector<glm::vec3> normals(pos.size(), glm::vec3(0, 0, 1));
  int changed = DollSkin::smooth_normals(pos, normals, idx, 1.3f, 0.8f, 1.08f);
  // The six seam and wing corners lie in the band; the lowest and highest points do not.
  EXPECT_EQ(changed, 6);
  EXPECT_EQ(normals[6], glm::vec3(0, 0, 1));
  EXPECT_EQ(normals[7], glm::vec3(0, 0, 1));
  // Both copies of a seam vertex turn the same way; at the band's very edge w is 0 and the normal stays.
  EXPECT_EQ(normals[0], glm::vec3(0, 0, 1));
  EXPECT_NEAR(glm::length(normals[2]), 1.0f, 1e-5f);
  EXPECT_NEAR(normals[2].x, -normals[4].x, 1e-5f);

  struct Case {
    const char* description;
    std::vector<std::uint32_t> indices;
    std::size_t normals;
    int expected;
  };
  const Case cases[] = {
      // The left wing's corner then belongs to no triangle: it has no sum to turn to.
      {"an index past the vertices is skipped", {0, 1, 99, 3, 4, 5}, pos.size(), 5},
      {"a remainder past whole triangles is ignored", {3, 4, 5, 0}, pos.size(), 5},
      {"normals not one per vertex", {0, 1, 2}, 3, 0},
  };
  for (const Case& c : cases) {
    std::vector<glm::vec3> n(c.normals, glm::vec3(0, 0, 1));
    EXPECT_EQ(DollSkin::smooth_normals(pos, n, c.indices, 1.3f, 0.8f, 1.08f), c.expected) << c.description;
    for (const glm::vec3& v : n)
      EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.description;
  }
  // A flat patch facing +z, split in two along a seam, counter-clockwise seen from the front: its normals
  // keep facing out, whatever they were.
  std::vector<glm::vec3> patch = {{0, 0.85f, 0}, {1, 0.85f, 0}, {0, 1.05f, 0}, {1, 0.85f, 0},
                                  {1, 1.05f, 0}, {0, 1.05f, 0}, {0, 0, 0},     {0, 1.3f, 0}};
  std::vector<glm::vec3> tilted(patch.size(), glm::normalize(glm::vec3(1, 0, 1)));
  ASSERT_EQ(DollSkin::smooth_normals(patch, tilted, std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}, 1.3f, 0.8f,
                                     1.08f),
            6);
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(tilted[i].z, 1.0f, 1e-3f) << i;
  // Without indices the vertices are read three by three.
  std::vector<glm::vec3> n(pos.size(), glm::vec3(0, 0, 1));
  EXPECT_EQ(DollSkin::smooth_normals(pos, n, {}, 1.3f, 0.8f, 1.08f), 6);

  // A seam vertex in the band's middle whose two triangles reach far outside it: both copies turn to the sum
  // of both faces, the corners outside stay.
  std::vector<glm::vec3> tall = {{0, 0.95f, 0}, {-1, 0, 1},   {-1, 1.3f, 0},
                                 {0, 0.95f, 0}, {1, 1.3f, 0}, {1, 0, 1}};
  std::vector<glm::vec3> tn(tall.size(), glm::vec3(0, 0, 1));
  EXPECT_EQ(
      DollSkin::smooth_normals(tall, tn, std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}, 1.3f, 0.8f, 1.08f), 2);
  const glm::vec3 want = glm::normalize(glm::cross(tall[1] - tall[0], tall[2] - tall[0]) +
                                        glm::cross(tall[4] - tall[3], tall[5] - tall[3]));
  for (int i : {0, 3})
    EXPECT_NEAR(glm::length(tn[i] - want), 0.0f, 1e-5f) << i;
  for (int i : {1, 2, 4, 5})
    EXPECT_EQ(tn[i], glm::vec3(0, 0, 1)) << i;
}

TEST(DollSkin, FaderStartsFromWhatIsMostlyOnScreen) {
  Fader f;
  f.set_to(3);
  f.set_to(4);  // no update between: starts from the first call's target
  EXPECT_EQ(f.a, 3);
  EXPECT_EQ(f.b, 4);
  f.update(0.02f);  // a quarter done: a new target keeps the old start
  f.set_to(5, 0.1f);
  EXPECT_EQ(f.a, 3);
  EXPECT_FLOAT_EQ(f.dur, 0.1f);
  f.update(0.06f);  // more than half: the new one starts from the target
  f.set_to(1, 0.0f);
  EXPECT_EQ(f.a, 5);
  EXPECT_FLOAT_EQ(f.dur, 0.001f);
  f.set_to(1, 5.0f);  // the same target changes nothing
  EXPECT_FLOAT_EQ(f.dur, 0.001f);
  f.update(1.0f);
  EXPECT_EQ(f.a, 1);
  EXPECT_FLOAT_EQ(f.t, 0.0f);
}

struct FaceProbe {
  std::shared_ptr<qv::render::ShaderMaterial> mat =
      std::make_shared<qv::render::ShaderMaterial>(qv::render::Shader::from_source("probe", ""));
  glm::vec3 a() const { return *mat->param_as<glm::vec3>("ex_a"); }
  glm::vec3 b() const { return *mat->param_as<glm::vec3>("ex_b"); }
};

TEST(DollSkin, FaceExpressionsVisemesAndTimedReturn) {
  FaceProbe p;
  Face face({p.mat}, true);
  face.auto_blink = false;
  face.set_expression("grumpy");
  EXPECT_EQ(face.expression(), "neutral");
  face.set_expression("happy", 2.0f);
  face.update(0.5f);
  EXPECT_EQ(p.a(), glm::vec3(EYE_HAPPY, EYE_HAPPY, MOUTH_SMILE));
  EXPECT_FLOAT_EQ(*p.mat->param_as<float>("ex_on"), 1.0f);
  face.set_viseme("U");
  EXPECT_EQ(face.mouth().b, MOUTH_O);
  EXPECT_FLOAT_EQ(face.mouth().dur, 0.045f);
  face.set_viseme("Q");
  EXPECT_EQ(face.mouth().b, MOUTH_SMILE);
  EXPECT_FLOAT_EQ(face.mouth().dur, 0.09f);
  for (int i = 0; i < 15; ++i)
    face.update(0.1f);
  EXPECT_EQ(face.expression(), "neutral");
  face.update(0.2f);
  EXPECT_EQ(p.b(), glm::vec3(-1, -1, -1));
  EXPECT_FLOAT_EQ(*p.mat->param_as<float>("ex_on"), 0.0f);
}

TEST(DollSkin, FaceBlinksThroughItsPhasesAndOnlyWhenTheEyesAreFree) {
  FaceProbe p;
  Face face({p.mat}, true);
  face.auto_blink = false;
  face.blink();
  std::vector<int> left;
  for (int i = 0; i < 20; ++i) {  // 0.01 s frames
    face.update(0.01f);
    left.push_back(face.left().b);
  }
  // 4 frames half, 8 closed (0.075 s ends on the first frame at or after it), 4 half, then open.
  std::vector<int> expected(20, -1);
  for (int i = 0; i < 3; ++i)
    expected[i] = EYE_HALF;
  for (int i = 3; i < 11; ++i)
    expected[i] = EYE_CLOSED;
  for (int i = 11; i < 15; ++i)
    expected[i] = EYE_HALF;
  EXPECT_EQ(left, expected);

  struct Case {
    const char* expression;
    bool auto_on;
    bool blink_on;
    bool blinks;
  };
  const Case cases[] = {
      {"neutral", true, true, true}, {"neutral", false, true, false}, {"neutral", true, false, false},
      {"sleep", true, true, false},  {"happy", true, true, false},    {"shy", true, true, false},
  };
  for (const Case& c : cases) {
    Face f({p.mat}, true, 7);
    f.auto_blink = c.auto_on;
    f.set_expression(c.expression);
    bool blinked = false;
    float before = f.blink_countdown();
    for (int i = 0; i < 500; ++i) {
      f.update(0.02f, c.blink_on);
      blinked = blinked || f.blink_phase() != 0;
    }
    EXPECT_EQ(blinked, c.blinks) << c.expression << " " << c.auto_on << c.blink_on;
    // Under an expression with its own eyes the countdown keeps being redrawn; held, it stands still.
    if (c.auto_on && c.blink_on) {
      EXPECT_NE(f.blink_countdown(), before) << c.expression;
    } else {
      EXPECT_FLOAT_EQ(f.blink_countdown(), before) << c.expression;
    }
  }

  Face winker({p.mat}, true, 7);
  winker.wink("X", 10.0f);
  bool blinked = false;
  for (int i = 0; i < 400; ++i) {
    winker.update(0.02f);
    blinked = blinked || winker.blink_phase() != 0;
  }
  EXPECT_FALSE(blinked);
  EXPECT_EQ(winker.left().b, -1);
  winker.wink("R", 1.0f);
  winker.update(0.1f);
  EXPECT_EQ(winker.right().b, EYE_CLOSED);
  EXPECT_EQ(winker.left().b, -1);
}

TEST(DollSkin, FaceWithoutAtlasNeverWrites) {
  FaceProbe p;
  Face face({p.mat}, false);
  face.set_expression("happy");
  face.blink();
  for (int i = 0; i < 10; ++i)
    face.update(0.1f);
  for (const char* name : {"ex_a", "ex_b", "ex_t", "ex_on"})
    EXPECT_FALSE(p.mat->has_param(name)) << name;
  EXPECT_EQ(DollSkin::atlas_from_bytes({}), nullptr);
  const std::uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_EQ(DollSkin::atlas_from_bytes(junk), nullptr);
}

}  // namespace
}  // namespace qavrin::doll
