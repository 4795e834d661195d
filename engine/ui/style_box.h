// StyleBox: how a control's box looks (its face, border, rounded corners and drop shadow) and how far its
// content keeps from the box's edges. An empty style draws nothing but still has content margins.
// Lengths are design pixels.
#pragma once

#include "engine/render/box_style.h"
#include "engine/render/color.h"
#include "engine/render/geometry.h"

namespace qv::render {
class Canvas;
}

namespace qv::ui {

using render::Color;
using render::Rect;
using render::Vec2;

struct Margins {
  float left = 0, top = 0, right = 0, bottom = 0;

  static constexpr Margins all(float m) { return {m, m, m, m}; }
  float horizontal() const { return left + right; }
  float vertical() const { return top + bottom; }
  Vec2 size() const { return {horizontal(), vertical()}; }
  // `rect` shrunk by the margins (never below zero size).
  Rect inset(const Rect& rect) const;
  bool operator==(const Margins&) const = default;
};

enum class AntiAliasing : uint8_t { On, Off };
enum class DrawCenter : uint8_t { Yes, No };

struct StyleBox {
  enum class Kind : uint8_t { Empty, Flat };

  Kind kind = Kind::Flat;
  Color bg_color{0.6f, 0.6f, 0.6f, 1.0f};
  DrawCenter draw_center = DrawCenter::Yes;  // No: a border-only frame
  render::BorderWidths border_width;         // drawn inside the box
  Color border_color{0.8f, 0.8f, 0.8f, 1.0f};
  render::CornerRadii corner_radius;
  Color shadow_color{0, 0, 0, 0.6f};
  float shadow_size = 0;  // 0 draws no shadow
  Vec2 shadow_offset{0, 0};
  Margins content_margin;
  // NOTE: the canvas anti-aliases every edge by its one-pixel fringe; Off is kept so a style says what it
  // wants, and draws the same today.
  AntiAliasing anti_aliasing = AntiAliasing::On;

  static StyleBox empty(Margins content = {});
  static StyleBox flat(Color bg);

  bool is_empty() const { return kind == Kind::Empty; }
  // The content margins: the least size the box takes with nothing in it.
  Vec2 minimum_size() const { return content_margin.size(); }
  Rect content_rect(const Rect& box) const { return content_margin.inset(box); }
  render::BoxStyle box_style() const;
  void draw(render::Canvas& canvas, const Rect& box) const;

  bool operator==(const StyleBox&) const = default;
};

}  // namespace qv::ui
