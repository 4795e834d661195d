// The lava set (see lava.h).
#include "tools/studio/lava.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/io/json_util.h"
#include "games/lava/crater/crater_plan.h"
#include "tools/studio/generators.h"
#include "tools/studio/pixels.h"

namespace qavrin::studio {

namespace lv = qavrin::lava;
constexpr float PI = std::numbers::pi_v<float>;

namespace lava {

namespace {

constexpr std::string_view CRATER_PIECES[] = {
    "lava-crater-gate",       "lava-crater-wall-b", "lava-crater-wall-a", "lava-crater-cone",
    "lava-crater-skirt-gate", "lava-vent-rim",      "lava-ledge-m",       "lava-ledge-l",
    "lava-sun-shaft",         "lava-exit-beacon",   "lava-sky-disc",      "lava-crater-pool",
    "lava-crater-band",
};

constexpr std::string_view PIECES[] = {
    "lava-crater-gate",
    "lava-crater-wall-b",
    "lava-crater-wall-a",
    "lava-crater-cone",
    "lava-crater-skirt-gate",
    "lava-vent-rim",
    "lava-ledge-m",
    "lava-ledge-l",
    "lava-sun-shaft",
    "lava-exit-beacon",
    "lava-sky-disc",
    "lava-crater-pool",
    "lava-crater-band",
    "lava-crater-skirt",
    "lava-glow-collar",
    "lava-volcano-far",
    "lava-flag",
    "lava-stone",
    "lava-stone-start",
    "lava-stone-goal",
    "lava-road-curb-a",
    "lava-road-curb-b",
    "lava-road-curb-c",
    "lava-road-pillar",
};

// ---- noise and colour ----

float hash01(int i, int j, int k, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u + static_cast<std::uint32_t>(j) * 668265263u +
                    static_cast<std::uint32_t>(k) * 2147483647u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xffffff) / 16777215.0f;
}

// Smooth value noise in 0..1.
float noise3(glm::vec3 p, std::uint32_t seed) {
  const glm::vec3 f = glm::floor(p);
  glm::vec3 t = p - f;
  t = t * t * (3.0f - 2.0f * t);
  const int i = static_cast<int>(f.x), j = static_cast<int>(f.y), k = static_cast<int>(f.z);
  float c[2][2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int d = 0; d < 2; ++d)
        c[a][b][d] = hash01(i + a, j + b, k + d, seed);
  auto lerp = [](float x, float y, float w) { return x + (y - x) * w; };
  const float x00 = lerp(c[0][0][0], c[1][0][0], t.x), x10 = lerp(c[0][1][0], c[1][1][0], t.x);
  const float x01 = lerp(c[0][0][1], c[1][0][1], t.x), x11 = lerp(c[0][1][1], c[1][1][1], t.x);
  return lerp(lerp(x00, x10, t.y), lerp(x01, x11, t.y), t.z);
}

float fbm3(glm::vec3 p, std::uint32_t seed, int octaves = 3) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise3(p, seed + 97u * o);
    norm += amp;
    amp *= 0.5f;
    p *= 2.03f;
  }
  return sum / norm;
}

glm::vec3 mix3(glm::vec3 a, glm::vec3 b, float t) {
  return a + (b - a) * std::clamp(t, 0.0f, 1.0f);
}

// Volcanic rock, linear: dark basalt in bands with rusty and ashen layers.
glm::vec4 rock_color(glm::vec3 p, std::uint32_t seed, float light = 1) {
  const glm::vec3 basalt(0.045f, 0.035f, 0.034f), rust(0.16f, 0.065f, 0.04f), ash(0.11f, 0.10f, 0.095f);
  const float n = fbm3(p * 0.45f, seed);
  const float band = 0.5f + 0.5f * std::sin(p.y * 2.1f + n * 4.0f);
  glm::vec3 c = mix3(basalt, rust, band * band * 0.9f);
  c = mix3(c, ash, std::max(0.0f, fbm3(p * 1.3f, seed + 5) - 0.55f) * 2.2f);
  c *= (0.8f + 0.4f * fbm3(p * 3.1f, seed + 9)) * light;
  return glm::vec4(c, 1);
}

// Turns a mesh's vertex colours into a material colour (their per-channel top) and colours relative to it, so
// that a reader without vertex colours still shows the piece in about its own colour.
int rock_material(Scene& scene, Mesh& mesh, std::string name, float roughness = 0.95f) {
  glm::vec3 top(1e-4f);
  for (const glm::vec4& c : mesh.colors)
    top = glm::max(top, glm::vec3(c));
  for (glm::vec4& c : mesh.colors)
    c = glm::vec4(glm::vec3(c) / top, c.a);
  Material m;
  m.name = std::move(name);
  m.base_color = glm::vec4(top, 1);
  m.roughness = roughness;
  return scene.add_material(m);
}

int glow_material(Scene& scene, std::string name, glm::vec3 color, float alpha, bool double_sided = true) {
  Material m;
  m.name = std::move(name);
  m.base_color = glm::vec4(color, alpha);
  m.emissive = color;
  m.blend = alpha < 1;
  m.double_sided = double_sided;
  m.unlit = true;
  m.roughness = 1;
  return scene.add_material(m);
}

// ---- building blocks ----

