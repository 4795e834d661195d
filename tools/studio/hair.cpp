/*
 * Builds a head of hair as a closed shell over the head's sweep, with a painted strand texture.
 * cover_of() describes a style by its length and thickness at each angle, and make_hair() samples
 * that on a grid of rows down the hair and columns around the head. add_grid() turns the samples
 * into an outer surface, an inner one and a rim between them. The ponytail then gets two sweeps of
 * its own. Normals come last, since the grids supply only positions, uvs and triangles.
 */
#include "tools/studio/hair.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "tools/studio/pixels.h"

namespace qavrin::studio {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
// The styles offered to callers. cover_of() also knows "base", which make_hair() accepts although
// it is not listed here.
constexpr std::array<std::string_view, 4> STYLES = {"bob", "longwavy", "ponytail", "shortclassic"};

// Eases from 0 at a to 1 at b and stays flat outside; a and b must differ. A quarter of the way
// gives 0.0625 * 2.5, about 0.16.
float smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// How a style covers the head: the arc from the crown down to its edge at each angle (0 faces front), how
// thick it lies, and whether below the head's widest line it hangs straight down or keeps to the head.
struct Cover {
  // Left empty for an unknown style, which is how make_hair() recognises one.
  std::function<float(float theta)> length;
  std::function<float(float theta, float arc)> thickness;
  bool hangs = false;
  float flare = 0;  // cm more per 10 cm of hanging length
  float wave = 0;   // cm of waves on the hanging part
};

// Blends three lengths around the head, the same on left and right. For the bob (21, 38.5, 40.5,
// face 1.05) the length is 21 up to 0.8 radians, 29.75 at 1.05 and 38.5 from 1.3 on. From 0.55 PI
// it eases towards 40.5, reached at 0.95 PI.
float by_angle(float theta, float front, float side, float back, float face_half_width) {
  const float a = std::abs(std::remainder(theta, 2 * PI));  // 0 front .. pi back
  const float to_side = smoothstep(face_half_width - 0.25f, face_half_width + 0.25f, a);
  const float to_back = smoothstep(PI * 0.55f, PI * 0.95f, a);
  return front + (side - front) * to_side + (back - side) * to_back;
}

Cover cover_of(std::string_view style) {
  if (style == "base") {
    return {[](float t) { return by_angle(t, 18.4f, 22.7f, 41.0f, 1.0f); },
            [](float, float) { return 0.45f; }};
  }
  if (style == "shortclassic") {
    return {[](float t) { return by_angle(t, 17.0f, 23.0f, 40.0f, 1.0f); },
            [](float t, float arc) {
              // Fuller on top and on the left of a side parting, with a lifted front.
              const float top = 1.0f - smoothstep(6.0f, 20.0f, arc);
              const float part = 0.5f + 0.5f * std::sin(t);
              const float front = std::max(0.0f, std::cos(t)) * (1.0f - smoothstep(10.0f, 17.0f, arc));
              // At the front near the crown this gives 1.2 + 1.3 + 0.3 + 1.2 = 4.0 cm, at the
              // fuller side 3.1 and at the other 2.5. Beyond an arc of 20 cm only the 1.2 remains.
              return 1.2f + 1.3f * top + 0.6f * part * top + 1.2f * front;
            }};
  }
  if (style == "bob") {
    return {[](float t) { return by_angle(t, 21.0f, 38.5f, 40.5f, 1.05f); },
            [](float, float arc) { return 1.8f + 0.7f * (1.0f - smoothstep(0.0f, 14.0f, arc)); }, true, 1.6f};
  }
  if (style == "longwavy") {
    return {[](float t) { return by_angle(t, 19.5f, 47.0f, 64.0f, 1.05f); },
            [](float, float arc) { return 1.7f + 0.6f * (1.0f - smoothstep(0.0f, 14.0f, arc)); }, true, 1.0f,
            0.9f};
  }
  if (style == "ponytail") {
    // Only the close cap over the scalp; make_hair() adds the tail and its tie.
    return {[](float t) { return by_angle(t, 17.5f, 22.5f, 35.0f, 1.0f); },
            [](float, float) { return 0.9f; }};
  }
  return {};
}

struct Palette {
  std::uint32_t base;
  float strand_contrast;
};

Palette palette_of(std::string_view style) {
  if (style == "bob") return {0x4A3328, 0.22f};
  if (style == "longwavy") return {0xC09055, 0.18f};
  if (style == "ponytail") return {0x7A4A2C, 0.2f};
  if (style == "shortclassic") return {0x5A3C28, 0.22f};
  return {0x3E2C22, 0.16f};
}

void paint_texture(Hair& hair, std::string_view style, std::uint32_t seed) {
  const Palette pal = palette_of(style);
  const Rgba base = hex(pal.base);
  Pixels p(64, 128);
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < p.height; ++y) {
    // Across the width, 64 * 0.5 = 32 and 64 * 0.125 = 8, the same numbers that the noise calls
    // receive. Change the width and these factors together.
    for (int x = 0; x < p.width; ++x) {
      // Strands run down the picture: fine noise across them, slow noise along them.
      const float across = tile_fbm(static_cast<float>(x) * 0.5f, static_cast<float>(y) * 0.03f, 32, 3, seed);
      const float clump =
          tile_noise(static_cast<float>(x) * 0.125f, static_cast<float>(y) * 0.02f, 8, seed + 7);
      // One factor for all three channels makes strands lighter or darker without shifting their
      // hue.
      const float k = 1.0f + pal.strand_contrast * across + 0.08f * clump;
      const Rgba c{base.r * k, base.g * k, base.b * k, 1};
      p.set(x, y, c);
      // The mean is taken from the stored bytes rather than from the float colour, so it matches
      // the finished picture.
      const std::uint8_t* px = p.at(x, y);
      for (int i = 0; i < 3; ++i)
        sum[i] += px[i];
    }
  }
  const double n = static_cast<double>(p.width) * p.height;
  for (int i = 0; i < 3; ++i)
    hair.mean_rgb[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(sum[i] / n));
  hair.texture_width = p.width;
  hair.texture_height = p.height;
  hair.texture_rgba = std::move(p.rgba);
}

