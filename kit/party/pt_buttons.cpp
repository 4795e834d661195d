// The three party buttons: Btn, Switch and LevelBtn (Pt).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/party/pt.h"

namespace qavrin::Pt {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

Color hex(std::string_view h) {
  return Color::from_hex(h);
}

Color faded(Color c, float alpha) {
  return c.with_alpha(c.a * alpha);
}

// A child over the whole button that paints the button's contents, so they lie over its box.
void add_ink(qv::ui::Control& button, std::function<void(Canvas&)> paint) {
  auto ink = std::make_unique<qv::ui::Control>("Ink");
  ink->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  // The ink covers the whole button, so it must let the mouse through for presses to reach the
  // button itself.
  ink->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  ink->on_draw = std::move(paint);
  button.add_child(std::move(ink));
}

// The button owns the box through add_child; the returned pointer is only borrowed and lasts as
// long as the box stays a child.
GradBox* add_box(qv::ui::Control& button) {
  auto* box = button.add_child(std::make_unique<GradBox>());
  box->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  return box;
}

// Fades a copy of the stops, then paints twice over one outline: a flat fill in the gradient's
// middle colour, and the per-point gradient on top of it.
void fill_gradient(Canvas& canvas, const Rect& rect, float radius, const PtDraw::Stops& stops, float alpha) {
  PtDraw::Stops faded_stops = stops;
  for (auto& s : faded_stops)
    s.color = faded(s.color, alpha);
  const auto outline = PtDraw::rounded_poly(rect, radius);
  canvas.draw_polygon(outline, PtDraw::grad_at(faded_stops, 0.5f));
  canvas.draw_polygon_colors(outline, PtDraw::grad_colors(outline, rect, 180, faded_stops));
}

}  // namespace

// ---- Btn

Btn::Btn(float em, std::string name) : Button("", std::move(name)), _em(em) {
  set_face(qv::ui::ButtonFace::Custom);
  set_focus_mode(qv::ui::FocusMode::None);
  // The box goes in before the ink, so the contents land over it. It must also exist before
  // configure() writes its options.
  _box = add_box(*this);
  add_ink(*this, [this](Canvas& canvas) {
    const float s = _box->scale;
    if (s == 1) return paint(canvas);
    const Vec2 c = size() * 0.5f;
    // Scales about the button's centre so the contents follow the box: move the centre to the
    // origin, scale, move back. For a 200 by 60 button at scale 0.9, the corner (0, 0) lands on
    // (10, 3).
    canvas.push_transform(qv::render::Transform2D::translation(c) * qv::render::Transform2D::scaling({s, s}) *
                          qv::render::Transform2D::translation(-c));
    paint(canvas);
    canvas.pop_transform();
  });
  configure(Kind::Main);
}

// Builds a fresh set of options and replaces the box's whole set, so nothing of the previous kind
// lingers. Alt and Back leave the angle and the glow at their defaults.
void Btn::configure(Kind kind) {
  _kind = kind;
  PtDraw::BoxOptions o;
  const float em = _em;
  switch (kind) {
    case Kind::Main:
      o.radius = 2.6f * em;
      o.stops = {{0, hex("9a7ff6")}, {0.62f, hex("c86bdc")}, {1, hex("e987b8")}};
      o.angle = 170;
      o.border_w = 0.2f * em;
      o.edge_h = 0.36f * em;
      o.edge_col = hex("6f4fc4");
      o.shadow_col = {0.35f, 0.2f, 0.67f, 0.38f};
      o.shadow_size = std::floor(0.9f * em);
      o.shadow_dy = 0.5f * em;
      o.glow_top = 0.2f * em;
      break;
    case Kind::Alt:
      o.radius = 2.3f * em;
      o.stops = {{0, hex("ffffff")}, {1, hex("f4ecff")}};
      o.border_w = 0.18f * em;
      o.edge_h = 0.3f * em;
      o.edge_col = hex("d8c9f3");
      o.shadow_col = {0.43f, 0.24f, 0.59f, 0.18f};
      o.shadow_size = std::floor(0.6f * em);
      o.shadow_dy = 0.3f * em;
      break;
    case Kind::Back:
      o.radius = 1.8f * em;
      o.stops = {{0, hex("ffffff")}, {1, hex("f1e8ff")}};
      o.border_w = 0.15f * em;
      o.edge_h = 0.25f * em;
      o.edge_col = hex("d8c9f3");
      o.shadow_col = {0.43f, 0.24f, 0.59f, 0.18f};
      o.shadow_size = std::floor(0.5f * em);
      o.shadow_dy = 0.2f * em;
      break;
  }
  _box->options = std::move(o);
}