// Faces a triangle toward `dir`, flipping it when it points the other way.
void triangle_toward(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, glm::vec3 dir) {
  const glm::vec3 n = glm::cross(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
  if (glm::dot(n, dir) < 0) std::swap(b, c);
  m.triangle(a, b, c);
}

void quad_toward(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, glm::vec3 dir) {
  triangle_toward(m, a, b, c, dir);
  triangle_toward(m, a, c, d, dir);
}

// A strip between two polylines of equal length, each quad facing away from `inside(p)` (a point it faces
// from).
void strip(Mesh& m, const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b,
           const std::function<glm::vec3(glm::vec3)>& facing,
           const std::function<glm::vec4(glm::vec3)>& color) {
  std::vector<std::uint32_t> ia, ib;
  for (const glm::vec3& p : a)
    ia.push_back(m.vertex(p, color(p)));
  for (const glm::vec3& p : b)
    ib.push_back(m.vertex(p, color(p)));
  for (std::size_t k = 0; k + 1 < a.size(); ++k) {
    const glm::vec3 mid = (a[k] + a[k + 1] + b[k] + b[k + 1]) * 0.25f;
    quad_toward(m, ia[k], ia[k + 1], ib[k + 1], ib[k], facing(mid));
  }
}

glm::vec3 radial(glm::vec3 p) {
  const glm::vec2 d(p.x, p.z);
  const float len = glm::length(d);
  return len > 1e-6f ? glm::vec3(d.x / len, 0, d.y / len) : glm::vec3(1, 0, 0);
}

glm::vec3 on_circle(float r, float theta, float y) {
  return {r * std::cos(theta), y, r * std::sin(theta)};
}

// A closed surface of revolution-like column: rings of points from top to bottom, each ring `sides` points,
// capped on top; faces point away from the axis.
Mesh column(const std::vector<std::vector<glm::vec3>>& rings,
            const std::function<glm::vec4(glm::vec3)>& color, bool cap_top, bool cap_bottom) {
  Mesh m;
  for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
    std::vector<glm::vec3> a = rings[r], b = rings[r + 1];
    a.push_back(a.front());
    b.push_back(b.front());
    strip(m, a, b, radial, color);
  }
  auto cap = [&](const std::vector<glm::vec3>& ring, glm::vec3 dir) {
    glm::vec3 c(0);
    for (const glm::vec3& p : ring)
      c += p;
    c /= static_cast<float>(ring.size());
    const std::uint32_t mid = m.vertex(c, color(c));
    std::vector<std::uint32_t> idx;
    for (const glm::vec3& p : ring)
      idx.push_back(m.vertex(p, color(p)));
    for (std::size_t k = 0; k < idx.size(); ++k)
      triangle_toward(m, mid, idx[k], idx[(k + 1) % idx.size()], dir);
  };
  if (cap_top) cap(rings.front(), {0, 1, 0});
  if (cap_bottom) cap(rings.back(), {0, -1, 0});
  return m;
}

// ---- crater pieces ----

// The radius of the volcano's flank where it meets the ground (below the lava).
constexpr float SKIRT_FOOT = 36.0f;

// The height of the gate's opening at lateral offset z: its jambs up to the spring, then a half circle.
float gate_top(float z) {
  const float half = lv::GATE_W / 2;
  if (std::abs(z) >= half) return 0;
  return lv::GATE_SPRING_Y + std::sqrt(half * half - z * z);
}

// One wall ring, 4 m tall between the inner radius and the gate's outer radius, optionally cut by the gate.
Mesh wall_ring(std::uint32_t seed, bool gate) {
  constexpr int COLS = 120, ROWS = 8;
  const float r_in = lv::R_IN, r_out = lv::GATE_OUTER_R, h = lv::WALL_H;
  auto bulge = [&](float theta, float y, float amp, std::uint32_t s) {
    // Flat at the seams with the rings above and below, and smooth around the gate.
    const float seam = std::sin(PI * std::clamp(y / h, 0.0f, 1.0f));
    float k = seam;
    if (gate) {
      const float a = std::abs(std::remainder(theta, 2 * PI));
      k *= std::clamp((a - 0.3f) / 0.25f, 0.0f, 1.0f);
    }
    const glm::vec3 q(std::cos(theta) * 3.0f, y * 0.7f, std::sin(theta) * 3.0f);
    return amp * k * fbm3(q, s);
  };
  auto color = [&](glm::vec3 p) { return rock_color(p, seed); };
  Mesh m;
  for (int side = 0; side < 2; ++side) {
    const bool inner = side == 0;
    const float R = inner ? r_in : r_out;
    // Column edges: even angles plus the jambs of the gate, so the arch's outline falls on them.
    std::vector<float> edges;
    for (int c = 0; c <= COLS; ++c)
      edges.push_back(2 * PI * c / COLS - PI);
    if (gate) {
      const float jamb = std::asin(lv::GATE_W / 2 / R);
      edges.push_back(-jamb);
      edges.push_back(jamb);
      // Finer edges across the opening for a round arch.
      for (int k = 1; k < 12; ++k)
        edges.push_back(-jamb + 2 * jamb * k / 12);
      std::sort(edges.begin(), edges.end());
      edges.erase(
          std::unique(edges.begin(), edges.end(), [](float a, float b) { return std::abs(a - b) < 1e-4f; }),
          edges.end());
    }
    for (std::size_t c = 0; c + 1 < edges.size(); ++c) {
      const float t0 = edges[c], t1 = edges[c + 1], tm = (t0 + t1) / 2;
      const bool in_gate = gate && std::abs(R * std::sin(tm)) < lv::GATE_W / 2 && std::cos(tm) > 0;
      std::vector<glm::vec3> a, b;
      for (int row = 0; row <= ROWS; ++row) {
        auto point = [&](float theta) {
          const float bottom = in_gate ? gate_top(R * std::sin(theta)) : 0.0f;
          const float y = bottom + (h - bottom) * row / ROWS;
          const float amp = inner ? 0.22f : 0.45f;
          const float rr =
              inner ? R + 0.06f + bulge(theta, y, amp, seed) : R + bulge(theta, y, amp, seed + 31);
          return on_circle(rr, theta, y);
        };
        a.push_back(point(t0));
        b.push_back(point(t1));
      }
      strip(
          m, a, b, [&](glm::vec3 p) { return inner ? -radial(p) : radial(p); }, color);
    }
  }
  // The top, flat, where the next ring stands.
  {
    std::vector<glm::vec3> in, out;
    for (int c = 0; c <= COLS; ++c) {
      const float t = 2 * PI * c / COLS;
      in.push_back(on_circle(r_in + 0.06f, t, h));
      out.push_back(on_circle(r_out, t, h));
    }
    strip(
        m, in, out, [](glm::vec3) { return glm::vec3(0, 1, 0); }, color);
  }
  if (gate) {
    // The tunnel's lining along the opening's outline, from the inner face to the outer one.
    std::vector<float> zs;
    std::vector<glm::vec3> in, out;
    const float half = lv::GATE_W / 2;
    auto add = [&](float z, float y) {
      in.push_back({std::sqrt(r_in * r_in - z * z) + 0.06f, y, z});
      out.push_back({std::sqrt(r_out * r_out - z * z), y, z});
    };
    for (int k = 0; k <= 3; ++k)
      add(-half, lv::GATE_SPRING_Y * k / 3);
    for (int k = 1; k < 24; ++k) {
      const float a = PI * k / 24;
      add(-half * std::cos(a), lv::GATE_SPRING_Y + half * std::sin(a));
    }
    for (int k = 3; k >= 0; --k)
      add(half, lv::GATE_SPRING_Y * k / 3);
    strip(
        m, in, out,
        [&](glm::vec3 p) {
          // Toward the tunnel's axis (the line z = 0, y = spring height).
          return glm::normalize(glm::vec3(0, lv::GATE_SPRING_Y - p.y, -p.z) + glm::vec3(0, 1e-3f, 0));
        },
        color);
  }
  return m;
}

