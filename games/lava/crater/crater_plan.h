// The lava crater's plan: every ledge, the entry, the gate, the rim's exit stones and the exit, in
// crater-local metres. The crater's scene (its model pieces) and the course data both follow it, so the
// stones a child stands on lie where the model shows them.
//
// Crater-local frame: the origin lies on the crater's axis at the foot of the lowest wall ring, which is also
// the lava's rest level; +y is up. An angle around the axis runs from +x toward +z (a point at angle θ and
// radius r lies at (r cos θ, y, r sin θ)). The gate faces +x. A yaw a carries the local +z axis to
// (sin a, 0, cos a).
#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <vector>

namespace qavrin::lava {

inline constexpr float R_IN = 10.0f;          // inner radius of the floor and of the three wall rings
inline constexpr float WALL_H = 4.0f;         // height of one wall ring
inline constexpr int RINGS = 3;               // wall rings
inline constexpr float CONE_H = 7.0f;         // height of the cone above the rings
inline constexpr float R_TOP = 3.6f;          // inner radius at the top of the cone
inline constexpr float RIM_R = 4.2f;          // radius of the rim's centre line
inline constexpr float RIM_HALF_W = 0.75f;    // half width of the rim
inline constexpr float RIM_HALF_H = 0.22f;    // half height of the rim
inline constexpr float LEDGE_Y0 = 1.0f;       // top of the first ledge
inline constexpr float LEDGE_Y1 = 18.5f;      // top of the last ledge
inline constexpr float LEDGE_ARC = 2.7f;      // arc along the wall from one ledge to the next
inline constexpr float LEDGE_SINK = 0.3f;     // how far a ledge's origin lies outside the inner surface
inline constexpr float LEDGE_THETA0 = 0.45f;  // angle of the first ledge, radians
inline constexpr glm::vec3 ENTRY_C{5.95f, 0.1f, 0.0f};
inline constexpr float ENTRY_R = 1.4f;
inline constexpr float GATE_W = 4.0f;
inline constexpr float GATE_H = 3.0f;
inline constexpr float GATE_SPRING_Y = 1.0f;
inline constexpr float GATE_OUTER_R = 11.6f;
inline constexpr float POOL_MARGIN = 0.5f;
inline constexpr float LAVA_MAX = 18.4f;  // 0.1 under the top of the last ledge

inline constexpr float CONE_Y = WALL_H * RINGS;              // 12: the cone's foot
inline constexpr float RIM_Y = CONE_Y + CONE_H;              // 19: the cone's top
inline constexpr float EXIT_TOP_Y = RIM_Y + 2 * RIM_HALF_H;  // 19.44: where the exit stones stand

// A ledge kind: the standing disc lies stand_z along the piece's local +z axis from its origin.
struct LedgeKind {
  char kind;
  float stand_z;
  float stand_r;
};
inline constexpr LedgeKind LEDGE_M{'m', 0.96f, 0.99f};
inline constexpr LedgeKind LEDGE_L{'l', 1.44f, 1.49f};

struct Ledge {
  int i = 0;
  char kind = 'm';
  glm::vec3 origin{};  // where the ledge piece is placed; its y is the ledge's top
  float rot = 0;       // the piece's yaw, pointing its local +z at the axis
  float theta = 0;     // its angle around the axis
  glm::vec3 stand{};   // centre of the standing disc, at the top height
  float stand_r = 0;
  float top_y = 0;
};

struct PlanStone {
  glm::vec3 center{};
  float r = 0;
  float top_y = 0;
};

struct CraterPlan {
  std::vector<Ledge> ledges;  // 21, in climbing order
  PlanStone entry;
  struct {
    glm::vec3 center{R_IN + 0.8f, 0, 0};
    glm::vec3 dir{1, 0, 0};
    float w = GATE_W, h = GATE_H, spring_y = GATE_SPRING_Y, inner_r = R_IN, outer_r = GATE_OUTER_R;
  } gate;
  std::array<PlanStone, 8> rim_stones;
  struct {
    glm::vec3 center{0, EXIT_TOP_Y, 0};
    float clear_r = RIM_R - RIM_HALF_W, outer_r = RIM_R + RIM_HALF_W, top_y = EXIT_TOP_Y,
          win_y = EXIT_TOP_Y - 0.15f;
  } exit;
  float lava_y = 0, floor_r = R_IN, top_y = EXIT_TOP_Y;
};

// The radius of the crater's inner surface at height y: R_IN up to the cone's foot, then narrowing linearly
// to R_TOP at the cone's top and staying there above it.
float surface_r(float y);

// The same plan on every call: it depends on nothing but the constants above.
CraterPlan crater_plan();

}  // namespace qavrin::lava
