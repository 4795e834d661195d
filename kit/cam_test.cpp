#include "kit/cam.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

#include "kit/test_island.h"

namespace qavrin {
namespace {

using test_island::QtrnFile;

constexpr float PI = std::numbers::pi_v<float>;
constexpr double DT = 1.0 / 60;

std::shared_ptr<const Qtrn> field_of(const QtrnFile& file) {
  auto q = Qtrn::from_bytes(file.bytes());
  EXPECT_TRUE(q.has_value()) << (q ? "" : q.error().message);
  return q ? *q : nullptr;
}

// Flat ground at 0 with the sea far below, unless told otherwise.
std::shared_ptr<const Qtrn> ground(float sea = -10) {
  return field_of(QtrnFile::flat(65, 64, 0, sea));
}

// A ridge `height` m high across the field at z from z0 to z0 - 2.
std::shared_ptr<const Qtrn> ridge(float z0, float height) {
  return field_of(QtrnFile::shaped(
      65, -1, 20, [=](float, float z) { return (z <= z0 && z >= z0 - 2) ? height : 0.0f; }, -10));
}

// Where the camera looks: the point at the middle of its picture.
void expect_aims_at(const qv::scene3d::Camera3D& camera, glm::vec3 look) {
  const auto at = camera.project(look, {200, 200});
  ASSERT_TRUE(at.has_value());
  EXPECT_NEAR(at->x, 100, 0.05f);
  EXPECT_NEAR(at->y, 100, 0.05f);
}

TEST(Cam, DragTurnsAndTiltsWithinLimits) {
  struct Case {
    const char* name;
    bool swimming;
    float pitch_before;
    float dx, dy;
    float yaw_after, pitch_after;
  } cases[] = {
      {"100 px right", false, 0.42f, 100, 0, PI - 0.55f, 0.42f},
      {"100 px left", false, 0.42f, -100, 0, PI + 0.55f, 0.42f},
      {"down tilts up", false, 0.42f, 0, 50, PI, 0.62f},
      {"far down stops at 1.25", false, 0.42f, 0, 1000, PI, 1.25f},
      {"far up stops at 0.08", false, 0.42f, 0, -1000, PI, 0.08f},
      {"swimming: far up stops at -0.95", true, 0.42f, 0, -1000, PI, -0.95f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cam cam(ground());
    qv::scene3d::Camera3D camera;
    cam.set_pitch(c.pitch_before);
    cam.follow(camera, 0, 0, 0, 0, true, 1.3f, c.swimming);
    cam.drag(c.dx, c.dy);
    EXPECT_NEAR(cam.yaw(), c.yaw_after, 1e-5);
    EXPECT_NEAR(cam.pitch(), c.pitch_after, 1e-5);
  }
}

TEST(Cam, ZoomKeepsTheBoomBetween2_6And11Metres) {
  struct Case {
    float from, factor, to;
  } cases[] = {{5.2f, 0.92f, 4.784f}, {5.2f, 1.5f, 7.8f}, {11, 1.3f, 11}, {3, 0.5f, 2.6f}, {5, NAN, 5}};
  for (const Case& c : cases) {
    Cam cam;
    cam.set_dist(c.from);
    cam.zoom(c.factor);
    EXPECT_NEAR(cam.dist(), c.to, 1e-4) << c.from << " x " << c.factor;
  }
}

TEST(Cam, FollowsBehindAndAimsAtTheUpperBody) {
  Cam cam(ground());
  qv::scene3d::Camera3D camera;
  cam.follow(camera, 3, 0, 4, DT, true, 1.5f);
  // The look point 0.85 of the body above the hero; yaw pi puts the boom toward -z.
  const glm::vec3 look{3, 0.85f * 1.5f, 4};
  const glm::vec3 dir{0, std::sin(0.42f), -std::cos(0.42f)};
  EXPECT_NEAR(glm::distance(camera.position(), look + dir * 5.2f), 0, 1e-4);
  expect_aims_at(camera, look);
  // The hero walks on: the camera keeps its place relative to it.
  cam.follow(camera, 3, 0, 9, DT, true, 1.5f);
  EXPECT_NEAR(glm::distance(camera.position(), look + glm::vec3(0, 0, 5) + dir * 5.2f), 0, 1e-4);
}

TEST(Cam, TerrainShortensTheBoomAtOnceAndLetsItOutSlowly) {
  Cam cam(ridge(-2, 4));
  qv::scene3d::Camera3D camera;
  cam.follow(camera, 0, 0, 0, DT);
  const float blocked = cam.current_length();
  EXPECT_LT(blocked, 3.0f) << "in front of the ridge in one frame";
  EXPECT_GE(blocked, Cam::MIN_BOOM);
  // Every point of the boom in use clears the terrain.
  const glm::vec3 look{0, 0.85f * 1.3f, 0};
  const glm::vec3 dir{0, std::sin(0.42f), -std::cos(0.42f)};
  for (int i = 1; i <= 20; ++i) {
    const glm::vec3 p = look + dir * (blocked * i / 20);
    EXPECT_GE(p.y - cam.field()->height_at(p.x, p.z), Cam::CLEAR - 1e-4) << i;
  }
  expect_aims_at(camera, look);

  // Past the ridge: out again by 3 dt of the way each frame, a time constant of a third of a second.
  cam.set_field(ground());
  float len = blocked;
  for (int frame = 0; frame < 30; ++frame) {
    cam.follow(camera, 0, 0, 0, DT);
    len += (5.2f - len) * 3 * static_cast<float>(DT);
    EXPECT_NEAR(cam.current_length(), len, 1e-4) << frame;
  }
  // Something that blocks the way again brings it in at once.
  cam.set_blocked([](glm::vec3 p) { return p.z < -1.5f; });
  cam.follow(camera, 0, 0, 0, DT);
  EXPECT_LT(cam.current_length(), 1.5f / std::cos(0.42f) + 1e-4);
}

TEST(Cam, TheBoomIsNeverShorterThanAMetre) {
  Cam cam(ridge(-0.1f, 8));  // a wall right behind the hero
  qv::scene3d::Camera3D camera;
  cam.follow(camera, 0, 0, 0, DT);
  EXPECT_FLOAT_EQ(cam.current_length(), 1.0f);
  // The camera is raised out of the wall rather than left in it.
  const glm::vec3 at = camera.position();
  EXPECT_GT(cam.field()->height_at(at.x, at.z), 4);
  EXPECT_NEAR(at.y, cam.field()->height_at(at.x, at.z) + Cam::CLEAR, 1e-4);
}

TEST(Cam, KeepsToTheHerosSideOfTheWater) {
  // The sea 1.5 m over ground at 0. At pitch 0.42 the camera stands 3.23 m up; at -0.2 the terrain holds
  // it about 0.44 m up.
  struct Case {
    const char* name;
    bool above_water, swimming;
    float pitch;
    float y_min, y_max;
  } cases[] = {
      {"above water: 0.3 m over the surface", true, false, -0.2f, 1.8f, 1.8f},
      {"head under: 0.3 m under the surface", false, false, 0.42f, 1.2f, 1.2f},
      {"swimming, high: no limit", true, true, 0.42f, 3.2f, 3.25f},
      {"swimming, low: only the terrain's", false, true, -0.2f, 0.4f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cam cam(ground(1.5f));
    qv::scene3d::Camera3D camera;
    cam.set_pitch(c.pitch);
    cam.follow(camera, 0, 0, 0, 0, c.above_water, 1.3f, c.swimming);
    EXPECT_GE(camera.position().y, c.y_min - 1e-4);
    EXPECT_LE(camera.position().y, c.y_max + 1e-4);
  }
}

TEST(Cam, PitchEasesBackUpAfterSwimming) {
  Cam cam(ground());
  qv::scene3d::Camera3D camera;
  cam.follow(camera, 0, 0, 0, DT, true, 1.3f, true);
  cam.drag(0, -1000);
  EXPECT_FLOAT_EQ(cam.pitch(), -0.95f);
  float pitch = cam.pitch();
  for (int frame = 0; frame < 60; ++frame) {
    cam.follow(camera, 0, 0, 0, DT);
    pitch += (0.08f - pitch) * 4 * static_cast<float>(DT);
    EXPECT_NEAR(cam.pitch(), pitch, 1e-5);
  }
  EXPECT_FLOAT_EQ(cam.lowest_pitch(), 0.08f);
}

TEST(Cam, OverheadLooksDownFromAtLeast6_8Metres) {
  Cam cam(ground());
  qv::scene3d::Camera3D camera;
  cam.set_overhead(1);
  for (int frame = 0; frame < 600; ++frame)
    cam.follow(camera, 0, 0, 0, DT);
  EXPECT_NEAR(cam.overhead_in_use(), 1, 1e-4);
  const glm::vec3 look{0, 0.85f * 1.3f, 0};
  const glm::vec3 boom = camera.position() - look;
  EXPECT_NEAR(glm::length(boom), 6.8f, 1e-3);
  EXPECT_NEAR(std::asin(boom.y / glm::length(boom)), 1.12f, 1e-3);
  EXPECT_FLOAT_EQ(cam.pitch(), 0.42f) << "the player's pitch is kept";
}

}  // namespace
}  // namespace qavrin
