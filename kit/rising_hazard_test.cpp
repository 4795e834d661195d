/*
 * Drives a Hazard with hand-made lists of players and checks the level it ends at. A table gives
 * each case a fresh hazard, runs it through many 0.1 s updates and compares the final level.
 * Further checks cover what survives reset and setup, a low player who hops, and time steps that
 * cannot be used. The two helpers fill the input structs, so a case states just the numbers it is
 * about.
 */
#include "kit/rising_hazard.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qavrin {
namespace {

// Leaves base_y at its default; a test that depends on it sets it afterwards.
HazardPlayer player(float x, float y, float z, bool standing, int stone) {
  HazardPlayer p;
  p.x = x, p.y = y, p.z = z, p.standing = standing, p.stone = stone;
  return p;
}

Hazard make(float rate, float gap, bool pause, float floor_y = -0.45f) {
  Hazard h;
  h.setup({.start_y = -0.45f,
           .rate = rate,
           .gap = gap,
           .pause = pause,
           .from_stone = 5,
           .floor_y = floor_y,
           .max_y = 18,
           .zone_c = {0, 0},
           .zone_r = 10.5f});
  return h;
}

// Start -0.45, waking stone 5, ceiling 18, the zone at the origin with radius 10.5; players at x 3, z 0.
TEST(Hazard, RisesBehindThePlayersCappedByTheLowestAndByThoseBehind) {
  struct Case {
    const char* what;
    float rate, gap;
    bool pause;
    std::vector<HazardPlayer> players;
    int updates;
    float level;
  };
  // Expected levels are start + rate * time unless something holds the lava: 40 updates of 0.1 s
  // at 0.5 give -0.45 + 2 = 1.55. The cap is the lowest player's height minus the gap, so 2.0 -
  // (-0.05) = 2.05, and a large negative gap such as -10 moves the cap out of the way.
  const Case cases[] = {
      {"asleep below the waking stone", 0.5f, 0, false, {player(3, 1.0f, 0, true, 4)}, 10, -0.45f},
      {"awake, rising at its rate", 0.5f, -0.05f, false, {player(3, 5.0f, 0, true, 6)}, 40, 1.55f},
      {"held at the lower player less the gap",
       1,
       -0.05f,
       false,
       {player(3, 2.0f, 0, true, 6), player(3, 9.0f, 0, true, 12)},
       400,
       2.05f},
      {"holding while everyone stands", 0.5f, 0.6f, true, {player(3, 5.0f, 0, true, 6)}, 100, -0.45f},
      {"rising under pause while one is in the air",
       0.5f,
       -10,
       true,
       {player(3, 5.0f, 0, true, 6), player(3, 6.0f, 0, false, 7)},
       10,
       0.05f},
      {"held under the floor by a player outside",
       1,
       -0.05f,
       false,
       {player(3, 9.0f, 0, true, 12), player(30, 0, 0, true, 2)},
       100,
       -0.45f},
      {"still when nobody is in the zone", 1, 0, false, {player(30, 9.0f, 0, true, 12)}, 100, -0.45f},
      {"never above the ceiling", 1, -100, false, {player(3, 30.0f, 0, true, 12)}, 400, 18},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Hazard h = make(k.rate, k.gap, k.pause);
    for (int i = 0; i < k.updates; ++i)
      h.update(0.1f, k.players);
    EXPECT_NEAR(h.level, k.level, 1e-3f);
  }
  Hazard h = make(0.5f, 0, false);
  // Stone 6 is past waking stone 5, so this update wakes the hazard before the reset.
  h.update(1, {player(3, 5.0f, 0, true, 6)});
  h.reset();
  EXPECT_FLOAT_EQ(h.level, -0.45f);
  EXPECT_TRUE(h.active) << "a reset keeps it awake";
  EXPECT_FLOAT_EQ(h.at(50, 0, -0.45f), -0.45f);
  // Leaves floor_y out on purpose, for the check of its default below.
  h.setup({.start_y = 1, .rate = 1, .from_stone = 5, .zone_r = 10.5f});
  EXPECT_TRUE(h.active) << "a setup keeps it awake";
  EXPECT_FLOAT_EQ(h.floor_y, 1) << "the floor defaults to the rest height";
  EXPECT_FLOAT_EQ(h.level, 1);
}

// Seven players up in the crater and one low by the wall who keeps hopping: whatever the gap, that player is
// behind, so the lava waits at rest and never reaches the low player's feet.
TEST(Hazard, NeverSwallowsALowPlayerWhoHopsOnTheFloor) {
  for (float gap : {-0.05f, 0.2f, 0.6f}) {
    SCOPED_TRACE(gap);
    Hazard h = make(1, gap, false, -0.35f);
    for (int i = 0; i < 300; ++i) {
      std::vector<HazardPlayer> players;
      for (int k = 0; k < 7; ++k)
        players.push_back(player(3, 4.0f + k, 2, true, 12 + k));
      // Airborne on every seventh update, with stone -1 and height 0.8, while base_y stays at the
      // floor. Stone 41 is above the others' 12 to 18, so neither the hop nor the stone number may
      // lift the cap.
      const bool hop = i % 7 == 0;
      HazardPlayer low = player(9.5f, hop ? 0.8f : -0.35f, 0, !hop, hop ? -1 : 41);
      low.base_y = -0.35f;
      players.push_back(low);
      h.update(0.1f, players);
      ASSERT_LE(h.level, -0.45f + 1e-6f) << "update " << i;
      ASSERT_LT(h.level, -0.35f);
    }
  }
}

TEST(Hazard, IgnoresATimeStepThatIsNotANumber) {
  Hazard h = make(1, 0, false);
  // The player at 5 leaves room to rise, so a step that counted would change the level.
  h.update(1, {player(3, 5, 0, true, 6)});
  const float level = h.level;
  h.update(std::numeric_limits<float>::quiet_NaN(), {player(3, 5, 0, true, 6)});
  h.update(-1, {player(3, 5, 0, true, 6)});
  EXPECT_FLOAT_EQ(h.level, level);
}

}  // namespace
}  // namespace qavrin