Mesh cone(std::uint32_t seed) {
  constexpr int COLS = 120, ROWS = 10;
  auto color = [&](glm::vec3 p) { return rock_color(p + glm::vec3(0, lv::CONE_Y, 0), seed); };
  auto r_at = [&](float theta, float y, bool inner) {
    const float base = lv::surface_r(lv::CONE_Y + y);
    const float seam = std::sin(PI * std::clamp(y / lv::CONE_H, 0.0f, 1.0f));
    const glm::vec3 q(std::cos(theta) * 2.5f, y * 0.8f, std::sin(theta) * 2.5f);
    return inner ? base + 0.06f + 0.25f * seam * fbm3(q, seed) : base + 1.5f + 0.4f * fbm3(q, seed + 3);
  };
  Mesh m;
  for (int side = 0; side < 2; ++side) {
    const bool inner = side == 0;
    Mesh g = Mesh::grid(COLS, ROWS, true, [&](float u, float v) {
      const float theta = 2 * PI * u, y = lv::CONE_H * v;
      return on_circle(r_at(theta, y, inner), theta, y);
    });
    for (std::size_t i = 0; i < g.positions.size(); ++i)
      g.colors[i] = color(g.positions[i]);
    // grid() faces d/du × d/dv: u runs counter-clockwise seen from above, v up, so that points inward.
    if (!inner) g.flip();
    m.append(g);
  }
  std::vector<glm::vec3> in, out;
  for (int c = 0; c <= COLS; ++c) {
    const float t = 2 * PI * c / COLS;
    in.push_back(on_circle(r_at(t, lv::CONE_H, true), t, lv::CONE_H));
    out.push_back(on_circle(r_at(t, lv::CONE_H, false), t, lv::CONE_H));
  }
  strip(
      m, in, out, [](glm::vec3) { return glm::vec3(0, 1, 0); }, color);
  return m;
}

// The volcano's outer flank from the rim down to below the lava, with a canyon to the gate when asked: the
// canyon's floor lies under the lava, and above the gate the flank opens onto the wall ring's own face.
Mesh skirt(std::uint32_t seed, bool gate) {
  constexpr int COLS = 360, ROWS = 56;
  const float rim = lv::RIM_R + lv::RIM_HALF_W + 0.2f, foot = SKIRT_FOOT, top = lv::RIM_Y, low = -0.8f;
  const float half = lv::GATE_W / 2, face = lv::GATE_OUTER_R;
  std::vector<glm::vec3> pts;
  std::vector<int> side;  // in the gate's sector: -1 inside the gate's outer face, 1 outside it; 0 elsewhere
  for (int j = 0; j <= ROWS; ++j) {
    for (int i = 0; i < COLS; ++i) {
      const float t = static_cast<float>(j) / ROWS, theta = 2 * PI * i / COLS;
      const glm::vec3 q(std::cos(theta) * 4.0f, t * 6.0f, std::sin(theta) * 4.0f);
      const float r = rim + (foot - rim) * std::pow(t, 1.6f) + 2.2f * t * (fbm3(q, seed) - 0.5f);
      const float y =
          low + (top - low) * (1 - t) + 1.2f * t * (1 - t) * (fbm3(q * 1.7f, seed + 7) - 0.5f) * 4;
      glm::vec3 p = on_circle(r, theta, y);
      int s = 0;
      if (gate && p.x > 0 && std::abs(p.z) < half + 0.15f) s = r > face + 0.02f ? 1 : -1;
      if (gate && p.x > 0 && r > face + 0.02f) {
        // The canyon: a floor under the lava as wide as the gate, and steep walls either side.
        const float az = std::abs(p.z);
        p.y = std::min(p.y, az < half + 0.15f ? low : low + (az - half - 0.15f) * 3.2f);
      }
      pts.push_back(p);
      side.push_back(s);
    }
  }
  Mesh m;
  for (const glm::vec3& p : pts) {
    const float scorch = std::clamp((p.y - 12) / 7, 0.0f, 1.0f);
    m.vertex(p, rock_color(p, seed, 1.0f + 0.3f * scorch));
  }
  auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * COLS + (i % COLS)); };
  for (int j = 0; j < ROWS; ++j) {
    for (int i = 0; i < COLS; ++i) {
      const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      // Above the gate the flank would fall across the tunnel's mouth: left open.
      const bool inside = side[a] < 0 || side[b] < 0 || side[c] < 0 || side[d] < 0;
      const bool outside = side[a] > 0 || side[b] > 0 || side[c] > 0 || side[d] > 0;
      if (inside && outside) continue;
      const glm::vec3 mid = (pts[a] + pts[c]) * 0.5f;
      quad_toward(m, a, b, c, d, radial(mid) + glm::vec3(0, 0.8f, 0));
    }
  }
  return m;
}

Mesh vent_rim(std::uint32_t seed) {
  constexpr int AROUND = 96, SECTION = 20;
  Mesh m;
  auto color = [&](glm::vec3 p) { return rock_color(p + glm::vec3(0, lv::RIM_Y, 0), seed, 1.1f); };
  std::vector<std::vector<glm::vec3>> rings;
  for (int s = 0; s <= SECTION; ++s) {
    // A rounded, flat-topped section: a superellipse of half width RIM_HALF_W and half height RIM_HALF_H.
    const float a = 2 * PI * s / SECTION;
    const float c = std::cos(a), sn = std::sin(a);
    const float dx = std::copysign(std::pow(std::abs(c), 0.5f), c) * lv::RIM_HALF_W;
    const float dy = std::copysign(std::pow(std::abs(sn), 0.5f), sn) * lv::RIM_HALF_H;
    std::vector<glm::vec3> ring;
    for (int k = 0; k <= AROUND; ++k) {
      const float theta = 2 * PI * k / AROUND;
      const float jitter =
          dy < lv::RIM_HALF_H * 0.9f ? 0.06f * (fbm3(on_circle(3, theta, 0) * 2.0f, seed) - 0.5f) : 0;
      ring.push_back(on_circle(lv::RIM_R + dx + jitter, theta, lv::RIM_HALF_H + dy));
    }
    rings.push_back(std::move(ring));
  }
  for (int s = 0; s < SECTION; ++s) {
    strip(
        m, rings[s], rings[s + 1],
        [](glm::vec3 p) {
          const glm::vec3 centre = on_circle(lv::RIM_R, std::atan2(p.z, p.x), lv::RIM_HALF_H);
          return p - centre;
        },
        color);
  }
  return m;
}

