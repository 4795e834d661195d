#include "shell/friends/code_symbols.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>

#include "engine/render/color.h"
#include "kit/palette.h"
#include "kit/pictogram.h"

namespace qavrin::CodeSymbols {
namespace {

using palette::rgb;
using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;

using Pictogram::PI;
// Half of the design box: the drawings are made in a box of 100 units about the centre.
constexpr float DESIGN_RADIUS = 50;
constexpr int RAINBOW_SEGMENTS = 24;
// Segments of each arc of the moon's crescent.
constexpr int CRESCENT_SEGMENTS = 40;

// Design units to canvas pixels about one centre: x right, y down, every length times k.
class Pen {
 public:
  Pen(Canvas& canvas, Vec2 centre, float radius)
      : _canvas(canvas), _centre(centre), _k(radius / DESIGN_RADIUS) {}

  Vec2 at(float x, float y) const { return Pictogram::at(_centre, _k, x, y); }
  float k() const { return _k; }
  Canvas& canvas() { return _canvas; }

  void disc(float x, float y, float r, Color color) { _canvas.draw_circle(at(x, y), _k * r, color); }
  // The rectangle with its top-left corner at (x, y).
  void rect(float x, float y, float w, float h, Color color) {
    _canvas.draw_rect(Pictogram::box_at(_centre, _k, x, y, w, h), color);
  }
  void polygon(std::initializer_list<Vec2> design, Color color) {
    Vec2 points[8];
    assert(design.size() <= std::size(points) && "a polygon of more corners needs a larger buffer");
    std::size_t n = 0;
    for (Vec2 p : design)
      points[n++] = at(p.x, p.y);
    _canvas.draw_polygon(std::span<const Vec2>(points, n), color);
  }
  void triangle(Vec2 a, Vec2 b, Vec2 c, Color color) { polygon({a, b, c}, color); }