void Btn::paint(Canvas& canvas) {
  const float em = _em;
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  const bool main = _kind == Kind::Main;
  const bool down = is_pressed() && !is_disabled();
  // The contents sink no further than the lip is high: 0.3 em against a lip of 0.36 em for Main,
  // 0.25 em against 0.3 for Alt and 0.25 for Back.
  const float press = down ? (main ? 0.3f : 0.25f) * em : 0;
  // The lip is left out, so the contents centre on the button's face and not on the full height.
  const float body_h = h - _box->options.edge_h;
  const float cy = body_h / 2 + press;
  const Color ink = faded(main                  ? qv::render::colors::WHITE
                          : _kind == Kind::Back ? hex("6a46c2")
                                                : INK,
                          locked ? 0.78f : 1.0f);
  // The right limit still free for text, moved left once a chip is placed. For Main with em 20 and
  // width 400 it starts at 388; the chip takes 316 to 388, and the text then ends at 300.
  float right = w - (main ? 0.6f : 0.9f) * em;

  if (chip_tex || chip_draw || chip_round) {
    const float side = (main ? 3.6f : 3.0f) * em;
    const Rect chip{right - side, cy - side / 2, side, side};
    paint_chip(canvas, chip);
    right -= side + 0.8f * em;
  }

  // Stays 0 without a glyph, which lets the text start 1.3 em from the left edge. With Play on a
  // Main button at em 20 the glyph slot spans 20 to 88 and the text starts at 94.
  float glyph_w = 0;
  if (glyph != Glyph::None) {
    glyph_w = (glyph == Glyph::Play ? 3.4f : 1.6f) * em;
    paint_glyph(canvas, {(main ? 1.0f : 0.9f) * em + glyph_w / 2, cy}, glyph_w);
  }

  const float ts = (main ? 1.5f : _kind == Kind::Alt ? 1.18f : 1.05f) * em;
  const float ss = 0.86f * em;
  // Title and subtitle are centred as one block. For Main at em 20 the title takes 33 units; a
  // subtitle adds 18.92 and a gap of 2, so the block is 53.92 high.
  const float block_h = 1.1f * ts + (sub.empty() ? 0 : 1.1f * ss + 0.1f * em);
  const float top = cy - block_h / 2;
  float left = glyph_w + 1.3f * em;
  auto align = qv::text::Align::Right;
  // Back replaces both limits, so neither chip nor glyph moves its title. The span from -0.6 em to
  // w - 0.6 em centres the title 0.6 em left of the middle, leaving room for the chevron on its
  // right.
  if (_kind == Kind::Back) {
    left = -0.6f * em;
    right = w - 0.6f * em;
    align = qv::text::Align::Center;
  }
  // The shadow is the same title 0.07 em lower, and it has to be drawn first to stay behind the
  // title.
  if (main) {
    _title_shadow.draw(canvas, *this, title, ts, left, right, align, top + 0.92f * ts + 0.07f * em,
                       {0.24f, 0.08f, 0.47f, 0.45f});
  }
  _title_line.draw(canvas, *this, title, ts, left, right, align, top + 0.92f * ts, ink);
  if (!sub.empty()) {
    _sub_line.draw(canvas, *this, sub, ss, left, right, align, top + 1.1f * ts + 0.1f * em + 0.9f * ss,
                   main ? Color{1, 1, 1, 0.95f} : hex("8a6a8e"));
  }
  if (_kind == Kind::Back) {
    const float s = 0.34f * em;
    // The chevron's place depends on the measured title width: its centre sits 1.35 em past the
    // right end of the shifted, centred title.
    const Vec2 c{w / 2 + _title_line.width(*this, title, ts) / 2 + 0.75f * em, body_h / 2};
    const Vec2 chev[3] = {c + Vec2{-0.6f * s, -1.4f * s}, c + Vec2{0.8f * s, 0},
                          c + Vec2{-0.6f * s, 1.4f * s}};
    canvas.draw_polyline(chev, 0.3f * em, hex("6a46c2"), qv::render::LineCap::Round);
  }
}

