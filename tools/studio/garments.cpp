/*
 * Turns a text pattern into a wearable mesh for one body. make_garment() looks up the key in the
 * table that patterns() builds, then lays a tube over a body part's sweep for each piece of that
 * pattern. u_of() translates the table's fractions into distances along the sweep, so one table
 * fits bodies of different proportions. The coordinates that come back with each tube drive the
 * skin weights and the trim and foot values, which grow in step over all pieces. The same
 * distances then decide which body triangles the garment hides.
 */
#include "tools/studio/garments.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qavrin::studio {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
// How far inside a garment's open edge the body keeps its triangles, so no gap shows at a hem.
constexpr float EDGE_MARGIN_CM = 1.0f;
// In radians. angle_distance() never returns more than PI, so a half width of 10 lets every angle
// pass.
constexpr float ALL_AROUND = 10.0f;

// A band of trim over a fraction range of a part, all around or centred on an angle.
struct Trim {
  // Fractions of the body part, not of the piece: a jacket's hem band is 0.20..0.24 because its
  // torso piece starts at 0.20.
  float f0, f1;
  float theta = 0;
  float half_width = ALL_AROUND;
};

// One tube of a garment over a fraction range of a body part: fractions 0..1 run along the part's path,
// -1..0 over its start cap (-1 is the pole), 1..2 over its end cap.
struct Piece {
  Part part;
  float f0, f1;
  std::vector<Trim> trims{};
  bool foot = false;     // "_FOOT" 1 on this piece
  // The full amount applies only at theta = PI and fades to nothing at the sides.
  float sole_extra = 0;  // cm more below (a shoe's sole)
};

struct Pattern {
  std::string_view key;
  float outset_cm;
  std::uint32_t color, trim;
  std::vector<Piece> pieces;
};

const Part ARMS[] = {Part::ArmL, Part::ArmR};
const Part LEGS[] = {Part::LegL, Part::LegR};

// Both limbs get the same range and the same trim angles; nothing is mirrored from left to right.
std::vector<Piece> both(const Part (&parts)[2], float f0, float f1, std::vector<Trim> trims = {}) {
  return {{parts[0], f0, f1, trims}, {parts[1], f0, f1, trims}};
}