 private:
  Canvas& _canvas;
  Vec2 _centre;
  float _k;
};

void unicorn(Pen& p) {
  // Ears beside the horn make a head of the pale disc.
  p.triangle({-26, -12}, {-20, -34}, {-8, -20}, rgb(0xffe0f0));
  p.triangle({26, -12}, {8, -20}, {20, -34}, rgb(0xffe0f0));
  p.disc(0, 8, 32, rgb(0xffe0f0));
  p.triangle({0, -46}, {-10, -14}, {10, -14}, rgb(0xffc93c));
  p.disc(-11, 8, 4, rgb(0x5a2d6e));
  p.disc(11, 8, 4, rgb(0x5a2d6e));
  p.disc(0, 22, 5, rgb(0xff9ac2));
}

void strawberry(Pen& p) {
  const Color red = rgb(0xe8384f);
  p.triangle({-34, -20}, {34, -20}, {0, 42}, red);
  p.disc(-17, -18, 18, red);
  p.disc(17, -18, 18, red);
  const Color leaf = rgb(0x3fa34d);
  p.triangle({-20, -34}, {0, -26}, {0, -44}, leaf);
  p.triangle({20, -34}, {0, -44}, {0, -26}, leaf);
  const Color seed = rgb(0xffe9a8);
  p.disc(-12, -6, 3, seed);
  p.disc(12, -6, 3, seed);
  p.disc(0, 8, 3, seed);
  p.disc(-6, 22, 3, seed);
  p.disc(6, 22, 3, seed);
}

void star(Pen& p) {
  Vec2 points[10];
  for (int i = 0; i < 10; ++i) {
    const float angle = -PI / 2 + static_cast<float>(i) * PI / 5;
    const float r = i % 2 == 0 ? 44.0f : 19.0f;
    points[i] = p.at(r * std::cos(angle), r * std::sin(angle));
  }
  p.canvas().draw_polygon(points, rgb(0xffd33c));
}

void dolphin(Pen& p) {
  const Color blue = rgb(0x3b8fe0);
  const Color fin = rgb(0x2a6fc0);
  p.disc(-4, 4, 30, blue);
  p.disc(22, -6, 16, blue);
  // The beak, which tells a dolphin from a fish.
  p.polygon({{32, -12}, {47, -6}, {47, 0}, {32, 2}}, blue);
  p.triangle({-16, -22}, {6, -25}, {-26, -42}, fin);
  p.triangle({-28, 10}, {-46, -8}, {-42, 26}, fin);
  p.disc(26, -10, 3, qv::render::colors::WHITE);
}

void rainbow(Pen& p) {
  constexpr float RADII[] = {42, 35, 28, 21, 14};
  const Color colors[] = {rgb(0xe8384f), rgb(0xff9a3c), rgb(0xffd33c), rgb(0x4cc06a), rgb(0x3b8fe0)};
  Vec2 points[RAINBOW_SEGMENTS + 1];
  for (int ring = 0; ring < 5; ++ring) {
    // From the left through the top to the right: y grows downward, so the top is at angle -pi/2.
    for (int i = 0; i <= RAINBOW_SEGMENTS; ++i) {
      const float angle = PI + PI * static_cast<float>(i) / RAINBOW_SEGMENTS;
      points[i] = p.at(RADII[ring] * std::cos(angle), 22 + RADII[ring] * std::sin(angle));
    }
    p.canvas().draw_polyline(points, 7 * p.k(), colors[ring]);
  }
}

void ice_cream(Pen& p) {
  p.triangle({-20, -4}, {20, -4}, {0, 46}, rgb(0xe0a24c));
  p.disc(0, -16, 24, rgb(0xff9ac2));
  p.disc(0, -42, 6, rgb(0xe8384f));
}

void bee(Pen& p) {
  const Color wing{0.8f, 0.9f, 1.0f, 0.9f};
  p.disc(-14, -22, 16, wing);
  p.disc(14, -22, 16, wing);
  p.disc(0, 8, 30, rgb(0xffd33c));
  const Color stripe = rgb(0x3a2a1a);
  p.rect(-24, -4, 48, 8, stripe);
  p.rect(-20, 14, 40, 8, stripe);
}

void flower(Pen& p) {
  for (int i = 0; i < 5; ++i) {
    const float angle = -PI / 2 + static_cast<float>(i) * 2 * PI / 5;
    p.disc(24 * std::cos(angle), 24 * std::sin(angle), 16, rgb(0xff8ac0));
  }
  p.disc(0, 0, 14, rgb(0xffd33c));
}

void watermelon(Pen& p) {
  p.disc(0, -8, 42, rgb(0x3fa34d));
  p.disc(0, -8, 35, rgb(0xe8384f));
  const Color seed = rgb(0x2a1a1a);
  p.disc(-14, -16, 3.5f, seed);
  p.disc(12, -18, 3.5f, seed);
  p.disc(-6, 2, 3.5f, seed);
  p.disc(16, 0, 3.5f, seed);
}

void rocket(Pen& p) {
  const Color body = rgb(0xdfe6f0);
  const Color red = rgb(0xe8384f);
  p.disc(0, -2, 24, body);
  p.rect(-24, -2, 48, 38, body);
  p.triangle({-24, -2}, {24, -2}, {0, -46}, red);
  p.triangle({-24, 14}, {-24, 36}, {-44, 48}, red);
  p.triangle({24, 14}, {44, 48}, {24, 36}, red);
  p.disc(0, 8, 9, rgb(0x3b8fe0));
}

void balloon(Pen& p) {
  const Color red = rgb(0xe8384f);
  p.disc(0, -10, 30, red);
  p.triangle({0, 20}, {-6, 28}, {6, 28}, red);
  const Vec2 string[] = {p.at(0, 28), p.at(-5, 35), p.at(5, 43), p.at(0, 50)};
  p.canvas().draw_polyline(string, 3 * p.k(), rgb(0xdfe6f0));
  p.disc(-10, -20, 6, Color{1, 1, 1, 0.5f});
}

void turtle(Pen& p) {
  p.disc(0, 6, 32, rgb(0x3fa34d));
  p.disc(0, 6, 20, rgb(0x2f7d3a));
  const Color skin = rgb(0x7ccf6a);
  p.disc(34, 8, 12, skin);
  p.disc(-26, 34, 8, skin);
  p.disc(24, 34, 8, skin);
}

void cookie(Pen& p) {
  p.disc(0, 0, 40, rgb(0xc98a4b));
  const Color chip = rgb(0x4a2a18);
  p.disc(-16, -18, 5, chip);
  p.disc(12, -22, 5, chip);
  p.disc(22, 4, 5, chip);
  p.disc(-4, 0, 5, chip);
  p.disc(-22, 14, 5, chip);
  p.disc(6, 22, 5, chip);
}

// The disc of radius 38 about the centre less the disc of radius 32 at (16, -8), as one outline: the outer
// circle's arc that lies outside the inner disc, then back along the inner circle's arc that lies inside the
// outer one. Painting the crescent itself keeps the cut-out see-through on any surface.
void moon(Pen& p) {
  constexpr float R = 38, r = 32;
  const Vec2 inner{16, -8};
  const float d = std::hypot(inner.x, inner.y);
  const float toward = std::atan2(inner.y, inner.x);
  // Where the circles cross, seen from each centre: at ±outer_half about `toward` from the outer centre,
  // at ±inner_half about the opposite direction from the inner one.
  const float a = (d * d + R * R - r * r) / (2 * d);
  const float outer_half = std::acos(std::clamp(a / R, -1.0f, 1.0f));
  const float inner_half = std::acos(std::clamp((d - a) / r, -1.0f, 1.0f));
  Vec2 points[2 * (CRESCENT_SEGMENTS + 1)];
  int n = 0;
  for (int i = 0; i <= CRESCENT_SEGMENTS; ++i) {
    const float t = static_cast<float>(i) / CRESCENT_SEGMENTS;
    const float angle = toward + outer_half + t * (2 * PI - 2 * outer_half);
    points[n++] = p.at(R * std::cos(angle), R * std::sin(angle));
  }
  // The outer arc ended where the inner circle sees the crossing at back + inner_half; walking the inner arc
  // from there through the side that faces the outer centre closes the outline without crossing itself.
  // Its ends are the outer arc's ends, so they are left out.
  const float back = toward + PI;
  for (int i = 1; i < CRESCENT_SEGMENTS; ++i) {
    const float t = static_cast<float>(i) / CRESCENT_SEGMENTS;
    const float angle = back + inner_half - t * 2 * inner_half;
    points[n++] = p.at(inner.x + r * std::cos(angle), inner.y + r * std::sin(angle));
  }
  p.canvas().draw_polygon(std::span<const Vec2>(points, n), rgb(0xffe9a8));
}

void butterfly(Pen& p) {
  const Color upper = rgb(0xb46cf0);
  const Color lower = rgb(0xff8ac0);
  p.disc(-22, -14, 22, upper);
  p.disc(22, -14, 22, upper);
  p.disc(-16, 18, 15, lower);
  p.disc(16, 18, 15, lower);
  p.rect(-4, -30, 8, 60, rgb(0x3a2a1a));
}

void note(Pen& p) {
  const Color white = qv::render::colors::WHITE;
  p.disc(-12, 28, 15, white);
  p.rect(0, -38, 8, 66, white);
  p.polygon({{8, -38}, {34, -22}, {34, -6}, {8, -22}}, white);
}

using Drawing = void (*)(Pen&);
constexpr Drawing DRAWINGS[] = {unicorn, strawberry, star,       dolphin, rainbow, ice_cream,
                                bee,     flower,     watermelon, rocket,  balloon, turtle,
                                cookie,  moon,       butterfly,  note};
static_assert(std::size(DRAWINGS) == NAMES.size());

// Paints its symbol about its middle, as large as its smaller side allows; touches go to what lies under it.
class SymbolView : public qv::ui::Control {
 public:
  SymbolView(int index, float size) : qv::ui::Control("CodeSymbol"), _index(index) {
    set_custom_minimum_size({size, size});
    set_mouse_filter(qv::ui::MouseFilter::Ignore);
    on_draw = [this](Canvas& canvas) {
      const Vec2 s = this->size();
      CodeSymbols::draw(canvas, _index, s * 0.5f, std::min(s.x, s.y) / 2);
    };
  }