// A ledge: its standing disc (top at y = 0) reaching stand_z along +z toward the crater's axis, carried by a
// rough bracket that runs back into the wall.
Mesh ledge(const lv::LedgeKind& kind, std::uint32_t seed) {
  constexpr int SIDES = 28;
  const glm::vec3 centre(0, 0, kind.stand_z);
  auto color = [&](glm::vec3 p) { return rock_color(p * 1.3f + glm::vec3(0, 3, 0), seed, 1.05f); };
  std::vector<std::vector<glm::vec3>> rings;
  const float r = kind.stand_r * 1.04f;
  const float depths[] = {0.0f, -0.08f, -0.3f, -0.6f, -1.0f, -1.35f};
  const float widths[] = {1.0f, 1.03f, 1.0f, 0.82f, 0.55f, 0.2f};
  for (int k = 0; k < 6; ++k) {
    std::vector<glm::vec3> ring;
    for (int s = 0; s < SIDES; ++s) {
      const float a = 2 * PI * s / SIDES;
      const float jitter =
          k == 0 ? 0 : 0.08f * (fbm3(glm::vec3(std::cos(a), k * 0.7f, std::sin(a)) * 2.0f, seed) - 0.5f);
      // The lower rings shift back toward the wall (−z).
      const float back = (1 - widths[k]) * kind.stand_z;
      ring.push_back(centre + glm::vec3((r * widths[k] + jitter) * std::cos(a), depths[k],
                                        (r * widths[k] + jitter) * std::sin(a) - back));
    }
    rings.push_back(std::move(ring));
  }
  return column(rings, color, true, true);
}

Mesh disc(float r, int sides, int rings_count, float y, glm::vec4 color) {
  Mesh m = Mesh::grid(sides, rings_count, true, [&](float u, float v) {
    return on_circle(std::max(1e-3f, r * (1 - v)), -2 * PI * u, y);
  });
  for (auto& c : m.colors)
    c = color;
  return m;
}

// An open tube from radius r0 at y0 to r1 at y1, its alpha fading from a0 to a1.
Mesh tube(float r0, float y0, float r1, float y1, int sides, int rows, glm::vec3 color, float a0, float a1) {
  Mesh m = Mesh::grid(sides, rows, true, [&](float u, float v) {
    return on_circle(r0 + (r1 - r0) * v, 2 * PI * u, y0 + (y1 - y0) * v);
  });
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    const float v = m.uvs[i].y;
    m.colors[i] = glm::vec4(color, a0 + (a1 - a0) * v);
  }
  return m;
}

Mesh torus(float major, float minor, int around, int section, float y) {
  return Mesh::grid(around, section, true, [&](float u, float v) {
    const float a = 2 * PI * u, b = 2 * PI * v;
    return on_circle(major + minor * std::cos(b), a, y + minor * std::sin(b));
  });
}

// ---- course props ----

// A rough stone column of unit top radius whose top is the origin, 1.7 m tall (the course stretches it):
// chunky, faceted sides that flare toward the foot, a chamfered rim, and a top that never rises above the
// standing height.
Mesh stone_variant(std::uint32_t seed, float bevel, float dome) {
  constexpr int SIDES = 16;
  Rng rng(seed);
  auto color = [&](glm::vec3 p) {
    const float shade = 0.5f + 0.5f * std::clamp((p.y + 1.7f) / 1.7f, 0.0f, 1.0f);
    const float n = 0.7f + 0.3f * fbm3(p * 2.5f, seed + 11);
    return glm::vec4(0.56f * shade * n, 0.53f * shade * n, 0.5f * shade * n, 1);
  };
  const float ys[] = {-0.02f - bevel * 0.3f, -bevel, -0.5f, -1.0f, -1.4f, -1.7f};
  const float rs[] = {0.9f, 1.02f, 1.07f, 1.1f, 1.13f, 1.16f};
  // Each side keeps its own bulge down the column, so the facets read as blocks of rock.
  std::vector<float> bulge(SIDES), twist(SIDES);
  for (int k = 0; k < SIDES; ++k) {
    bulge[k] = static_cast<float>(rng.uniform(-0.06, 0.14));
    twist[k] = static_cast<float>(rng.uniform(-0.08, 0.08));
  }
  std::vector<std::vector<glm::vec3>> rings;
  for (int k = 0; k < 6; ++k) {
    std::vector<glm::vec3> ring;
    for (int s = 0; s < SIDES; ++s) {
      const float a = 2 * PI * (s + twist[s] * k) / SIDES;
      const glm::vec3 q(std::cos(a) * 1.2f, ys[k] * 1.1f, std::sin(a) * 1.2f);
      float rr = rs[k];
      if (k >= 1) rr += bulge[s] * std::min(1.0f, k / 2.0f) + 0.14f * (fbm3(q, seed) - 0.5f);
      if (k == 1) rr = std::max(rr, 1.0f);
      const float dy = k >= 2 ? static_cast<float>(rng.uniform(-0.06, 0.06)) : 0;
      ring.push_back({rr * std::cos(a), ys[k] + dy, rr * std::sin(a)});
    }
    rings.push_back(std::move(ring));
  }
  Mesh m = column(rings, color, false, true);
  // The top: a low dome under the standing height, meeting the chamfer ring.
  const std::uint32_t mid = m.vertex({0, 0, 0}, color({0, 0, 0}));
  std::vector<std::uint32_t> ring;
  for (const glm::vec3& p : rings.front()) {
    glm::vec3 q = p * 0.6f;
    q.y = -dome * 0.4f;
    ring.push_back(m.vertex(q, color(q)));
  }
  for (std::size_t k = 0; k < ring.size(); ++k)
    triangle_toward(m, mid, ring[k], ring[(k + 1) % ring.size()], {0, 1, 0});
  std::vector<glm::vec3> a, b;
  for (std::size_t k = 0; k <= ring.size(); ++k) {
    a.push_back(m.positions[ring[k % ring.size()]]);
    glm::vec3 edge = rings.front()[k % ring.size()];
    edge.y = -dome;
    b.push_back(edge);
  }
  strip(
      m, a, b, [](glm::vec3) { return glm::vec3(0, 1, 0); }, color);
  std::vector<glm::vec3> c, d;
  for (std::size_t k = 0; k <= ring.size(); ++k) {
    glm::vec3 edge = rings.front()[k % ring.size()];
    edge.y = -dome;
    c.push_back(edge);
    d.push_back(rings.front()[k % ring.size()]);
  }
  strip(m, c, d, radial, color);
  return m;
}

