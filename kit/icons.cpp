#include "kit/icons.h"

#include <array>
#include <cmath>
#include <span>

#include "kit/pictogram.h"

namespace qavrin::Icons {

using qv::render::LineCap;
using qv::render::PathEnds;

namespace {

using Pictogram::at;
using Pictogram::box_at;
using Pictogram::PI;
using Pictogram::rounded;

}  // namespace

void home(Canvas& ci, Vec2 c, float r, Color col) {
  // Designed on a grid of 26 units to the radius.
  const float u = r / 26.0f;
  const std::array roof{Vec2{c.x - 28 * u, c.y - 2 * u}, Vec2{c.x, c.y - 26 * u},
                        Vec2{c.x + 28 * u, c.y - 2 * u}};
  ci.draw_polygon(roof, col);
  // The body starts a unit above the roof's base so the two fills meet without a seam of background.
  ci.draw_rect({c.x - 20 * u, c.y - 3 * u, 40 * u, 28 * u}, col);
}

void home_door(Canvas& ci, Vec2 c, float r, Color col) {
  const float u = r / 26.0f;
  ci.draw_rect({c.x - 6 * u, c.y + 8 * u, 12 * u, 17 * u}, col);
}

void check(Canvas& ci, Vec2 c, float r, Color col, float w) {
  const std::array pts{at(c, r, -0.6f, 0.02f), at(c, r, -0.18f, 0.42f), at(c, r, 0.62f, -0.46f)};
  ci.draw_polyline(pts, w * r, col, LineCap::Round);
}

void close(Canvas& ci, Vec2 c, float r, Color col, float w) {
  ci.draw_line(at(c, r, -0.6f, -0.6f), at(c, r, 0.6f, 0.6f), w * r, col, LineCap::Round);
  ci.draw_line(at(c, r, 0.6f, -0.6f), at(c, r, -0.6f, 0.6f), w * r, col, LineCap::Round);
}

void plus(Canvas& ci, Vec2 c, float r, Color col, float w) {
  // One polygon rather than two crossing bars, so a translucent colour has no darker middle.
  const float a = 0.7f, h = w * 0.5f;
  const std::array pts{at(c, r, -h, -a), at(c, r, h, -a), at(c, r, h, -h),  at(c, r, a, -h),
                       at(c, r, a, h),   at(c, r, h, h),  at(c, r, h, a),   at(c, r, -h, a),
                       at(c, r, -h, h),  at(c, r, -a, h), at(c, r, -a, -h), at(c, r, -h, -h)};
  ci.draw_polygon(pts, col);
}

void lock(Canvas& ci, Vec2 c, float r, Color col) {
  const Vec2 shackle = at(c, r, 0, -0.2f);
  const float sr = 0.42f * r, sw = 0.2f * r;
  ci.draw_arc(shackle, sr, PI, 2 * PI, sw, col);
  // The arch ends 0.05 r above the body; its legs run on into the body so the shackle sits in it.
  ci.draw_line({shackle.x - sr, shackle.y}, {shackle.x - sr, c.y}, sw, col);
  ci.draw_line({shackle.x + sr, shackle.y}, {shackle.x + sr, c.y}, sw, col);
  rounded(ci, box_at(c, r, -0.6f, -0.15f, 1.2f, 0.95f), 0.14f * r, col);
}

void play(Canvas& ci, Vec2 c, float r, Color col) {
  const std::array pts{at(c, r, -0.7f, 0), at(c, r, 0.6f, -0.75f), at(c, r, 0.6f, 0.75f)};
  ci.draw_polygon(pts, col);
}

void arrow_up(Canvas& ci, Vec2 c, float r, Color col) {
  const std::array pts{at(c, r, 0, -1),        at(c, r, 1, 0.15f),      at(c, r, 0.38f, 0.15f),
                       at(c, r, 0.38f, 0.95f), at(c, r, -0.38f, 0.95f), at(c, r, -0.38f, 0.15f),
                       at(c, r, -1, 0.15f)};
  ci.draw_polygon(pts, col);
}

void coin(Canvas& ci, Vec2 c, float r) {
  ci.draw_circle(at(c, r, 0, 0.08f), r, Color{0.55f, 0.35f, 0.05f, 0.5f});
  ci.draw_circle(c, r, Color::from_rgba8(0xff, 0xd3, 0x6a));
  ci.draw_ring(c, 0.81f * r, 0.91f * r, Color::from_rgba8(0xff, 0xf2, 0xb8));
  const std::array zig{at(c, r, -0.38f, 0.34f), at(c, r, -0.13f, -0.34f), at(c, r, 0.13f, 0.34f),
                       at(c, r, 0.38f, -0.34f)};
  ci.draw_polyline(zig, 0.2f * r, Color::from_rgba8(0xa8, 0x65, 0x0b), LineCap::Round);
}

void star(Canvas& ci, Vec2 c, float r, Color col, Filled filled) {
  std::array<Vec2, 10> pts;
  for (int i = 0; i < 10; ++i) {
    const float angle = -PI / 2 + static_cast<float>(i) * PI / 5;
    const float radius = (i % 2 == 0) ? r : 0.45f * r;
    pts[i] = {c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius};
  }
  if (filled == Filled::Yes) {
    ci.draw_polygon(pts, col);
  } else {
    ci.draw_polyline(pts, std::max(0.14f * r, 2.0f), col, LineCap::Butt, PathEnds::Closed);
  }
}

void figure(Canvas& ci, Vec2 c, float head_radius, float head_rise, float arch_radius, float width,
            Color col) {
  // Head and shoulders as two shapes that do not overlap: where the arch's band runs into the head its outer
  // edge follows the head's outline instead, so a translucent figure has no darker patch where the two would
  // cross.
  const Vec2 head{c.x, c.y - head_rise};
  const Vec2 arch{c.x, c.y + arch_radius};
  const float outer = arch_radius + width / 2, inner = arch_radius - width / 2, cap = width / 2;
  constexpr int ARC = 24, CAP = 8;
  std::array<Vec2, 2 * (ARC + 1) + 2 * (CAP - 1)> outline;
  size_t n = 0;
  for (int i = 0; i <= ARC; ++i) {
    const float a = PI + PI * static_cast<float>(i) / ARC;
    Vec2 p{arch.x + std::cos(a) * outer, arch.y + std::sin(a) * outer};
    const Vec2 d = p - head;
    const float dist = std::hypot(d.x, d.y);
    // Stops just inside the head, where the two anti-aliased edges together cover the seam.
    const float meet = std::max(head_radius - 0.75f, 0.0f);
    if (dist < meet && dist > 0) p = head + d * (meet / dist);
    outline[n++] = p;
  }
  // Round ends, hanging down from each end of the arch.
  const auto end_cap = [&](Vec2 e, float from) {
    for (int i = 1; i < CAP; ++i) {
      const float a = from + PI * static_cast<float>(i) / CAP;
      outline[n++] = {e.x + std::cos(a) * cap, e.y + std::sin(a) * cap};
    }
  };
  end_cap({arch.x + arch_radius, arch.y}, 0);
  for (int i = ARC; i >= 0; --i) {
    const float a = PI + PI * static_cast<float>(i) / ARC;
    outline[n++] = {arch.x + std::cos(a) * inner, arch.y + std::sin(a) * inner};
  }
  end_cap({arch.x - arch_radius, arch.y}, 0);
  ci.draw_polygon(std::span<const Vec2>(outline.data(), n), col);
  ci.draw_circle(head, head_radius, col);
}

void person(Canvas& ci, Vec2 c, float r, Color col) {
  figure(ci, c, 0.34f * r, 0.28f * r, 0.62f * r, 0.3f * r, col);
}

void bot(Canvas& ci, Vec2 c, float r, Color col, Color eye) {
  ci.draw_line(at(c, r, 0, -0.45f), at(c, r, 0, -0.8f), 0.12f * r, col);
  ci.draw_circle(at(c, r, 0, -0.8f), 0.1f * r, col);
  rounded(ci, box_at(c, r, -0.5f, -0.45f, 1.0f, 0.9f), 0.16f * r, col);
  ci.draw_circle(at(c, r, -0.2f, -0.04f), 0.12f * r, eye);
  ci.draw_circle(at(c, r, 0.2f, -0.04f), 0.12f * r, eye);
}

void block(Canvas& ci, Vec2 c, float r, Color col) {
  const float w = 0.16f;
  ci.draw_ring(c, (0.62f - w / 2) * r, (0.62f + w / 2) * r, col);
  const float d = 0.62f * std::numbers::sqrt2_v<float> / 2;
  ci.draw_line(at(c, r, -d, d), at(c, r, d, -d), w * r, col);
}

}  // namespace qavrin::Icons
