/*
 * Moves the lava level one step per update: wake it, sort the players into up or behind, raise the
 * level, then limit it.
 */
#include "kit/rising_hazard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qavrin {

void Hazard::setup(const HazardSetup& s) {
  start_y = s.start_y;
  rate = s.rate;
  gap = s.gap;
  pause_all = s.pause;
  from_stone = s.from_stone;
  floor_y = s.floor_y.value_or(s.start_y);
  max_y = s.max_y;
  zone_c = s.zone_c;
  zone_r = s.zone_r;
  level = start_y;
}

bool Hazard::in_zone(float x, float z) const {
  return std::hypot(x - zone_c.x, z - zone_c.y) <= zone_r;
}

void Hazard::update(float dt, const std::vector<HazardPlayer>& players) {
  if (!std::isfinite(dt) || dt < 0) return;
  if (!active) {
    active = std::any_of(players.begin(), players.end(),
                         [&](const HazardPlayer& p) { return p.stone >= from_stone; });
    if (!active) return;
  }
  bool occupied = false, all_stand = true, behind = false;
  float lowest = std::numeric_limits<float>::infinity();
  for (const HazardPlayer& p : players) {
    const bool inz = in_zone(p.x, p.z);
    if (inz) {
      occupied = true;
      if (!p.standing) all_stand = false;
    }
    if (inz && p.base_y.value_or(p.y) >= floor_y + UP_ABOVE_FLOOR) {
      lowest = std::min(lowest, p.y);
    } else {
      behind = true;
    }
  }
  // With nobody in the zone the level freezes, even if it is already high.
  if (!occupied) return;
  if (!(pause_all && all_stand)) level += rate * dt;
  float cap = std::isinf(lowest) ? std::numeric_limits<float>::infinity() : lowest - gap;
  if (behind) cap = std::min(cap, floor_y - WAIT_UNDER_FLOOR);
  // The cap applies during a pause too and can lower the level. With floor 5, gap 1 and the lowest
  // climber at 8 the cap is 7; someone behind makes it 4.85. The rest height wins over both cap
  // and ceiling.
  level = std::max(start_y, std::min({level, max_y, cap}));
}

float Hazard::at(float x, float z, float base) const {
  return in_zone(x, z) ? std::max(base, level) : base;
}

}  // namespace qavrin
