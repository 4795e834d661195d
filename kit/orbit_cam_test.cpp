/*
 * Drives an OrbitCam over a real Camera3D with hand-made inputs and a fixed frame time, and checks
 * the angles, the boom and the camera values that come out. The body is 1.3 m tall throughout, so
 * the boom starts 0.85 * 1.3 = 1.105 m above its feet and the default eyes sit at 0.9 * 1.3 = 1.17
 * m. Eased values either get enough frames to settle or are compared with the exact step of one
 * frame.
 */
#include "kit/orbit_cam.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

namespace qavrin {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float DEG = PI / 180.0f;
// At this step a full first-person blend takes about 0.5 * 30 = 15 frames, and the eased shares 3
// * DT and 4 * DT stay below their cap of 1.
constexpr float DT = 1.0f / 30;

TEST(OrbitCam, TakesTheShorterTurnWhateverTheAngles) {
  struct Case {
    float to, from, diff;
  };
  const Case cases[] = {
      {0.1f, 2 * PI - 0.1f, 0.2f},   // across zero, upward
      {2 * PI - 0.1f, 0.1f, -0.2f},  // across zero, downward
      {-3, 3, 2 * PI - 6},           // both sides of the back: the short way round is positive
      {3, -3, 6 - 2 * PI},          {10 * PI + 0.5f, 0, 0.5f},  // whole turns away
      {-0.5f, -20 * PI, -0.5f},     {PI, 0, -PI},  // half a turn lands at the bottom of [-pi, pi)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.to << " from " << k.from);
    const float d = OrbitCam::angle_diff(k.to, k.from);
    EXPECT_NEAR(d, k.diff, 1e-4f);
    EXPECT_GE(d, -PI - 1e-5f);
    EXPECT_LT(d, PI + 1e-5f);
  }
}

TEST(OrbitCam, BlendsIntoFirstPersonAtTheEyesAndBack) {
  qv::scene3d::Camera3D camera;
  OrbitCam cam(&camera);
  cam.reset();
  for (int i = 0; i < 30; ++i)
    cam.follow({0, 0, 0}, 1.3f, DT, false);
  // Third person stands about 3.4 m from the origin and first person about 1.2 m, so the bounds 2
  // and 1.4 tell them apart.
  EXPECT_GT(glm::length(camera.position()), 2);
  cam.toggle_first_person();
  EXPECT_TRUE(cam.first_person()) << "the goal flips at once";
  for (int i = 0; i < 60; ++i)
    cam.follow({0, 0, 0}, 1.3f, DT, false);
  EXPECT_LT(glm::length(camera.position()), 1.4f);
  EXPECT_NEAR(camera.position().y, 1.17f, 0.05f);
  EXPECT_NEAR(camera.near(), OrbitCam::FP_NEAR, 1e-6f);
  cam.toggle_first_person();
  for (int i = 0; i < 60; ++i)
    cam.follow({0, 0, 0}, 1.3f, DT, false);
  EXPECT_GT(glm::length(camera.position()), 2);
  EXPECT_NEAR(camera.near(), 0.05f, 1e-6f) << "the near plane is given back";

  // An eye position wins over the body's height.
  cam.toggle_first_person();
  // Twenty frames are 0.67 s, enough to finish the blend; the NAN eye height has no effect because
  // the eye's x is a number.
  for (int i = 0; i < 20; ++i)
    cam.follow({0, 0, 0}, 1.3f, DT, false, NAN, {0.2f, 1.5f, 0});
  EXPECT_NEAR(camera.position().y, 1.5f, 1e-4f);
}

TEST(OrbitCam, WidensANarrowFieldOfViewInFirstPersonOnly) {
  for (float fov : {58.0f, 90.0f}) {
    SCOPED_TRACE(fov);
    qv::scene3d::Camera3D camera;
    camera.set_fov_y(fov * DEG);
    OrbitCam cam(&camera);
    cam.reset();
    cam.toggle_first_person();
    for (int i = 0; i < 30; ++i)
      cam.follow({0, 0, 0}, 1.3f, DT, false);
    EXPECT_NEAR(camera.fov_y(), std::max(fov, 82.0f) * DEG, 1e-4f);
    cam.toggle_first_person();
    for (int i = 0; i < 30; ++i)
      cam.follow({0, 0, 0}, 1.3f, DT, false);
    EXPECT_NEAR(camera.fov_y(), fov * DEG, 1e-6f);
  }
}

TEST(OrbitCam, ShortensTheBoomAtOnceAndGrowsItBackSmoothly) {
  qv::scene3d::Camera3D camera;
  OrbitCam cam(&camera);
  cam.reset();
  struct Case {
    const char* what;
    float blocked_from;  // metres along the boom
    float boom;
  };
  // Samples lie 3.1 / 14 = 0.221 m apart. The 1 mm taken off the seventh keeps rounding from
  // letting it pass as clear.
  const Case cases[] = {
      {"the first sample blocked: never shorter than 1 m", 0, 1.0f},
      {"the seventh sample blocked", 3.1f * 7 / 14 - 1e-3f, 3.1f * 6 / 14},
      {"nothing in the way", 99, 3.1f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Holds `k` by reference, so it is valid for this round only; the next round, or the line
    // after the loop, replaces it before another `follow`.
    cam.blocked = [&](float x, float y, float z) {
      return glm::distance(glm::vec3(x, y, z), glm::vec3(0, 0.85f * 1.3f, 0)) >= k.blocked_from;
    };
    // Snapped, since the last case has to grow from 1.33 m to 3.1 m in one frame.
    cam.follow({0, 0, 0}, 1.3f, DT, true);
    EXPECT_NEAR(cam.cur, k.boom, 1e-4f);
  }
  cam.blocked = [](float, float, float) { return true; };
  cam.follow({0, 0, 0}, 1.3f, DT, false);
  EXPECT_FLOAT_EQ(cam.cur, 1.0f) << "shortening never lags";
  cam.blocked = nullptr;
  float last = cam.cur;
  for (int i = 0; i < 60; ++i) {
    cam.follow({0, 0, 0}, 1.3f, DT, false);
    ASSERT_NEAR(cam.cur, last + (3.1f - last) * 3 * DT, 1e-5f) << "it grows back, not at once";
    last = cam.cur;
  }
  // Each frame closes a tenth of the gap, so 2.1 m * 0.9^60 leaves about 4 mm.
  EXPECT_NEAR(cam.cur, 3.1f, 0.02f);
}

TEST(OrbitCam, SwingsToTheCraterAxisTheShortWayInRingMode) {
  qv::scene3d::Camera3D camera;
  OrbitCam cam(&camera);
  cam.reset();
  cam.ring_axis = {0, 0};
  cam.ring_on = true;
  const glm::vec3 body{5, 3, 0};  // the axis lies toward -x: the target yaw is -pi/2
  cam.yaw = 20 * PI + 0.3f;       // whole turns up, just past them
  cam.follow(body, 1.3f, DT, false);
  EXPECT_NEAR(OrbitCam::angle_diff(cam.yaw, -PI / 2), 0, 1e-4f) << "entering turns in one frame";
  EXPECT_NEAR(cam.yaw, 20 * PI - PI / 2, 1e-3f) << "the short way: by -(pi/2 + 0.3), not the long way round";

  cam.yaw += 0.4f;
  const float before = cam.yaw;
  cam.follow(body, 1.3f, DT, false);
  EXPECT_NEAR(cam.yaw, before - 0.4f * 4 * DT, 1e-4f) << "while on, it follows at 4 per second";

  const float near_axis = cam.yaw;
  // The body is sqrt(0.3^2 + 0.2^2) = 0.36 m from the axis, where the direction to it would swing
  // widely for a small step.
  cam.follow({0.3f, 3, 0.2f}, 1.3f, DT, false);
  EXPECT_FLOAT_EQ(cam.yaw, near_axis) << "within 0.5 m of the axis the yaw is left alone";

  cam.steer({100, 0}, {0, 0}, true, 10, DT);
  EXPECT_FLOAT_EQ(cam.yaw, near_axis) << "a drag does not turn the ring's boom";
  cam.toggle_first_person();
  cam.steer({100, 0}, {0, 0}, true, 10, DT);
  EXPECT_NEAR(cam.yaw, near_axis - 0.55f, 1e-5f) << "first person still turns inside the crater";
  const float looked = cam.yaw;
  cam.follow(body, 1.3f, DT, false);
  EXPECT_FLOAT_EQ(cam.yaw, looked) << "nor does the ring pull first person's view back";
}

TEST(OrbitCam, KeepsItsPitchesInRangeAndAutoTurnsOnlyWhenWalkingSideways) {
  qv::scene3d::Camera3D camera;
  OrbitCam cam(&camera);
  cam.reset();
  // A drag down lifts the boom but lowers the first-person gaze, so the same drag drives the two
  // pitches to opposite ends.
  cam.steer({0, 1e6f}, {}, false, 0, DT);
  EXPECT_FLOAT_EQ(cam.pitch, 1.25f);
  cam.steer({0, -1e6f}, {}, false, 0, DT);
  EXPECT_FLOAT_EQ(cam.pitch, 0.08f);
  cam.toggle_first_person();
  cam.steer({0, 1e6f}, {}, false, 0, DT);
  EXPECT_FLOAT_EQ(cam.fp_pitch, -1.3f);
  cam.steer({0, -1e6f}, {}, false, 0, DT);
  EXPECT_FLOAT_EQ(cam.fp_pitch, 1.3f);

  struct Case {
    const char* what;
    glm::vec2 stick;
    bool walking, ring;
    double since_drag;
    bool turns;
  };
  // Each row that must not turn breaks one condition alone, and -0.4, 1.2 and 0.25 sit right on
  // their limits to pin the strict comparisons.
  const Case cases[] = {
      {"walking sideways", {1, 0}, true, false, 2, true},
      {"pulling back", {1, -0.4f}, true, false, 2, false},
      {"just after a drag", {1, 0}, true, false, 1.2, false},
      {"a small sideways push", {0.25f, 0}, true, false, 2, false},
      {"in ring mode", {1, 0}, true, true, 2, false},
      {"not in play", {1, 0}, false, false, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    OrbitCam c(&camera);
    c.reset();
    c.ring_on = k.ring;
    c.last_drag = 10 - k.since_drag;
    c.steer({0, 0}, k.stick, k.walking, 10, 0.1f);
    // An exact comparison works, as an untouched yaw is still the very value `reset` stored.
    EXPECT_EQ(c.yaw != PI, k.turns);
    if (k.turns) {
      EXPECT_NEAR(c.yaw, PI - k.stick.x * 0.85f * 0.1f, 1e-6f);
    }
  }
}

}  // namespace
}  // namespace qavrin
