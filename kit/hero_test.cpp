/*
 * Checks the hero's movement by driving updates, mostly at 60 a second, over small made-up fields
 * and a flat sea, and comparing positions, speeds and signals with figures worked out by hand. A
 * typical test builds a World from a field, sets a starting state, runs it for a while and reads
 * the hero, while signal handlers record steps, ripples, splashes and landings on the way. The sea
 * level of these fields is 0, so a ground height of -3 means 3 m of water. Full stick on dry sand
 * gives 5.2 * 0.85 = 4.42 m/s, a figure that several expectations rest on.
 */
#include "kit/hero.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kit/test_island.h"

namespace qavrin {
namespace {

using test_island::QtrnFile;

constexpr float PI = std::numbers::pi_v<float>;
// With the camera at yaw pi, the stick's y walks toward +z and its x toward -x.
constexpr float YAW = PI;
constexpr glm::vec2 FORWARD{0, 1};
constexpr double DT = 1.0 / 60;

std::shared_ptr<const Qtrn> field_of(const QtrnFile& file) {
  auto q = Qtrn::from_bytes(file.bytes());
  EXPECT_TRUE(q.has_value()) << (q ? "" : q.error().message);
  return q ? *q : nullptr;
}

QtrnFile flat_at(float height) {
  return QtrnFile::flat(65, 64, height);
}

// One wave without amplitude: the water stands at the sea level.
std::shared_ptr<const Waves> still_sea() {
  auto w = std::make_shared<Waves>();
  w->set_waves(qv::Json::parse(R"([{"dx": 1, "dz": 0, "lambda": 10, "a": 0, "q": 0, "p": 0}])"));
  return w;
}

// A hero on a given field over a still sea, with the world clock its updates are given. The clock
// moves before each update, so the hero sees the time at which the step ends.
struct World {
  explicit World(const QtrnFile& file, float x = 0, float z = 0, float heading = 0) {
    hero.setup(field_of(file), still_sea(), x, z, heading);
  }
  // Steps for `seconds` with a fixed stick.
  void run(double seconds, glm::vec2 stick, double dt = DT) {
    // The slack of 1e-9 keeps rounding in the running sum from adding a step: one second is meant
    // to be 60 updates, and run(DT) is exactly one.
    for (double t = 0; t < seconds - 1e-9; t += dt) {
      clock += dt;
      hero.update(dt, stick, YAW, clock);
    }
  }
  void run_until(const std::function<bool()>& done, double limit_s, glm::vec2 stick = {0, 0}) {
    // `done` is asked before every step, so a predicate may also record values as it goes.
    // Reaching the limit is not reported; the caller checks the outcome.
    for (double t = 0; t < limit_s && !done(); t += DT) {
      clock += DT;
      hero.update(DT, stick, YAW, clock);
    }
  }
  Hero hero;
  double clock = 0;
};

TEST(Hero, SpeedRules) {
  struct Speed {
    float m, speed;
  };
  // Both break points are taken from either side: 0.69 gives 1 + 0.57 / 0.58 = 1.9828, while 0.7
  // already runs at 3.6. A deflection of 1.5 counts as 1.
  for (const Speed& c : {Speed{0.1f, 0},
                         {0.119f, 0},
                         {0.12f, 1},
                         {0.41f, 1.5f},
                         {0.69f, 1.9828f},
                         {0.7f, 3.6f},
                         {0.85f, 4.4f},
                         {1, 5.2f},
                         {1.5f, 5.2f}})
    EXPECT_NEAR(Hero::speed_for(c.m), c.speed, 1e-3) << c.m;

  Hero h;  // h 1.3: depths as fractions k of the body height
  struct Wade {
    float k, mul;
  };
  for (const Wade& c : {Wade{0, 1},
                        {0.1f, 1},
                        {0.2f, 0.9f},
                        {0.3f, 0.8f},
                        {0.45f, 0.68f},
                        {0.55f, 0.6f},
                        {0.625f, 0.55f},
                        {0.7f, 0.5f},
                        {2, 0.5f}})
    EXPECT_NEAR(h.water_mul(c.k * 1.3f), c.mul, 1e-3) << c.k;
  struct Surface {
    float k;
    const char* name;
  };
  // Fractions stay 0.01 off the limits at 0.2 and 0.45, where multiplying by 1.3 and dividing
  // again could round to either side.
  for (const Surface& c : {Surface{0.01f, "wadeankle"},
                           {0.19f, "wadeankle"},
                           {0.21f, "wadeknee"},
                           {0.3f, "wadeknee"},
                           {0.44f, "wadeknee"},
                           {0.46f, "wadewaist"},
                           {3, "wadewaist"}})
    EXPECT_EQ(h.wade_surface(c.k * 1.3f), std::string_view(c.name)) << c.k;

  struct Plunge {
    float impact, deepest, depth;
  };
  // 10 m/s would give 6.8 * 0.3 = 2.04 m, cut to the 1.6 m available; with only 0.2 m available
  // the result is under the 0.25 m minimum and becomes 0.
  for (const Plunge& c :
       {Plunge{6.1f, 5, 0}, {6.2f, 1.6f, 0.9f}, {10, 1.6f, 1.6f}, {10, 0.2f, 0}, {20, 3, 3}})
    EXPECT_NEAR(Hero::plunge_depth(c.impact, c.deepest), c.depth, 1e-4) << c.impact << " " << c.deepest;

  struct Splash {
    float impact;
    int size;
  };
  for (const Splash& c :
       {Splash{0, 0}, {2.9f, 0}, {3, 1}, {5.49f, 1}, {5.5f, 2}, {7.99f, 2}, {8, 3}, {30, 3}})
    EXPECT_EQ(Hero::splash_size(c.impact), c.size) << c.impact;

  EXPECT_FLOAT_EQ(Hero::speed_mul("sand"), 0.85f);
  EXPECT_FLOAT_EQ(Hero::speed_mul("wetsand"), 0.9f);
  EXPECT_FLOAT_EQ(Hero::speed_mul("wadewaist"), 0.6f);
  EXPECT_FLOAT_EQ(Hero::speed_mul("grass"), 1.0f);
}

TEST(Hero, WalksOnFlatGroundAtTheSpeedOfItsSurface) {
  QtrnFile wet = flat_at(2);
  for (auto& p : wet.paint)
    p = SI_WET;
  for (auto& s : wet.strength)
    s = 255;
  struct Case {
    const char* name;
    QtrnFile field;
    float stick;
    float speed;
  } cases[] = {
      {"dry sand, full stick", flat_at(2), 1, 5.2f * 0.85f},
      {"wet sand, full stick", wet, 1, 5.2f * 0.9f},
      {"dry sand, walking", flat_at(2), 0.41f, 1.5f * 0.85f},
      {"inside the dead zone", flat_at(2), 0.1f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(c.field);
    w.run(1.0, FORWARD * c.stick);
    EXPECT_NEAR(w.hero.speed(), c.speed, 1e-3);
    // There is no build-up of speed: the first step already runs at full speed, so one second
    // covers `speed` metres.
    EXPECT_NEAR(w.hero.z(), c.speed * 1.0f, 0.02f);
    EXPECT_NEAR(w.hero.x(), 0, 1e-4);
    EXPECT_NEAR(w.hero.y(), 2, 1e-4);
    EXPECT_FALSE(w.hero.air());
    EXPECT_EQ(w.hero.state().walking, c.speed > 0.1f);
  }
}

// The expected ways follow from forward (-sin yaw, -cos yaw) and right (cos yaw, -sin yaw): at yaw
// pi / 2 forward is (-1, 0), so pulling the stick back walks toward +x.
TEST(Hero, WalksAwayFromTheCameraAndTurnsToItsWay) {
  struct Case {
    float yaw;
    glm::vec2 stick;
    glm::vec2 way;  // the unit direction walked
  } cases[] = {
      {PI, {0, 1}, {0, 1}}, {PI, {1, 0}, {-1, 0}},     {0, {0, 1}, {0, -1}},
      {0, {1, 0}, {1, 0}},  {PI / 2, {0, -1}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " stick " << c.stick.x << "," << c.stick.y);
    Hero hero;
    // The starting heading of 2 matches none of the ways, so the hero has to turn in each case.
    // Each update closes a fifth of the remaining angle, which leaves about 0.8^60 of it, roughly
    // 1.5e-6, after the second.
    hero.setup(field_of(flat_at(1)), still_sea(), 0, 0, 2.0f);
    for (int i = 0; i < 60; ++i)
      hero.update(DT, c.stick, c.yaw, i * DT);
    const glm::vec2 moved{hero.x(), hero.z()};
    EXPECT_NEAR(moved.x / glm::length(moved), c.way.x, 1e-4);
    EXPECT_NEAR(moved.y / glm::length(moved), c.way.y, 1e-4);
    const float want = std::atan2(c.way.x, c.way.y);
    // remainder() drops whole turns, since pi and -pi are the same heading.
    EXPECT_NEAR(std::remainder(hero.heading() - want, 2 * PI), 0, 1e-3);
  }
}

TEST(Hero, SlopesBlockTheWayUpAndSlideTheHeroDown) {
  // Ground rising along +z by `slope` metres per metre.
  struct Case {
    const char* name;
    // 0.8 lies between MAX_WALK_SLOPE and SLIDE_SLOPE, too steep to climb yet not sliding; 1.14 is
    // 0.3 past SLIDE_SLOPE, where the slide reaches full speed.
    float slope;
    glm::vec2 stick;
    float dz, dx;  // metres moved in one second, along and across the slope (x grows toward -stick.x)
    // Negative when the case leaves the speed unchecked.
    float speed;   // after the second
  } cases[] = {
      {"0.8 uphill: blocked", 0.8f, {0, 1}, 0, 0, -1},
      {"0.8 across: walks", 0.8f, {1, 0}, 0, -4.42f, 4.42f},
      {"0.8 downhill: walks, slower", 0.8f, {0, -1}, -4.42f / std::sqrt(1.64f), 0, -1},
      {"0.8 at rest: stays", 0.8f, {0, 0}, 0, 0, 0},
      {"1.14 at rest: slides at full speed", 1.14f, {0, 0}, -1.6f, 0, 1.6f},
      {"0.6 uphill: walks, slower", 0.6f, {0, 1}, 4.42f / std::sqrt(1.36f), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base height of 5 keeps the ground above the sea for the metres covered here, so no
    // wading speed enters the figures.
    World w(QtrnFile::shaped(65, -40, 50, [&](float, float z) { return 5 + c.slope * z; }));
    w.run(1.0, c.stick);
    EXPECT_NEAR(w.hero.z(), c.dz, 0.03f);
    EXPECT_NEAR(w.hero.x(), c.dx, 0.03f);
    if (c.speed >= 0) {
      EXPECT_NEAR(w.hero.speed(), c.speed, 0.01f);
    }
    EXPECT_NEAR(w.hero.y(), 5 + c.slope * w.hero.z(), 0.01f) << "on the ground";
    EXPECT_FALSE(w.hero.air());
  }
}

TEST(Hero, StaysWithinTheWorldEdge) {
  World w(flat_at(1));
  w.hero.set_edge(20);
  // Put outside, on a bearing of 30 degrees from +z.
  const glm::vec2 bearing{std::sin(PI / 6), std::cos(PI / 6)};
  // teleport() does not look at the edge; the next update pulls the hero back even with the stick
  // at rest.
  w.hero.teleport(24 * bearing.x, 24 * bearing.y, 1, 0);
  w.run(DT, {0, 0});
  EXPECT_NEAR(std::hypot(w.hero.x(), w.hero.z()), 20, 1e-3);
  EXPECT_NEAR(w.hero.x() / 20, bearing.x, 1e-5);
  // Running into the edge keeps it there.
  w.run(3, {0, 1});
  EXPECT_LE(std::hypot(w.hero.x(), w.hero.z()), 20 + 1e-3);
}

// A frame of seconds (a stall, a debugger, a phone waking up) is one short step: the hero neither runs
// through a wall it could not climb nor leaves the world nor falls through the ground.
TEST(Hero, ALongFrameIsClampedToAShortStep) {
  // Flat at z < 0, a wall of slope 1.2 from z = 0 to 5, a plateau beyond.
  const QtrnFile walled =
      QtrnFile::shaped(65, -10, 10, [](float, float z) { return 2 + std::clamp(z, 0.0f, 5.0f) * 1.2f; });
  {
    // Each frame of 2 s counts as 0.1 s, so 50 of them give 5 s of running, enough for 22 m on
    // open sand. One piece moves the hero at most 0.15 m, so the slope is noticed at the foot of
    // the wall.
    World w(walled, 0, -0.3f);
    for (int i = 0; i < 50; ++i) {
      w.clock += 2.0;
      w.hero.update(2.0, FORWARD, YAW, w.clock);
    }
    EXPECT_LT(w.hero.z(), 1.0f) << "ran up the wall";
  }
  {
    World w(flat_at(1), 0, 17);
    w.hero.set_edge(18);
    w.hero.update(30.0, FORWARD, YAW, 30);
    EXPECT_NEAR(w.hero.z(), 17 + 0.1f * 4.42f, 1e-3) << "moves a tenth of a second's way";
    for (int i = 0; i < 20; ++i)
      w.hero.update(1e6, FORWARD, YAW, 30);
    EXPECT_LE(std::hypot(w.hero.x(), w.hero.z()), 18 + 1e-3);
  }
  {
    World w(flat_at(1));
    w.hero.drop(30);
    // Falling 30 m takes about sqrt(2 * 30 / 12) = 2.24 s, some 23 updates of 0.1 s; the limit of
    // 100 only keeps a failure from looping forever.
    for (int i = 0; i < 100 && w.hero.air(); ++i)
      w.hero.update(5.0, {0, 0}, YAW, 0);
    EXPECT_FALSE(w.hero.air());
    EXPECT_NEAR(w.hero.y(), 1, 1e-4);
  }
  // update() returns before touching the hero's clock, so t stays 0 as well as the position.
  for (double dt : {std::nan(""), HUGE_VAL, -1.0, 0.0}) {
    World w(flat_at(1));
    w.hero.update(dt, FORWARD, YAW, 1);
    EXPECT_EQ(w.hero.z(), 0) << dt;
    EXPECT_EQ(w.hero.t(), 0) << dt;
  }
}

TEST(Hero, SwimsInDeepWaterAndWadesOutOfShallowWater) {
  // A 1.3 m body starts swimming at 0.91 m and stops at 0.78 m.
  struct Case {
    float depth;
    bool swimming_before, swimming_after;
  } cases[] = {
      {0.90f, false, false}, {0.92f, false, true}, {0.79f, true, true},
      {0.77f, true, false},  {0.3f, false, false}, {3.0f, false, true},
  };
  // Between 0.78 and 0.91 m the previous state holds, which is why 0.90 stays wading and 0.79
  // stays swimming. One update is enough, as the check comes near its start.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << (c.swimming_before ? " swimming" : ""));
    World w(flat_at(-c.depth));
    w.hero.set_swimming(c.swimming_before);
    w.run(DT, {0, 0});
    EXPECT_EQ(w.hero.swimming(), c.swimming_after);
    EXPECT_NEAR(w.hero.depth(), c.depth, 1e-3);
  }
}

TEST(Hero, WalksIntoTheSeaToSwimAndBackOutOntoTheSand) {
  // A beach sinking toward +z, 0.05 m a metre: dry sand up the beach, wet sand at the water line, 1.5 m
  // deep at z = 30.
  World w(QtrnFile::shaped(129, -8, 4, [](float, float z) { return -0.05f * z; }), 0, -14);
  std::vector<std::string> steps;
  int ripples = 0, strong = 0;
  w.hero.foot.connect(w.hero, [&](float, float, float, int, std::string_view surface, float) {
    steps.emplace_back(surface);
  });
  w.hero.ripple.connect(w.hero, [&](float, float, bool s) {
    ripples++;
    strong += s;
  });
  w.run_until([&] { return w.hero.swimming(); }, 30, FORWARD);
  ASSERT_TRUE(w.hero.swimming());
  EXPECT_NEAR(w.hero.depth(), 0.91f, 0.01f);
  // Every wading depth was walked through, in order, and the steps stopped with the swimming.
  auto first = [&](const char* s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
  EXPECT_LT(first("sand"), first("wadeankle"));
  EXPECT_LT(first("wadeankle"), first("wadeknee"));
  EXPECT_LT(first("wadeknee"), first("wadewaist"));
  EXPECT_GT(ripples, 5);
  EXPECT_EQ(strong, 0);
  const size_t wading_steps = steps.size();
  w.run(3, FORWARD);
  EXPECT_TRUE(w.hero.swimming());
  EXPECT_EQ(steps.size(), wading_steps);
  EXPECT_GT(strong, 0);
  EXPECT_NEAR(w.hero.speed(), Hero::SWIM_SPEED, 1e-3);
  // Floating: the feet hang 0.62 h under the still water, and the camera aims from there.
  EXPECT_NEAR(w.hero.y(), -0.62f * 1.3f, 0.01f);
  EXPECT_FLOAT_EQ(w.hero.cam_y(), w.hero.state().water - 0.62f * 1.3f);
  EXPECT_FALSE(w.hero.submerged());

  // Back out: the body eases down onto the ground and stands there.
  w.run_until([&] { return !w.hero.swimming(); }, 30, -FORWARD);
  EXPECT_NEAR(w.hero.depth(), 0.78f, 0.01f);
  w.run(1, -FORWARD);
  const float ground = w.hero.field()->height_at(w.hero.x(), w.hero.z());
  // Exact equality can be asked for because settling ends by snapping the feet to the ground.
  EXPECT_FLOAT_EQ(w.hero.y(), ground);
  EXPECT_FALSE(w.hero.air());
  EXPECT_GT(steps.size(), wading_steps);
}

TEST(Hero, JumpsFromTheGroundAndLands) {
  World w(flat_at(1));
  std::vector<std::pair<float, bool>> landings;
  w.hero.landed.connect(w.hero, [&](float impact, bool wet) { landings.emplace_back(impact, wet); });
  w.hero.jump();
  EXPECT_TRUE(w.hero.air());
  EXPECT_FLOAT_EQ(w.hero.vy(), Hero::JUMP_V);
  w.hero.jump();  // in the air: nothing
  EXPECT_FLOAT_EQ(w.hero.vy(), Hero::JUMP_V);
  float top = 0;
  double airtime = 0;
  while (w.hero.air() && airtime < 3) {
    w.run(DT, {0, 0});
    airtime += DT;
    top = std::max(top, w.hero.y() - 1);
  }
  // The rise is v^2 / 2g = 25 / 24 m and the flight 2v / g = 10 / 12 s; the tolerances take up the
  // error of fixed steps.
  EXPECT_NEAR(top, 25.0f / 24, 0.05f);
  EXPECT_NEAR(airtime, 10.0 / 12, 0.03);
  ASSERT_EQ(landings.size(), 1u);
  EXPECT_NEAR(landings[0].first, 5, 0.2f);
  EXPECT_FALSE(landings[0].second);
  EXPECT_NEAR(w.hero.y(), 1, 1e-4);
}

TEST(Hero, StepsDownALowLedgeAndFallsOffAHighOne) {
  struct Case {
    float above;
    bool falls;
  } cases[] = {{0.4f, false}, {0.44f, false}, {0.5f, true}, {2, true}};
  for (const Case& c : cases) {
    World w(flat_at(1));
    // teleport() leaves the hero out of the air, so the first step alone decides: more than
    // FALL_STEP, 0.45 m, above the ground it falls, otherwise the feet go down at once.
    w.hero.teleport(0, 0, 1 + c.above, 0);
    w.run(DT, {0, 0});
    EXPECT_EQ(w.hero.air(), c.falls) << c.above;
    if (!c.falls) {
      EXPECT_NEAR(w.hero.y(), 1, 1e-4) << c.above;
    }
  }
}

TEST(Hero, LandingInShallowWaterSplashesByItsImpact) {
  struct Landing {
    float impact;
    bool wet;
  };
  // Depths stay below the 0.91 m where swimming begins, so the fall ends on the bottom. From 0.67
  // m the impact is about 4, and 0.7 * 4 = 2.8 gives size 0, which is still sent as a splash; from
  // 0.1 m it is about 1.5 and nothing is sent.
  struct Case {
    float drop;   // metres above the ground
    float depth;  // of the water there
  } cases[] = {{0.1f, 0.2f}, {0.67f, 0.2f}, {2, 0.2f}, {2, 0.05f}, {6, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drop " << c.drop << " into " << c.depth);
    World w(flat_at(-c.depth));
    std::vector<int> splashes;
    std::vector<Landing> landings;
    w.hero.splash.connect(w.hero, [&](float, float, float water_y, int size) {
      EXPECT_NEAR(water_y, 0, 1e-4);
      splashes.push_back(size);
    });
    w.hero.landed.connect(w.hero, [&](float impact, bool wet) { landings.push_back({impact, wet}); });
    w.hero.drop(c.drop);
    w.run_until([&] { return !w.hero.air(); }, 5);
    ASSERT_EQ(landings.size(), 1u);
    const float impact = landings[0].impact;
    // One step adds 12 / 60 = 0.2 m/s, so the landing speed can differ from the ideal by about
    // that much.
    EXPECT_NEAR(impact, std::sqrt(2 * 12 * c.drop), 0.25f);
    EXPECT_EQ(landings[0].wet, c.depth > 0.1f);
    if (c.depth > 0.1f && impact > 2) {
      EXPECT_EQ(splashes, std::vector<int>{Hero::splash_size(0.7f * impact)});
    } else {
      EXPECT_TRUE(splashes.empty());
    }
  }
}

TEST(Hero, AHardFallIntoDeepWaterCarriesTheSwimmerUnder) {
  // 1 m lands at about 4.9 m/s, too slow to plunge; 4 m at 9.8 gives 6.6 * 0.3 = 1.98 m; 8 m into
  // 2 m of water is capped at 2 - 0.4 = 1.6 m.
  struct Case {
    float drop;
    float depth;
  } cases[] = {{1, 3}, {4, 3}, {8, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drop " << c.drop << " into " << c.depth);
    World w(flat_at(-c.depth));
    w.hero.set_swimming(true);
    w.run(1, {0, 0});  // float at rest
    float impact = -1;
    std::vector<int> splashes;
    w.hero.landed.connect(w.hero, [&](float v, bool wet) {
      EXPECT_TRUE(wet);
      impact = v;
    });
    w.hero.splash.connect(w.hero, [&](float, float, float, int size) { splashes.push_back(size); });
    w.hero.drop(c.drop);
    EXPECT_FALSE(w.hero.swimming());
    w.run_until([&] { return w.hero.swimming(); }, 5);
    ASSERT_GT(impact, 0);
    EXPECT_EQ(splashes, std::vector<int>{Hero::splash_size(impact)});
    const float plunge = Hero::plunge_depth(impact, c.depth - 0.4f);
    // Read right after the landing, before a swimming step cuts the target down to the depth minus
    // DIVE_CLEAR.
    EXPECT_NEAR(w.hero.sink_to(), plunge, 1e-3);
    // Carried under at 4 m/s, then up again at 1.05 m/s.
    float deepest = 0;
    // The predicate tracks the greatest depth and stops at the first rise; without a plunge it
    // runs out the 3 s with `deepest` at 0.
    w.run_until(
        [&] {
          deepest = std::max(deepest, w.hero.sunk());
          return w.hero.sunk() < deepest;
        },
        3);
    EXPECT_NEAR(deepest, std::min(plunge, c.depth - Hero::DIVE_CLEAR), 1e-3);
    if (plunge > 0) {
      const float before = w.hero.sunk();
      w.run(0.2, {0, 0});
      EXPECT_NEAR(before - w.hero.sunk(), 0.2f * Hero::RISE_SPEED, 1e-3);
    }
  }
}

TEST(Hero, DivesWhileTheDiveIsHeld) {
  World w(flat_at(-3));
  // The water is 3 m deep, but swimming only begins in an update, and none has run.
  w.hero.set_dive(true);
  EXPECT_FALSE(w.hero.dive_held()) << "only a swimmer dives";
  w.hero.set_swimming(true);
  w.hero.set_dive(true);
  w.run(0.5, {0, 0});
  EXPECT_NEAR(w.hero.sunk(), 0.5f * Hero::DIVE_SPEED, 0.02f);
  w.run(2, {0, 0});
  EXPECT_NEAR(w.hero.sunk(), 2.4f, 1e-3) << "the depth minus 0.6 m";
  w.run(1, {0, 0});
  EXPECT_NEAR(w.hero.sunk(), 2.4f, 1e-3) << "held there";
  EXPECT_TRUE(w.hero.submerged());

  // Let go halfway down: on to the bottom of the dive at 4 m/s, only then up at 1.05 m/s.
  World v(flat_at(-3));
  v.hero.set_swimming(true);
  v.hero.set_dive(true);
  v.run(0.5, {0, 0});
  v.hero.set_dive(false);
  const float at_release = v.hero.sunk();
  v.run(0.1, {0, 0});
  EXPECT_NEAR(v.hero.sunk() - at_release, 0.4f, 0.02f);
  // Computed the same way as the swimmer's own limit, so that the `>=` below can be met exactly.
  const float bottom = v.hero.depth() - Hero::DIVE_CLEAR;
  v.run_until([&] { return v.hero.sunk() >= bottom; }, 1);
  EXPECT_NEAR(v.hero.sunk(), 2.4f, 1e-3);
  v.run(0.5, {0, 0});
  EXPECT_NEAR(v.hero.sunk(), bottom - 0.5f * Hero::RISE_SPEED, 0.02f);
}

TEST(Hero, JumpsFromTheWater) {
  // Floating: out of the water in a leap of 1.35 m.
  World w(flat_at(-3));
  w.hero.set_swimming(true);
  w.run(1, {0, 0});
  w.hero.jump();
  EXPECT_FALSE(w.hero.swimming());
  EXPECT_TRUE(w.hero.air());
  EXPECT_NEAR(w.hero.vy(), 5.69f, 0.01f);

  // Under water: a fast rise at 3.2 m/s, still swimming.
  for (float depth_under : {0.3f, 2.4f}) {
    SCOPED_TRACE(depth_under);
    World u(flat_at(-3));
    u.hero.set_swimming(true);
    u.hero.set_dive(true);
    // 0.3 m is just over the 0.25 m above which a jump rises instead of leaping out.
    u.run_until([&] { return u.hero.sunk() >= depth_under; }, 3);
    u.hero.set_dive(false);
    const float sunk = u.hero.sunk();
    u.hero.jump();
    EXPECT_TRUE(u.hero.swimming());
    EXPECT_FALSE(u.hero.air());
    u.run(0.1, {0, 0});
    EXPECT_NEAR(sunk - u.hero.sunk(), std::min(sunk, 0.1f * Hero::RISE_FAST), 0.02f);
  }
}

TEST(Hero, StepsAlternateFeetFromTheLeft) {
  World w(flat_at(1));
  std::vector<int> sides;
  std::vector<float> strengths;
  w.hero.foot.connect(w.hero, [&](float, float, float, int side, std::string_view surface, float k) {
    EXPECT_EQ(surface, "sand");
    sides.push_back(side);
    strengths.push_back(k);
  });
  w.run(1, FORWARD);  // 4.42 m/s: steps of 0.5 + 0.25 * (4.42 - 1.7) / 2.7 m
  ASSERT_GE(sides.size(), 3u);
  EXPECT_EQ(sides[0], -1);
  for (size_t i = 1; i < sides.size(); ++i)
    EXPECT_EQ(sides[i], -sides[i - 1]);
  EXPECT_NEAR(static_cast<float>(sides.size()), 4.42f / (0.5f + 0.25f * 2.72f / 2.7f), 1.0f);
  EXPECT_NEAR(strengths[0], 1.4f, 1e-5) << "4.42 / 3, capped";
  // A rest restarts the stride, not the side.
  const int last = sides.back();
  w.run(0.5, {0, 0});
  const size_t before = sides.size();
  // At 0.3 the hero walks about 1.1 m/s, some 6 cm in 0.05 s; only a stride left over from before
  // the rest could give a step here.
  w.run(0.05, FORWARD * 0.3f);
  EXPECT_EQ(sides.size(), before) << "a stride begins again";
  w.run(1, FORWARD);
  ASSERT_GT(sides.size(), before);
  EXPECT_EQ(sides[before], -last);
}

TEST(Hero, StateReportsTheBody) {
  // 0.4 m is below the 0.91 m of swim_in(), so the hero wades and still counts as walking.
  World w(flat_at(-0.4f));
  w.run(0.5, FORWARD);
  const HeroState s = w.hero.state();
  EXPECT_TRUE(s.walking);
  EXPECT_FALSE(s.swim);
  EXPECT_NEAR(s.depth, 0.4f, 1e-3);
  EXPECT_NEAR(s.ground, -0.4f, 1e-3);
  EXPECT_NEAR(s.water, 0, 1e-4);
  EXPECT_NEAR(s.t, 0.5, 1e-6);
  const qv::Json j = s.to_json();
  for (const char* key :
       {"t", "speed", "walking", "air", "swim", "vy", "depth", "sunk", "heading", "water", "ground"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["walking"], true);
}

}  // namespace
}  // namespace qavrin