// A round chip takes precedence and shows a silhouette when it has no usable picture. On a square
// chip a usable picture wins over chip_draw, and with neither the plain plate remains.
void Btn::paint_chip(Canvas& canvas, const Rect& chip) {
  if (chip_round) {
    PtDraw::draw_portrait_circle(canvas, chip.center(), chip.width / 2, chip_tex.get(), _em);
    return;
  }
  const float radius = 0.3f * chip.width;
  const Color shade{0.24f, 0.12f, 0.43f, 0.28f};
  canvas.draw_box(chip, PtDraw::flat_box(shade, radius, shade, std::floor(0.4f * _em), 0.2f * _em));
  fill_gradient(canvas, chip, radius, {{0, qv::render::colors::WHITE}, {1, hex("e9ddfb")}}, 1);
  if (PtDraw::usable(chip_tex.get())) {
    PtDraw::draw_tex_rounded(canvas, *chip_tex, chip, radius);
  } else if (chip_draw) {
    chip_draw(canvas, chip);
  }
}

// `c` is the centre of the glyph's slot and `g` the slot's width. Only Play scales with `g`; Chev
// and Lock take their size from em.
void Btn::paint_glyph(Canvas& canvas, Vec2 c, float g) {
  const float em = _em;
  switch (glyph) {
    case Glyph::None:
      return;
    case Glyph::Play: {
      const float r = 0.41f * g;
      canvas.draw_circle(c + Vec2{0, 0.12f * em}, r, {0.8f, 0.45f, 0.05f, 0.5f});
      canvas.draw_circle(c, r, hex("ffa530"));
      canvas.draw_arc(c, r, 0, 2 * PI, 0.18f * em, hex("ffe08a"));
      const float t = r / 2;
      // The corners' x offsets, -0.55, 1.1 and -0.55, add up to zero, so the triangle's centroid
      // falls on the circle's centre and it looks balanced.
      const Vec2 tri[3] = {c + Vec2{-0.55f * t, -1.05f * t}, c + Vec2{1.1f * t, 0},
                           c + Vec2{-0.55f * t, 1.05f * t}};
      canvas.draw_polygon(tri, qv::render::colors::WHITE);
      return;
    }
    case Glyph::Chev: {
      const float k = 0.42f * em;
      const Vec2 chev[3] = {c + Vec2{-0.6f * k, -1.5f * k}, c + Vec2{0.9f * k, 0},
                            c + Vec2{-0.6f * k, 1.5f * k}};
      canvas.draw_polyline(chev, 0.34f * em, qv::render::colors::WHITE, qv::render::LineCap::Round);
      return;
    }
    case Glyph::Lock: {
      const float s = 0.55f * em;
      const Color white{1, 1, 1, 0.9f};
      canvas.draw_rect({c.x - s, c.y - 0.2f * s, 2 * s, 1.5f * s}, white);
      // With y running downward, PI to 2 PI is the upper half circle. Its centre lies on the top
      // edge of the lock's body, so the shackle's ends meet the body.
      canvas.draw_arc(c + Vec2{0, -0.2f * s}, 0.7f * s, PI, 2 * PI, 0.22f * em, white);
      return;
    }
  }
}

// ---- Switch

Switch::Switch(float em, std::string name) : Button("", std::move(name)), _em(em) {
  set_face(qv::ui::ButtonFace::Custom);
  set_focus_mode(qv::ui::FocusMode::None);
}

// Changes the state without emitting toggled, so a caller can set the switch without triggering
// its own handler.
void Switch::set_on(bool on) {
  _on = on;
}

// The state flips before the signal goes out, so handlers receive the new value and see it in the
// switch as well. The base class's activation follows last.
void Switch::activate() {
  if (is_disabled()) return;
  _on = !_on;
  toggled.emit(_on);
  Button::activate();
}