// A curb block beside the road: a rounded, chipped stone whose local x points away from the road's centre
// line, its origin on the road's edge at the road's height.
Mesh curb(std::uint32_t seed, float length, float height, float lean) {
  constexpr int AROUND = 16;
  const float cx = 0.1f, hx = 0.2f, hz = length / 2;
  const float ys[] = {height, height - 0.04f, height * 0.45f, -0.12f};
  const float grow[] = {-0.05f, 0.0f, 0.015f, 0.03f};
  Rng rng(seed);
  std::vector<float> chip(AROUND);
  for (float& c : chip)
    c = static_cast<float>(rng.uniform(-0.025, 0.025));
  std::vector<std::vector<glm::vec3>> rings;
  for (int k = 0; k < 4; ++k) {
    std::vector<glm::vec3> ring;
    for (int a = 0; a < AROUND; ++a) {
      // A squircle: flat faces with round corners.
      const float t = 2 * PI * (a + 0.5f) / AROUND, c = std::cos(t), sn = std::sin(t);
      const float x = std::copysign(std::pow(std::abs(c), 0.35f), c) * (hx + grow[k] + chip[a]);
      const float z = std::copysign(std::pow(std::abs(sn), 0.35f), sn) * (hz + grow[k] + chip[a]);
      ring.push_back({cx + x + lean * ys[k], ys[k] + (k == 0 ? chip[a] * 0.6f : 0), z});
    }
    rings.push_back(std::move(ring));
  }
  auto color = [&](glm::vec3 p) { return glm::vec4(glm::vec3(0.48f + 0.22f * fbm3(p * 7.0f, seed)), 1); };
  return column(rings, color, true, true);
}

// A pier under the road, across its width (local x), its head at the origin, 1.7 m deep (stretched).
Mesh pillar(std::uint32_t seed, float top_half, float bottom_half) {
  const float ys[] = {0.0f, -0.25f, -0.9f, -1.7f};
  std::vector<std::vector<glm::vec3>> rings;
  for (int k = 0; k < 4; ++k) {
    const float t = -ys[k] / 1.7f;
    const float hx = top_half + (bottom_half - top_half) * std::sqrt(t), hz = 0.32f + 0.08f * t;
    std::vector<glm::vec3> ring;
    for (int s = 0; s < 12; ++s) {
      // A rounded rectangle of 12 points.
      const float a = 2 * PI * (s + 0.5f) / 12;
      const float c = std::cos(a), sn = std::sin(a);
      const float x = std::copysign(std::pow(std::abs(c), 0.3f), c) * hx;
      const float z = std::copysign(std::pow(std::abs(sn), 0.3f), sn) * hz;
      const glm::vec3 q(x, ys[k], z);
      const float j = k == 0 ? 0 : 0.06f * (fbm3(q * 2.0f, seed) - 0.5f);
      ring.push_back({x * (1 + j), ys[k], z * (1 + j)});
    }
    rings.push_back(std::move(ring));
  }
  auto color = [&](glm::vec3 p) { return glm::vec4(glm::vec3(0.5f + 0.15f * fbm3(p * 3.0f, seed)), 1); };
  return column(rings, color, true, true);
}

Mesh far_volcano(std::uint32_t seed, Mesh& lava) {
  constexpr int COLS = 64, ROWS = 14;
  const float base = 62, rim = 10, height = 48, crater = 6;
  Mesh m;
  std::vector<glm::vec3> pts;
  for (int j = 0; j <= ROWS; ++j) {
    for (int i = 0; i < COLS; ++i) {
      const float t = static_cast<float>(j) / ROWS, theta = 2 * PI * i / COLS;
      const glm::vec3 q(std::cos(theta) * 3.0f, t * 4.0f, std::sin(theta) * 3.0f);
      const float r = rim + (base - rim) * std::pow(t, 1.5f) * (0.9f + 0.2f * fbm3(q, seed));
      const float y = height * (1 - t) + (t > 0 && t < 1 ? 3.0f * (fbm3(q * 2.0f, seed + 1) - 0.5f) : 0);
      pts.push_back(on_circle(r, theta, y));
    }
  }
  for (const glm::vec3& p : pts) {
    glm::vec4 c = rock_color(p * 0.25f, seed, 1.1f);
    const float ashy = std::clamp((p.y - 30) / 18, 0.0f, 1.0f);
    c = glm::vec4(mix3(glm::vec3(c), glm::vec3(0.14f, 0.12f, 0.12f), ashy * 0.6f), 1);
    m.vertex(p, c);
  }
  for (int j = 0; j < ROWS; ++j) {
    for (int i = 0; i < COLS; ++i) {
      const auto a = static_cast<std::uint32_t>(j * COLS + i),
                 b = static_cast<std::uint32_t>(j * COLS + (i + 1) % COLS);
      const auto c = b + COLS, d = a + COLS;
      quad_toward(m, a, b, c, d, radial(pts[a]) + glm::vec3(0, 0.6f, 0));
    }
  }
  // The crater's inner wall down to a glowing pool.
  std::vector<glm::vec3> top, bottom;
  for (int i = 0; i <= COLS; ++i) {
    top.push_back(pts[i % COLS]);
    bottom.push_back(on_circle(rim * 0.7f, 2 * PI * (i % COLS) / COLS, height - crater));
  }
  strip(
      m, top, bottom, [](glm::vec3 p) { return -radial(p) + glm::vec3(0, 0.3f, 0); },
      [&](glm::vec3 p) { return rock_color(p * 0.25f, seed); });
  lava = disc(rim * 0.72f, COLS, 2, height - crater + 0.2f, glm::vec4(1));
  return m;
}