 private:
  int _index;
};

}  // namespace

std::string to_code(std::span<const double> indexes) {
  std::string code;
  code.reserve(indexes.size());
  for (double index : indexes) {
    // Clamped before the cast: a cast of NaN, an infinity or 1e300 to int is undefined.
    const double clamped = std::isnan(index) ? 0.0 : std::clamp(index, 0.0, 15.0);
    code.push_back(ALPHABET[static_cast<std::size_t>(clamped)]);
  }
  return code;
}

std::string to_code(std::span<const int> indexes) {
  std::string code;
  code.reserve(indexes.size());
  for (int index : indexes)
    code.push_back(ALPHABET[static_cast<std::size_t>(std::clamp(index, 0, 15))]);
  return code;
}

std::vector<int> from_code(std::string_view code) {
  std::vector<int> indexes;
  indexes.reserve(code.size());
  for (char c : code) {
    const std::size_t at = ALPHABET.find(c);
    if (at != std::string_view::npos) indexes.push_back(static_cast<int>(at));
  }
  return indexes;
}

std::unique_ptr<qv::ui::Control> view(int index, float size) {
  return std::make_unique<SymbolView>(index, size);
}

std::unique_ptr<qv::ui::HBox> row(std::string_view code, float size) {
  auto box = std::make_unique<qv::ui::HBox>("CodeRow");
  // The first symbol on the right, where the words around the code begin.
  box->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  box->set_alignment(qv::ui::BoxAlignment::Center);
  box->set_separation(8);
  for (int index : from_code(code))
    box->add_child(view(index, size));
  return box;
}

void draw(Canvas& canvas, int index, Vec2 centre, float radius) {
  if (index < 0 || index >= static_cast<int>(std::size(DRAWINGS))) return;
  Pen pen(canvas, centre, radius);
  DRAWINGS[index](pen);
}

}  // namespace qavrin::CodeSymbols
