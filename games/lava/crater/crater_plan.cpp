/*
 * Lays the ledges out as a rising spiral on the crater wall, then adds the entry and eight stones
 * on the rim. A ledge's height gives the wall radius through surface_r, and that radius sets both
 * its place and the turn to the next ledge.
 */
#include "games/lava/crater/crater_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qavrin::lava {

float surface_r(float y) {
  if (y <= CONE_Y) return R_IN;
  return R_IN + (R_TOP - R_IN) * std::min(1.0f, (y - CONE_Y) / CONE_H);
}

CraterPlan crater_plan() {
  CraterPlan plan;
  // The fewest ledges whose height step does not exceed 0.9 m.
  const int n = static_cast<int>(std::ceil((LEDGE_Y1 - LEDGE_Y0) / 0.9f)) + 1;
  // 17.5 m of climb gives ceil(19.44) + 1 = 21 ledges, so 20 steps of 0.875 m.
  const float step = (LEDGE_Y1 - LEDGE_Y0) / (n - 1);
  float theta = LEDGE_THETA0;
  for (int i = 0; i < n; ++i) {
    const LedgeKind& kind = (i % 3 == 2 || i >= n - 3) ? LEDGE_L : LEDGE_M;
    Ledge ledge;
    ledge.i = i;
    ledge.kind = kind.kind;
    ledge.top_y = LEDGE_Y0 + step * i;
    const float r = surface_r(ledge.top_y);
    const float c = std::cos(theta), s = std::sin(theta);
    ledge.theta = theta;
    ledge.origin = {(r + LEDGE_SINK) * c, ledge.top_y, (r + LEDGE_SINK) * s};
    ledge.rot = std::atan2(-c, -s);
    ledge.stand = ledge.origin + glm::vec3(-c, 0, -s) * kind.stand_z;
    ledge.stand_r = kind.stand_r;
    plan.ledges.push_back(ledge);
    // A fixed arc needs a larger turn as the cone narrows: 2.7 / 10 = 0.27 rad along the rings,
    // 0.4 rad where r is 6.8.
    theta += LEDGE_ARC / std::max(r, 3.0f);
  }
  plan.entry = {ENTRY_C, ENTRY_R, ENTRY_C.y};
  for (int k = 0; k < 8; ++k) {
    const float a = 2 * std::numbers::pi_v<float> * k / 8;
    plan.rim_stones[k] = {
        {RIM_R * std::cos(a), EXIT_TOP_Y, RIM_R * std::sin(a)}, 0.95f * RIM_HALF_W, EXIT_TOP_Y};
  }
  return plan;
}

}  // namespace qavrin::lava