void flag(Scene& scene, std::uint32_t seed) {
  Mesh pole;
  {
    std::vector<std::vector<glm::vec3>> rings;
    for (float y : {2.45f, 0.0f}) {
      std::vector<glm::vec3> ring;
      for (int s = 0; s < 10; ++s)
        ring.push_back(on_circle(0.045f, 2 * PI * s / 10, y));
      rings.push_back(std::move(ring));
    }
    pole = column(
        rings, [](glm::vec3) { return glm::vec4(1); }, true, true);
  }
  Mesh ball = Mesh::grid(12, 8, true, [](float u, float v) {
    const float a = 2 * PI * u, b = PI * (v - 0.5f);
    return glm::vec3(0.09f * std::cos(b) * std::cos(a), 2.5f + 0.09f * std::sin(b),
                     0.09f * std::cos(b) * std::sin(a));
  });
  ball.flip();
  // The cloth: a checkered banner in the wind, each square with its own corners.
  Mesh cloth;
  constexpr int NX = 8, NY = 5;
  const float w = 1.05f, h = 0.62f, top = 2.38f;
  Rng rng(seed);
  const float phase = static_cast<float>(rng.uniform(0, 6.28));
  auto point = [&](int i, int j) {
    const float u = static_cast<float>(i) / NX, v = static_cast<float>(j) / NY;
    const float wave = 0.09f * u * std::sin(u * 7.0f + phase) + 0.03f * u * std::sin(v * 4.0f);
    return glm::vec3(0.05f + w * u, top - h * v - 0.05f * u * u, wave);
  };
  for (int j = 0; j < NY; ++j) {
    for (int i = 0; i < NX; ++i) {
      const glm::vec4 c = (i + j) % 2 ? glm::vec4(0.92f, 0.92f, 0.9f, 1) : glm::vec4(0.02f, 0.02f, 0.025f, 1);
      const auto a = cloth.vertex(point(i, j), c), b = cloth.vertex(point(i + 1, j), c),
                 cc = cloth.vertex(point(i + 1, j + 1), c), d = cloth.vertex(point(i, j + 1), c);
      quad_toward(cloth, a, b, cc, d, {0, 0, 1});
    }
  }
  Material metal;
  metal.name = "lava-flag-pole";
  metal.base_color = {0.75f, 0.75f, 0.78f, 1};
  metal.metallic = 0.8f;
  metal.roughness = 0.35f;
  const int pole_mat = scene.add_material(metal);
  Material gold = metal;
  gold.name = "lava-flag-ball";
  gold.base_color = {1.0f, 0.7f, 0.15f, 1};
  const int gold_mat = scene.add_material(gold);
  Material cloth_mat;
  cloth_mat.name = "lava-flag-cloth";
  cloth_mat.roughness = 0.8f;
  cloth_mat.double_sided = true;
  const int cloth_id = scene.add_material(cloth_mat);
  const int mesh = scene.add_mesh("lava-flag", {{pole, pole_mat}, {ball, gold_mat}, {cloth, cloth_id}});
  scene.add_node({.name = "lava-flag", .mesh = mesh});
}

// A scene of one node of the piece's name holding one mesh of one part.
Scene single(std::string_view name, Mesh mesh, const std::function<int(Scene&, Mesh&)>& material) {
  Scene scene;
  const int mat = material(scene, mesh);
  const int id = scene.add_mesh(std::string(name), {{std::move(mesh), mat}});
  scene.add_node({.name = std::string(name), .mesh = id});
  return scene;
}

auto rock(std::string name) {
  return [name](Scene& s, Mesh& m) { return rock_material(s, m, name); };
}

auto glow(std::string name, glm::vec3 color, float alpha, bool double_sided = true) {
  return [=](Scene& s, Mesh&) { return glow_material(s, name, color, alpha, double_sided); };
}

// A scene of one root holding several variant nodes ("<name>-a", "-b", ...), each its own mesh.
Scene variants(std::string_view name, const std::vector<Mesh>& meshes, float roughness) {
  Scene scene;
  const int root = scene.add_node({.name = std::string(name)});
  for (std::size_t k = 0; k < meshes.size(); ++k) {
    Mesh m = meshes[k];
    const std::string child = fmt::format("{}-{}", name, static_cast<char>('a' + k));
    const int mat = rock_material(scene, m, child, roughness);
    const int id = scene.add_mesh(child, {{std::move(m), mat}});
    // Side by side when a viewer shows the whole scene; the course takes each mesh on its own.
    scene.add_node({.name = child, .mesh = id, .parent = root});
  }
  return scene;
}

}  // namespace

std::span<const std::string_view> piece_names() {
  return PIECES;
}

std::span<const std::string_view> crater_piece_names() {
  return CRATER_PIECES;
}

std::vector<std::string> named_nodes(std::string_view piece) {
  if (piece == "lava-stone" || piece == "lava-stone-start" || piece == "lava-stone-goal")
    return {fmt::format("{}-a", piece), fmt::format("{}-b", piece), fmt::format("{}-c", piece)};
  if (piece == "lava-road-pillar") return {"lava-road-pillar-a", "lava-road-pillar-b"};
  return {std::string(piece)};
}

Scene piece(std::string_view name, std::uint32_t seed) {
  const glm::vec3 lava_orange(1.0f, 0.36f, 0.06f);
  if (name == "lava-crater-gate") return single(name, wall_ring(seed, true), rock(std::string(name)));
  if (name == "lava-crater-wall-a" || name == "lava-crater-wall-b")
    return single(name, wall_ring(seed, false), rock(std::string(name)));
  if (name == "lava-crater-cone") return single(name, cone(seed), rock(std::string(name)));
  if (name == "lava-crater-skirt-gate") return single(name, skirt(seed, true), rock(std::string(name)));
  if (name == "lava-crater-skirt") return single(name, skirt(seed, false), rock(std::string(name)));
  if (name == "lava-vent-rim") return single(name, vent_rim(seed), rock(std::string(name)));
  if (name == "lava-ledge-m") return single(name, ledge(lv::LEDGE_M, seed), rock(std::string(name)));
  if (name == "lava-ledge-l") return single(name, ledge(lv::LEDGE_L, seed), rock(std::string(name)));
  if (name == "lava-crater-pool")
    return single(name, disc(lv::R_IN + lv::POOL_MARGIN, 64, 6, 0, glm::vec4(1)),
                  glow(std::string(name), lava_orange, 1));
  if (name == "lava-crater-band") {
    Mesh band = tube(lv::R_IN - 0.02f, -0.2f, lv::R_IN - 0.02f, 1.6f, 64, 4, lava_orange, 1.0f, 0.0f);
    band.flip();  // seen from inside the crater
    return single(name, band, glow(std::string(name), lava_orange, 0.9f));
  }
  if (name == "lava-sky-disc") {
    Mesh d = disc(lv::R_TOP - 0.1f, 48, 3, 0, glm::vec4(1));
    d.flip();  // it faces down, into the crater
    // Only from inside the crater: from above, the vent shows the crater below it.
    return single(name, d, glow(std::string(name), {0.72f, 0.86f, 1.0f}, 1, false));
  }
  if (name == "lava-sun-shaft")
    return single(name, tube(3.0f, 0.0f, 5.2f, -17.0f, 40, 1, {1.0f, 0.93f, 0.75f}, 0.12f, 0.0f),
                  glow(std::string(name), {1.0f, 0.93f, 0.75f}, 0.5f));
  if (name == "lava-exit-beacon")
    return single(name, tube(1.3f, 0.2f, 2.2f, 32.0f, 32, 1, {1.0f, 0.85f, 0.45f}, 0.45f, 0.0f),
                  glow(std::string(name), {1.0f, 0.85f, 0.45f}, 0.6f));
  if (name == "lava-glow-collar")
    return single(name, torus(lv::RIM_R - lv::RIM_HALF_W, 0.12f, 96, 8, lv::RIM_HALF_H * 2),
                  glow(std::string(name), lava_orange, 1));
  if (name == "lava-volcano-far") {
    Mesh lava;
    Mesh rockm = far_volcano(seed, lava);
    Scene scene;
    const int rmat = rock_material(scene, rockm, "lava-volcano-far");
    const int lmat = glow_material(scene, "lava-volcano-far-lava", lava_orange, 1);
    const int id = scene.add_mesh("lava-volcano-far", {{std::move(rockm), rmat}, {std::move(lava), lmat}});
    scene.add_node({.name = "lava-volcano-far", .mesh = id});
    return scene;
  }
  if (name == "lava-flag") {
    Scene scene;
    flag(scene, seed);
    return scene;
  }
  if (name == "lava-stone")
    return variants(name,
                    {stone_variant(seed, 0.1f, 0.02f), stone_variant(seed + 1, 0.16f, 0.04f),
                     stone_variant(seed + 2, 0.12f, 0.03f)},
                    0.95f);
  if (name == "lava-stone-start")
    return variants(name,
                    {stone_variant(seed, 0.2f, 0.01f), stone_variant(seed + 1, 0.24f, 0.02f),
                     stone_variant(seed + 2, 0.18f, 0.01f)},
                    0.9f);
  if (name == "lava-stone-goal")
    return variants(name,
                    {stone_variant(seed, 0.08f, 0.0f), stone_variant(seed + 1, 0.1f, 0.01f),
                     stone_variant(seed + 2, 0.09f, 0.0f)},
                    0.8f);
  if (name == "lava-road-curb-a")
    return single(name, curb(seed, 0.92f, 0.22f, 0.0f), rock(std::string(name)));
  if (name == "lava-road-curb-b")
    return single(name, curb(seed, 0.85f, 0.18f, -0.1f), rock(std::string(name)));
  if (name == "lava-road-curb-c")
    return single(name, curb(seed, 0.95f, 0.26f, 0.05f), rock(std::string(name)));
  if (name == "lava-road-pillar")
    return variants(name, {pillar(seed, 1.55f, 0.95f), pillar(seed + 1, 1.5f, 1.1f)}, 0.95f);
  return {};
}