std::vector<Piece> operator+(std::vector<Piece> a, const std::vector<Piece>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bands about 0.3 radians to either side of the two flanks. The range 0..2 may reach past the
// piece, since only vertices the piece really has are tested against it.
const Trim SIDES_L{0, 2, PI / 2, 0.3f}, SIDES_R{0, 2, -PI / 2, 0.3f};

// The table is built anew on each call. Each key here has to match one in KEYS, and a piece's
// trims must overlap its own range to show.
std::vector<Pattern> patterns() {
  using P = std::vector<Piece>;
  const Trim stripe_l{0, 2, PI / 2, 0.12f}, stripe_r{0, 2, -PI / 2, 0.12f};
  return {
      {"gloves", 0.4f, 0xE0463C, 0xF4F4F4,
       P{{Part::HandL, -1, 2}, {Part::HandR, -1, 2}, {Part::ThumbL, -1, 2}, {Part::ThumbR, -1, 2}} +
           both(ARMS, 0.88f, 1.0f, {{0.88f, 0.93f}})},
      {"hero", 0.35f, 0x3A63C8, 0xF5C93C,
       P{{Part::Torso, -1, 0.955f, {{0.33f, 0.38f}, {0.60f, 0.78f, 0, 0.5f}, {0.935f, 0.955f}}}} +
           both(ARMS, 0, 1.0f, {{0.86f, 1.0f}}) + both(LEGS, 0, 1.0f, {{0.84f, 1.0f}})},
      {"jacket", 1.7f, 0x3A63C8, 0xF5C93C,
       P{{Part::Torso, 0.20f, 0.955f, {{0.92f, 0.955f}, {0.20f, 0.24f}, {0.20f, 0.955f, 0, 0.06f}}}} +
           both(ARMS, 0, 0.965f, {{0.93f, 0.965f}})},
      {"pants", 0.8f, 0x3A63C8, 0x2A2A30,
       P{{Part::Torso, -1, 0.38f, {{0.33f, 0.38f}}}} + both(LEGS, 0, 0.96f, {{0.93f, 0.96f}})},
      {"sweater", 1.0f, 0xE0463C, 0xF4F4F4,
       P{{Part::Torso, 0.24f, 0.96f, {{0.24f, 0.29f}, {0.93f, 0.96f}, {0.62f, 0.66f}}}} +
           both(ARMS, 0, 0.97f, {{0.92f, 0.97f}})},
      {"swims", 0.35f, 0xEE6FB0, 0xFFFFFF, P{{Part::Torso, -1, 0.88f, {{0.85f, 0.88f}, {0.45f, 0.50f}}}}},
      {"rash", 0.45f, 0x2EB3A6, 0x3A63C8,
       P{{Part::Torso, 0.28f, 0.95f, {SIDES_L, SIDES_R, {0.925f, 0.95f}}}} +
           both(ARMS, 0, 0.96f, {{0.92f, 0.96f}})},
      {"rashs", 0.45f, 0x3A63C8, 0x2EB3A6,
       P{{Part::Torso, 0.28f, 0.95f, {SIDES_L, SIDES_R, {0.925f, 0.95f}}}} +
           both(ARMS, 0, 0.42f, {{0.38f, 0.42f}})},
      {"shoes", 1.0f, 0xF4F4F4, 0x3A63C8,
       P{{Part::FootL, -1, 2, {{-1, 2, PI, 0.7f}}, false, 1.4f},
         {Part::FootR, -1, 2, {{-1, 2, PI, 0.7f}}, false, 1.4f}} +
           both(LEGS, 0.88f, 1.0f, {{0.88f, 0.92f}})},
      {"socks", 0.25f, 0xF4F4F4, 0xE0463C,
       P{{Part::FootL, -1, 2, {}, true}, {Part::FootR, -1, 2, {}, true}} +
           both(LEGS, 0.70f, 1.0f, {{0.70f, 0.74f}})},
      {"swim", 0.9f, 0x2EB3A6, 0xF5C93C,
       P{{Part::Torso, -1, 0.32f, {{0.28f, 0.32f}}}} +
           both(LEGS, 0, 0.50f, {stripe_l, stripe_r, {0.47f, 0.50f}})},
      {"wetsuit", 0.6f, 0x2A2A30, 0x2EB3A6,
       P{{Part::Torso, -1, 0.965f, {{0.94f, 0.965f}, {0.2f, 2, PI / 2, 0.1f}, {0.2f, 2, -PI / 2, 0.1f}}}} +
           both(ARMS, 0, 0.96f, {{0.92f, 0.96f}}) +
           both(LEGS, 0, 0.96f, {stripe_l, stripe_r, {0.92f, 0.96f}})},
      {"tank", 0.5f, 0xF4F4F4, 0xC9CED6, P{{Part::Torso, 0.30f, 0.90f, {{0.875f, 0.90f}, {0.30f, 0.32f}}}}},
      {"tee", 0.6f, 0x4FA7E8, 0xFFFFFF,
       P{{Part::Torso, 0.30f, 0.945f, {{0.925f, 0.945f}}}} + both(ARMS, 0, 0.40f, {{0.37f, 0.40f}})},
      {"teet", 0.6f, 0xE0463C, 0xFFFFFF,
       P{{Part::Torso, 0.30f, 0.945f, {{0.915f, 0.945f}, {0.55f, 0.62f}}}} +
           both(ARMS, 0, 0.46f, {{0.41f, 0.46f}})},
      {"trunks", 0.5f, 0x3A63C8, 0xFFFFFF,
       P{{Part::Torso, -1, 0.30f, {{0.26f, 0.30f}}}} + both(LEGS, 0, 0.22f, {{0.19f, 0.22f}})},
      {"vest", 3.0f, 0xF5C93C, 0xE0463C,
       P{{Part::Torso, 0.40f, 0.90f, {{0.50f, 0.54f}, {0.70f, 0.74f}, {0.86f, 0.90f}}}}},
      {"vestw", 1.6f, 0x2EB3A6, 0xF4F4F4,
       P{{Part::Torso, 0.36f, 0.90f, {{0.36f, 0.90f, 0, 0.05f}, {0.87f, 0.90f}}}}},
  };
}

// Kept apart from patterns(), so a new garment needs an entry in both and a larger array size. A
// key listed only here would give a garment without triangles.
constexpr std::array<std::string_view, 18> KEYS = {
    "gloves", "hero", "jacket",  "pants", "sweater", "swims", "rash",   "rashs", "shoes",
    "socks",  "swim", "wetsuit", "tank",  "tee",     "teet",  "trunks", "vest",  "vestw"};

// Converts a fraction to cm along the sweep and clamps it at the poles. With a length of 30, a
// start cap of 4 and an end cap of 6, -0.5 gives -2, 0.5 gives 15, 1.5 gives 33 and 2 gives 36.
float u_of(const Sweep& s, float f) {
  if (f < 0) return std::max(f, -1.0f) * s.start_cap_length();
  if (f > 1) return s.length() + std::min(f - 1.0f, 1.0f) * s.end_cap_length();
  return f * s.length();
}

// The shorter way round between two angles, 0..PI. For 3/2 PI and -PI/2 the difference is a full
// turn, and whether rounding leaves it just under or just over 2 PI, the result is close to 0.
float angle_distance(float a, float b) {
  float d = std::fmod(std::abs(a - b), 2 * PI);
  return d > PI ? 2 * PI - d : d;
}

}  // namespace