void Switch::draw(Canvas& canvas) {
  const float em = _em;
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  const float a = locked ? LOCKED_ALPHA : 1.0f;
  const float cy = h / 2;
  canvas.draw_box({0, 0, w, h}, PtDraw::flat_box(faded(SOFT, a), 1.5f * em));

  // The chip is at most 2.3 em and shrinks in a low switch: at em 20 it is 46 units, but 34 in a
  // height of 40. At 0 it is not painted, though its x still bounds the label.
  const float c = std::max(0.0f, std::min(2.3f * em, h - 0.3f * em));
  const Rect chip{w - 0.6f * em - c, cy - c / 2, c, c};
  if (c > 0) {
    const PtDraw::Stops warm{{0, hex("fff3e6")}, {1, hex("ffd9c2")}};
    const PtDraw::Stops cool{{0, qv::render::colors::WHITE}, {1, hex("e9ddfb")}};
    fill_gradient(canvas, chip, 0.3f * c, chip_warm ? warm : cool, a);
    if (PtDraw::usable(chip_tex.get())) {
      const Color tint{1, 1, 1, a};
      // A warm chip shows its whole picture inset by 9% on each side; the other kind fills the
      // chip and is cut to its rounded outline.
      if (chip_warm) {
        canvas.draw_image(*chip_tex, chip.grown(-0.09f * c), tint);
      } else {
        PtDraw::draw_tex_rounded(canvas, *chip_tex, chip, 0.3f * c, tint);
      }
    } else if (chip_draw) {
      chip_draw(canvas, chip);
    }
  }

  const float ls = 1.08f * em;
  // The label starts at 4.5 em, just past the track, which runs from 0.8 to 4.3 em, and it ends
  // 0.7 em before the chip.
  _label_line.draw(canvas, *this, label, ls, 4.5f * em, chip.x - 0.7f * em, qv::text::Align::Right,
                   cy + 0.34f * ls, faded(INK, a));

  const Rect track{0.8f * em, cy - 1.025f * em, 3.5f * em, 2.05f * em};
  const auto outline = PtDraw::rounded_poly(track, 1.1f * em);
  if (_on) {
    canvas.draw_polygon(outline, faded(hex("57cb7a"), a));
    PtDraw::Stops green{{0, faded(hex("7fe39a"), a)}, {1, faded(hex("2fb35a"), a)}};
    canvas.draw_polygon_colors(outline, PtDraw::grad_colors(outline, track, 180, green));
  } else {
    canvas.draw_polygon(outline, faded(hex("d9cde6"), a));
  }
  // The knob's centre stays 1.02 em from the track's end. At em 20 the track spans 16 to 86, so
  // the knob sits at 65.6 when on and 36.4 when off.
  const Vec2 knob{_on ? track.right() - 1.02f * em : track.left() + 1.02f * em, cy};
  canvas.draw_circle(knob + Vec2{0, 0.12f * em}, 0.82f * em, {0, 0, 0, 0.12f});
  canvas.draw_circle(knob, 0.8f * em, faded(qv::render::colors::WHITE, a));
}

// ---- LevelBtn

LevelBtn::LevelBtn(float em, std::string name) : Button("", std::move(name)), _em(em) {
  set_face(qv::ui::ButtonFace::Custom);
  set_focus_mode(qv::ui::FocusMode::None);
  _box = add_box(*this);
  _box->options.radius = 1.2f * em;
  _box->options.border_w = 0.14f * em;
  _box->options.edge_h = 0.2f * em;
  add_ink(*this, [this](Canvas& canvas) { paint(canvas); });
  // Supplies the stops and lip colour that the lines above leave unset, so it needs the box to
  // exist.
  set_on(false);
}

// Only the colours change; radius, border and lip height stay as the constructor set them. The off
// state uses two equal stops to get a flat fill.
void LevelBtn::set_on(bool on) {
  _on = on;
  if (on) {
    _box->options.stops = {{0, hex("ffe9a8")}, {1, hex("ffc84a")}};
    _box->options.edge_col = hex("c98a10");
  } else {
    _box->options.stops = {{0, SOFT}, {1, SOFT}};
    _box->options.edge_col = hex("d8c9f3");
  }
}

void LevelBtn::paint(Canvas& canvas) {
  const float em = _em;
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  // The chosen level keeps its full colours even when locked; only the others are dimmed.
  const float a = locked && !_on ? LOCKED_ALPHA : 1.0f;
  const float press = is_pressed() && !is_disabled() ? 0.15f * em : 0;
  const float body_h = h - _box->options.edge_h;
  const int n = std::clamp(stars, 0, 3);
  for (int i = 0; i < n; ++i) {
    // Spreads the row evenly about the middle: three stars sit at -1.35, 0 and 1.35 em, two at
    // -0.675 and 0.675 em. The float division matters, since whole numbers would push a pair off
    // centre.
    const float x = w / 2 + (i - (n - 1) / 2.0f) * 1.35f * em;
    PtDraw::draw_star(canvas, {x, 0.32f * body_h + press}, 0.55f * em, faded(hex("ffb02e"), a));
  }
  const float ws = 1.0f * em;
  _word_line.draw(canvas, *this, word, ws, 0, w, qv::text::Align::Center, 0.72f * body_h + press + 0.3f * ws,
                  faded(_on ? hex("5b3a1a") : INK, a));
}

}  // namespace qavrin::Pt