// A grid of rows (down the hair) by columns (around the head), columns wrapping; row 0 is one point when
// `pole`. Faces point away from `inside`, or toward it with face_inside.
void add_grid(FigureMesh& mesh, int rows, int columns, bool pole, glm::vec3 inside, bool face_inside,
              const std::function<glm::vec3(int row, int column)>& point,
              const std::function<glm::vec2(int row, int column)>& uv) {
  // Maps each grid place to its vertex. With a pole, all columns of row 0 share one vertex, made
  // from column 0 alone.
  std::vector<std::uint32_t> index(static_cast<std::size_t>((rows + 1) * columns));
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (pole && r == 0 && c > 0) {
        index[static_cast<std::size_t>(c)] = index[0];
        continue;
      }
      index[static_cast<std::size_t>(r * columns + c)] = static_cast<std::uint32_t>(mesh.positions.size());
      mesh.positions.push_back(point(r, c));
      mesh.uvs.push_back(uv(r, c));
    }
  }
  std::vector<std::uint32_t> tris;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const int c1 = (c + 1) % columns;
      const std::uint32_t a = index[static_cast<std::size_t>(r * columns + c)];
      const std::uint32_t b = index[static_cast<std::size_t>(r * columns + c1)];
      const std::uint32_t d = index[static_cast<std::size_t>((r + 1) * columns + c)];
      const std::uint32_t e = index[static_cast<std::size_t>((r + 1) * columns + c1)];
      // At the pole a and b are the same vertex, so this triangle would have no area. A pole grid
      // of 30 rows by 48 columns thus has 2880 - 48 = 2832 triangles.
      if (a != b) tris.insert(tris.end(), {a, b, d});
      tris.insert(tris.end(), {b, e, d});
    }
  }
  // Face the triangles away from the inside point: test the first whole one.
  bool flip = false;
  // All triangles are wound the same way, so the first one with a usable area decides for the
  // whole grid. If there is none, nothing is turned.
  for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
    const glm::vec3 A = mesh.positions[tris[t]], B = mesh.positions[tris[t + 1]],
                    C = mesh.positions[tris[t + 2]];
    const glm::vec3 n = glm::cross(B - A, C - A);
    if (glm::length(n) < 1e-6f) continue;
    // A negative product means that the triangle faces the inside point. That calls for a flip
    // when faces should point away, and for none when face_inside is set.
    flip = (glm::dot(n, (A + B + C) / 3.0f - inside) < 0) != face_inside;
    break;
  }
  for (std::size_t t = 0; t + 2 < tris.size(); t += 3) {
    if (flip) std::swap(tris[t + 1], tris[t + 2]);
  }
  mesh.indices.insert(mesh.indices.end(), tris.begin(), tris.end());
}

}  // namespace

std::span<const std::string_view> hair_styles() {
  return STYLES;
}

