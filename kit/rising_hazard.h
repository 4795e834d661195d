// Hazard: the lava that rises inside a crater, the last stretch of a lava level.
//
// Once a player reaches the waking stone, the lava in the crater's zone climbs at `rate` behind the players
// as they climb the ledges. It never closes in on the lowest player who is up in the crater by more than
// `gap`, it waits under the crater floor while anyone is still behind (outside the zone or down near its
// floor), it may hold while everyone in the zone stands, and `reset` drops it back to rest after any fall.
// The rest height is its floor, `max_y` its ceiling.
//
// A plain object without a node: the course scene makes one per crater level and asks it for the lava
// height at a point; the game's self-check makes its own from "kit/rising_hazard.h" (the same class as
// "games/lava/rising_hazard.h").
#pragma once

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

namespace qavrin {

// What setup() takes. Heights in world metres, the rate in m/s.
struct HazardSetup {
  float start_y = 0;  // rest height
  float rate = 0;
  // How far the lava stays below the lowest player who is up in the crater; negative lets it reach above
  // that player's feet by as much.
  float gap = 0;
  bool pause = false;  // hold while every player in the zone stands
  int from_stone = 0;  // reaching this stone index wakes the lava
  // The crater floor for the waiting rule; unset: start_y.
  std::optional<float> floor_y = std::nullopt;
  float max_y = 1000;
  glm::vec2 zone_c{0};  // the zone's centre (x, z)
  float zone_r = 10;
};

// One character as update() sees it, built by the game every frame.
struct HazardPlayer {
  float x = 0, y = 0, z = 0;
  bool standing = true;
  int stone = -1;  // the stone it has reached, -1 for none (remote players never wake the lava)
  // Its height when last on the ground; unset: y.
  std::optional<float> base_y = std::nullopt;
};

class Hazard {
 public:
  // The height a player's ground must reach above floor_y to count as up in the crater.
  static constexpr float UP_ABOVE_FLOOR = 0.6f;
  // How far under the floor the lava waits while anyone is behind.
  static constexpr float WAIT_UNDER_FLOOR = 0.15f;

  // Takes every field from `s` and puts the level at rest; `active` stays as it was.
  void setup(const HazardSetup& s);
  // Whether (x, z) lies in the zone's disc (its rim included).
  bool in_zone(float x, float z) const;
  // Advances `level` by dt seconds of play for these players.
  void update(float dt, const std::vector<HazardPlayer>& players);
  // The lava height at (x, z): the higher of `base` and `level` inside the zone, `base` outside.
  float at(float x, float z, float base) const;
  // Back to rest; it stays awake.
  void reset() { level = start_y; }

  float start_y = 0;
  float rate = 0;
  float gap = 0;
  bool pause_all = false;
  int from_stone = 0;
  float floor_y = 0;
  float max_y = 1000;
  glm::vec2 zone_c{0};
  float zone_r = 10;
  float level = 0;
  // Set once a player reaches from_stone; it stays set for the object's life (neither setup nor reset clears
  // it).
  bool active = false;
};

}  // namespace qavrin