// ---- the course ----

namespace {

struct LevelStyle {
  int stones;     // before the crater
  float gap;      // edge-to-edge gap between plain stones
  float gap_var;  // its spread
  float rise;     // most a stone's top rises over the one before
  float gravity_k, speed_k, coyote_s, buffer_s;
  int checkpoint_every;
  lv::HazardRule hazard;
};

constexpr float LAVA_Y = -0.45f;
constexpr float TOP = LAVA_Y + 0.45f;  // the usual stone top, 0.45 m over the lava

lv::CourseLevel make_level(const LevelStyle& style, std::uint32_t seed) {
  Rng rng(seed);
  lv::CourseLevel level;
  level.gravity_k = style.gravity_k;
  level.speed_k = style.speed_k;
  level.coyote_s = style.coyote_s;
  level.buffer_s = style.buffer_s;
  level.checkpoint_every = style.checkpoint_every;
  level.hazard = style.hazard;
  auto& s = level.stones;
  auto add = [&](float x, float y, float z, float r, std::string kind = "", std::string seg = "") {
    s.push_back({x, y, z, r, std::move(kind), std::move(seg), std::nullopt});
  };
  // The start: a short road of four path stones, the last one the start rock.
  for (int k = 0; k < 4; ++k)
    add(0, TOP, 2.4f * k, 1.4f, "path", "start");
  // The stones: a course that winds gently along +z, with a bridge of path stones halfway.
  float x = 0, z = s.back().z, y = TOP, r_prev = 1.4f, heading = 0;
  const int bridge_at = style.stones / 2;
  for (int k = 0; k < style.stones; ++k) {
    if (k == bridge_at) {
      // A bridge: five path stones 2.2 m apart, climbing a little.
      const float r = 1.3f;
      for (int b = 0; b < 5; ++b) {
        const float step = b == 0 ? r_prev + r + style.gap * 0.6f : 2.2f;
        x += step * std::sin(heading);
        z += step * std::cos(heading);
        y = std::min(y + 0.12f, TOP + 1.6f);
        add(x, y, z, r, "path", "bridge");
        r_prev = r;
      }
      continue;
    }
    heading = std::clamp(heading + static_cast<float>(rng.uniform(-0.35, 0.35)), -0.6f, 0.6f);
    const float r = static_cast<float>(rng.uniform(0.85, 1.35));
    const float gap = std::max(0.2f, style.gap + static_cast<float>(rng.uniform(-1, 1)) * style.gap_var);
    const float step = r_prev + gap + r;
    x += step * std::sin(heading);
    z += step * std::cos(heading);
    // Tops wander between the lava's glow and a metre and a half above it.
    y = std::clamp(y + static_cast<float>(rng.uniform(-style.rise, style.rise)), TOP, TOP + 1.4f);
    add(x, y, z, r);
    r_prev = r;
  }
  // Back toward the middle and down to the floor of the crater: two stones before the gate.
  const lv::CraterPlan plan = lv::crater_plan();
  // The crater lies ahead along +z, its gate facing back along the course (local +x is world −z).
  lv::CraterPlace place;
  place.rot = PI / 2;
  place.cy = LAVA_Y;
  // Straight ahead, far enough that the last stone stands clear of the volcano's flank (36 m from its axis at
  // the foot): the way in runs up the canyon to the gate, along the crater's axis.
  place.cx = x;
  place.cz = z + SKIRT_FOOT + 2.0f + r_prev;
  auto world = [&](glm::vec3 local) { return place.to_world(local); };
  const glm::vec3 outside = world({12.7f, 0.4f, 0});
  const glm::vec3 in_gate = world({9.7f, 0.25f, 0});
  const float outside_r = 1.2f;
  // Stones toward the one outside the gate, evenly spread at about the level's gap, stepping down to its
  // height.
  {
    const glm::vec2 from(x, z), to(outside.x, outside.z);
    const float dist = glm::distance(from, to), r = 1.1f;
    const float free = dist - r_prev - outside_r;
    int n = 0;
    while ((free - 2 * r * n) / (n + 1) > style.gap + 0.05f)
      ++n;
    const float gap = (free - 2 * r * n) / (n + 1);
    const glm::vec2 dir = (to - from) / dist;
    float along = r_prev;
    const float y0 = y;
    for (int k = 0; k < n; ++k) {
      along += gap + r;
      const glm::vec2 p = from + dir * along;
      add(p.x, y0 + (outside.y - y0) * (k + 1) / (n + 1), p.y, r);
      along += r;
    }
  }
  add(outside.x, outside.y, outside.z, outside_r);
  add(in_gate.x, in_gate.y, in_gate.z, 1.25f);
  // The crater: its entry (the checkpoint holding the crater place), one stepping stone, the ledges, the
  // exits.
  const glm::vec3 entry = world(plan.entry.center);
  level.crater_entry = static_cast<int>(s.size());
  s.push_back({entry.x, entry.y, entry.z, plan.entry.r, "checkpoint", "", place});
  const glm::vec3 step = world({7.2f, 0.55f, 2.0f});
  add(step.x, step.y, step.z, 0.8f);
  for (const lv::Ledge& l : plan.ledges) {
    const glm::vec3 p = world(l.stand);
    add(p.x, p.y, p.z, l.stand_r, "ledge");
  }
  // The exits from the one nearest the last ledge, round the rim.
  const glm::vec3 last = plan.ledges.back().stand;
  int first = 0;
  float best = 1e9f;
  for (int k = 0; k < 8; ++k) {
    const float d = glm::distance(glm::vec2(last.x, last.z),
                                  glm::vec2(plan.rim_stones[k].center.x, plan.rim_stones[k].center.z));
    if (d < best) best = d, first = k;
  }
  for (int k = 0; k < 8; ++k) {
    const lv::PlanStone& rim = plan.rim_stones[(first + k) % 8];
    const glm::vec3 p = world(rim.center);
    add(p.x, p.y, p.z, rim.r, "exit");
  }
  level.goal = static_cast<int>(s.size()) - 1;
  return level;
}

}  // namespace