std::span<const std::string_view> garment_keys() {
  return KEYS;
}

Garment make_garment(const Body& body, std::string_view key) {
  Garment g;
  g.key = std::string(key);
  // One flag for each body triangle, sized before the lookup so that an unknown key still returns
  // a mask that fits the body.
  g.mask = HideMask(body.mesh.triangle_count());
  const std::vector<Pattern> all = patterns();
  const auto it = std::find_if(all.begin(), all.end(), [&](const Pattern& s) { return s.key == key; });
  if (it == all.end()) return g;
  g.color = it->color;
  g.trim = it->trim;
  // One value per vertex coordinate, gathered over all pieces in the order in which their tubes
  // are added.
  std::vector<float> trim_values, foot_values;

  for (const Piece& piece : it->pieces) {
    const BodyPart& part = body.part(piece.part);
    const Sweep& sweep = part.sweep;
    const float u0 = u_of(sweep, piece.f0), u1 = u_of(sweep, piece.f1);
    // Spacing and segment count are the body part's own, so the cloth is divided about as finely
    // as the skin beneath it.
    SweepGrid grid{sweep_us(sweep, u0, u1, part.spacing_cm), part.segments, it->outset_cm};
    if (piece.sole_extra > 0) {
      grid.extra_outset = [extra = piece.sole_extra](float, float theta) {
        // theta = PI points down, so the cosine is -1 there. For a shoe's 1.4 cm, PI gives 1.4,
        // 2/3 PI gives 1.4 * 0.25 = 0.35, and the upper half gives 0. Squaring makes the sole
        // swell smoothly from the sides.
        const float down = std::max(0.0f, -std::cos(theta));
        return extra * down * down;
      };
    }
    std::vector<glm::vec2> coords;
    add_sweep_grid(g.mesh, sweep, grid, &coords);
    for (std::size_t k = 0; k < coords.size(); ++k) {
      const float u = coords[k].x, theta = coords[k].y;
      // The weights are read at the skin point under the vertex, without the outset, so that cloth
      // and skin bend alike.
      g.mesh.skin.push_back(body.weights_at(piece.part, sweep.point(u, theta)));
      float trim = 0;
      for (const Trim& t : piece.trims) {
        const float f0 = u_of(sweep, t.f0), f1 = u_of(sweep, t.f1);
        // The tolerance keeps the row of vertices on a band's very edge inside it despite
        // rounding. Overlapping trims do not add up: one match is enough for 1.
        if (u >= f0 - 1e-3f && u <= f1 + 1e-3f && angle_distance(theta, t.theta) <= t.half_width) trim = 1;
      }
      trim_values.push_back(trim);
      foot_values.push_back(piece.foot ? 1.0f : 0.0f);
    }

    // The body's triangles of this part that lie wholly under the tube, inside its open edges.
    // A limb's tube that starts at the limb's root begins inside the torso: the limb's skin in there is out
    // of sight already, so it stays.
    const bool from_root = piece.f0 == 0 && piece.part >= Part::ArmL && piece.part != Part::HandL &&
                           piece.part != Part::HandR && piece.part != Part::ThumbL &&
                           piece.part != Part::ThumbR;
    // A tube that reaches the pole has no open edge, so the limit moves 1 cm beyond it and cuts
    // nothing off. Otherwise it moves inward: 4 cm for a sleeve from the shoulder, 1 cm for a
    // glove's cuff at 0.88.
    const float h0 = u0 <= sweep.u_min() + 1e-3f ? u0 - 1 : u0 + (from_root ? 4.0f : EDGE_MARGIN_CM);
    const float h1 = u1 >= sweep.u_max() - 1e-3f ? u1 + 1 : u1 - EDGE_MARGIN_CM;
    for (int t = part.first_triangle; t < part.first_triangle + part.triangles; ++t) {
      bool inside = true;
      for (int c = 0; c < 3 && inside; ++c) {
        // All three corners must lie between the limits, so a triangle that crosses a hem stays
        // visible. Pieces that cover the same triangle just set its flag again.
        const float u = body.vertex_coord[body.mesh.indices[static_cast<std::size_t>(3 * t + c)]].x;
        inside = u >= h0 && u <= h1;
      }
      if (inside) g.mask.set(t);
    }
  }
  g.mesh.floats.push_back({"_TRIM", std::move(trim_values)});
  if (key == "socks") g.mesh.floats.push_back({"_FOOT", std::move(foot_values)});
  // Comes last, when the triangles of all pieces are in the mesh.
  g.mesh.compute_normals();
  return g;
}

}  // namespace qavrin::studio