Hair make_hair(const Body& body, std::string_view style, std::uint32_t seed) {
  Hair hair;
  hair.style = std::string(style);
  const Cover cover = cover_of(style);
  if (!cover.length) return hair;
  paint_texture(hair, style, seed);

  const Sweep& head = body.part(Part::Head).sweep;
  // Subtracted from every point, so the hair's vertices are relative to the head joint.
  const glm::vec3 bone = body.rig.global(body.rig.find("Head"));
  const glm::vec3 centre = head.centre(0);
  const float top = head.u_max(), low = head.u_min();
  // A quarter circle with the cap's length as its radius: a cap of 10 cm gives about 15.7 cm.
  const float quarter = head.end_cap_length() * PI * 0.5f;  // arc from the crown to the widest line
  const int columns = 48, rows = 30;

  auto theta_of = [&](int c) { return 2.0f * PI * static_cast<float>(c) / static_cast<float>(columns); };
  // Every column has the same number of rows, so their spacing follows the length: the bob's rows
  // lie 0.7 cm apart in front and 1.35 cm at the back.
  auto arc_of = [&](int r, int c) {
    return cover.length(theta_of(c)) * static_cast<float>(r) / static_cast<float>(rows);
  };
  // A point over the head at an arc from the crown, `lift` cm off the scalp.
  auto over = [&](float theta, float arc, float lift) -> glm::vec3 {
    if (arc <= quarter) {
      // Runs evenly from the pole at arc 0 to the start of the end cap at `quarter`.
      const float u = top - (top - head.length()) * arc / quarter;
      return head.offset_point(u, theta, lift);
    }
    const float below = arc - quarter;
    if (!cover.hangs) {
      // Hair that keeps to the head follows the lower cap. It stops at 92 percent of it, so the
      // columns never meet at the lower pole.
      const float u = std::max(-head.start_cap_length() * std::min(below / quarter, 0.92f), low * 0.92f);
      return head.offset_point(u, theta, lift);
    }
    const glm::vec3 rim = head.point(head.length() * 0.5f, theta);
    glm::vec3 out = head.normal(head.length() * 0.5f, theta);
    // Flattened to the horizontal so that thickness, flare and wave push outward only, and the
    // height drops by exactly `below`.
    out.y = 0;
    out = glm::normalize(out);
    // One wave takes 8 PI, about 25 cm, of length. The angle's factor must stay a whole number, or
    // the waves would not join up after a full turn.
    const float wave = cover.wave * std::sin(below / 4.0f + theta * 2.0f);
    // With the bob's flare of 1.6, hair 20 cm below the widest line stands 3.2 cm further out.
    return rim + out * (lift + cover.flare * below / 10.0f + wave) - glm::vec3(0, below, 0);
  };
  auto uv = [&](int r, int c) {
    // The texture repeats four times around the head and once for each 20 cm of hair.
    return glm::vec2(4.0f * static_cast<float>(c) / static_cast<float>(columns), arc_of(r, c) / 20.0f);
  };
  // Outer surface, then the inner one just off the scalp, then the rim that closes them at the edge.
  add_grid(
      hair.mesh, rows, columns, true, centre, false,
      [&](int r, int c) {
        return over(theta_of(c), arc_of(r, c), cover.thickness(theta_of(c), arc_of(r, c))) - bone;
      },
      uv);
  add_grid(
      hair.mesh, rows, columns, true, centre, true,
      [&](int r, int c) { return over(theta_of(c), arc_of(r, c), 0.15f) - bone; }, uv);
  // Its two rows repeat the edge positions of the outer and inner surfaces, but as vertices of
  // their own.
  add_grid(
      hair.mesh, 1, columns, false, centre, false,
      [&](int r, int c) {
        const float theta = theta_of(c), arc = cover.length(theta);
        return over(theta, arc, r == 0 ? cover.thickness(theta, arc) : 0.15f) - bone;
      },
      [&](int, int c) { return uv(rows, c); });

  if (style == "ponytail") {
    const glm::vec3 b = bone;
    // These points are fixed numbers in the body's coordinates, not derived from the head's sweep,
    // so they have to be adjusted by hand if the cap's shape changes.
    const Sweep tail({glm::vec3(0, 121.5f, -12.5f), glm::vec3(0, 119, -18.5f), glm::vec3(0, 109, -21.5f),
                      glm::vec3(0, 98, -20.5f), glm::vec3(0, 89, -18)},
                     glm::vec3(0, 0, 1),
                     {{0, 2.6f, 2.6f}, {0.2f, 3.6f, 3.4f}, {0.6f, 2.9f, 2.7f}, {1, 1.4f, 1.3f}}, 0.8f, 1.6f);
    FigureMesh t;
    add_sweep_grid(t, tail, {sweep_us(tail, tail.u_min(), tail.u_max(), 1.2f), 14});
    for (glm::vec3& p : t.positions)
      p -= b;
    for (std::size_t i = 0; i < t.uvs.size(); ++i)
      t.uvs[i] = {t.uvs[i].x, t.uvs[i].y / 20.0f};
    hair.mesh.append(t);
    const Sweep tie({glm::vec3(0, 121.8f, -12.0f), glm::vec3(0, 121.0f, -14.8f)}, glm::vec3(0, 1, 0),
                    {{0, 2.9f, 2.9f}}, 0.5f, 0.5f);
    FigureMesh k;
    add_sweep_grid(k, tie, {sweep_us(tie, tie.u_min(), tie.u_max(), 0.6f), 14});
    for (glm::vec3& p : k.positions)
      p -= b;
    for (glm::vec2& q : k.uvs)
      q = {q.x, 0.02f};
    hair.mesh.append(k);
  }
  // Must follow the last append, so that the tail and the tie get normals too.
  hair.mesh.compute_normals();
  return hair;
}

}  // namespace qavrin::studio