lv::CourseData course() {
  lv::CourseData data;
  data.lava_y = LAVA_Y;
  const LevelStyle styles[] = {
      {16, 0.55f, 0.2f, 0.25f, 0.7f, 1.0f, 0.18f, 0.16f, 6, {0.22f, 1.2f, true}},
      {24, 0.95f, 0.3f, 0.4f, 0.75f, 1.0f, 0.15f, 0.14f, 8, {0.32f, 0.9f, true}},
      {32, 1.35f, 0.35f, 0.55f, 0.8f, 1.05f, 0.12f, 0.12f, 0, {0.42f, 0.6f, false}},
  };
  for (int k = 0; k < 3; ++k)
    data.levels.push_back(make_level(styles[k], 101u + 17u * k));
  return data;
}

}  // namespace lava

namespace {

using namespace lava;

// The road's cobbles: dark basalt setts in a glowing, ashy joint, seamless both ways.
void make_road_texture(Output& out) {
  constexpr int SIZE = 512, CELLS = 8;
  const std::uint32_t seed = out.seed_of("road");
  Pixels albedo(SIZE, SIZE);
  std::vector<float> height(static_cast<std::size_t>(SIZE) * SIZE);
  parallel_for(SIZE, [&](int y) {
    for (int x = 0; x < SIZE; ++x) {
      const float u = (x + 0.5f) / SIZE * CELLS, v = (y + 0.5f) / SIZE * CELLS;
      // Distance to the nearest cell point and to the second: the joint is where they are alike.
      float d1 = 9, d2 = 9;
      int best = 0;
      const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
      for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
          const int ci = ((i + di) % CELLS + CELLS) % CELLS, cj = ((j + dj) % CELLS + CELLS) % CELLS;
          std::uint32_t h =
              static_cast<std::uint32_t>(ci) * 73856093u ^ static_cast<std::uint32_t>(cj) * 19349663u ^ seed;
          h = (h ^ (h >> 13)) * 1274126177u;
          const float px = i + di + 0.2f + 0.6f * ((h & 0xffff) / 65535.0f);
          const float py = j + dj + 0.2f + 0.6f * ((h >> 16) / 65535.0f);
          const float d = std::hypot(px - u, py - v);
          if (d < d1) {
            d2 = d1;
            d1 = d;
            best = static_cast<int>(h & 0xff);
          } else if (d < d2) {
            d2 = d;
          }
        }
      }
      const float edge = d2 - d1;  // 0 on the joint
      const float stone = std::clamp(edge / 0.12f, 0.0f, 1.0f);
      const float grain = tile_fbm(u * 4, v * 4, CELLS * 4, 3, seed + 2);
      height[static_cast<std::size_t>(y) * SIZE + x] =
          0.02f * std::sqrt(stone) * (1 - 0.4f * d1) + 0.002f * grain;
      const float tone = 0.75f + 0.25f * (best / 255.0f);
      const Rgba rock{0.2f * tone + 0.03f * grain, 0.17f * tone + 0.02f * grain, 0.16f * tone + 0.02f * grain,
                      1};
      const Rgba joint{0.55f, 0.22f, 0.08f, 1};
      const float k = stone * stone;
      albedo.set(x, y,
                 {joint.r + (rock.r - joint.r) * k, joint.g + (rock.g - joint.g) * k,
                  joint.b + (rock.b - joint.b) * k, 1});
    }
  });
  const Pixels normal = normal_map(height, SIZE, SIZE, 2.8f);
  Asset asset;
  const std::string a = encode_webp(albedo, 85), n = encode_webp(normal, 90);
  if (a.empty() || n.empty()) return out.fail("texture/lava-road: WebP encoding failed");
  asset.files["albedo:512"] = out.file("texture/lava-road-albedo-512.webp", a);
  asset.files["normal:512"] = out.file("texture/lava-road-normal-512.webp", n);
  asset.meta = {{"tileM", 2.8}};
  out.asset("texture/lava-road", std::move(asset));
}

}  // namespace

qv::Result<void> generate_lava(Output& out) {
  const auto names = piece_names();
  std::vector<std::string> paths(names.size());
  std::vector<int> tris(names.size());
  parallel_for(static_cast<int>(names.size()), [&](int i) {
    const Scene scene = piece(names[i], out.seed_of(names[i]));
    tris[i] = scene.triangles();
    const std::string glb = write_glb(scene);
    if (glb.empty()) return out.fail(fmt::format("{}: the glTF writer failed", names[i]));
    paths[i] = out.file(fmt::format("prop/{}.glb", names[i]), glb);
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    Asset asset;
    asset.files["gd"] = paths[i];
    asset.meta = {{"tris", tris[i]}};
    out.asset(fmt::format("prop/{}", names[i]), std::move(asset));
  }
  make_road_texture(out);
  out.pack_file(qavrin::lava::COURSE_PATH, qv::io::dump_json(qavrin::lava::course_json(course()), 1) + "\n");
  return {};
}

}  // namespace qavrin::studio
