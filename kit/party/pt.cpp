/*
 * Paints the party widgets and turns presses on a seat into taps. Each draw works from the
 * widget's current size and fields, with lengths scaled by `_em` where the widget has one, and
 * text goes through TextLine, which places it by baseline. A Seat owns a Face child: set_seat
 * stores the new state and passes the picture and flags on to it, place_face sizes it, and
 * Seat::draw then hangs its text lines from the Face's bottom edge.
 */
#include "kit/party/pt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/palette.h"

namespace qavrin::Pt {
namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

Color hex(std::string_view h) {
  return Color::from_hex(h);
}

bool is_release(const qv::InputEvent& e) {
  return (e.type == qv::InputEvent::Type::Touch && !e.pressed) ||
         (e.type == qv::InputEvent::Type::MouseButton && !e.pressed);
}

bool is_press(const qv::InputEvent& e) {
  return (e.type == qv::InputEvent::Type::Touch && e.pressed) ||
         (e.type == qv::InputEvent::Type::MouseButton && e.pressed && e.button == 1);
}

// A soft blob: circles from the largest down, each fainter towards the rim.
void blob(Canvas& canvas, Vec2 center, float radius, Color color) {
  // The first circle has the full radius and 0.22 of the alpha, the last about 0.15 of the radius
  // and 0.016 of the alpha. They overlap, so the centre collects all fourteen and comes out
  // strongest.
  for (int i = 0; i < 14; ++i) {
    const float k = i / 14.0f;
    canvas.draw_circle(center, radius * (1 - 0.92f * k), color.with_alpha(color.a * (1 - k) * 0.22f));
  }
}

}  // namespace

// ---- TextLine

void TextLine::update(const qv::ui::Control& host, std::string_view text, float size, float width,
                      qv::text::Align align) {
  // Both draw and width lay out through this one block, so it holds the layout of whichever ran
  // last. The size is truncated, 15.8 to 15, and held at 1 or more; a right edge left of the left
  // edge counts as width 0.
  qv::text::LayoutOptions options;
  options.direction = qv::text::Direction::Rtl;
  options.align = align;
  options.width = std::max(width, 0.0f);
  _block.update(host.shaper(), host.theme(), std::max(1, static_cast<int>(size)), 0, text, options);
}

void TextLine::draw(Canvas& canvas, const qv::ui::Control& host, std::string_view text, float size,
                    float left, float right, qv::text::Align align, float baseline, Color color) {
  if (text.empty() || color.a <= 0) return;
  update(host, text, size, right - left, align);
  const auto& lines = _block.layout().lines;
  if (lines.empty()) return;
  // The block is placed by its top, so the first line's own baseline is taken off: a baseline of
  // 40 with a first line at 12 puts the top at 28.
  _block.draw_fill(canvas, {left, baseline - lines.front().baseline}, color);
}

float TextLine::width(const qv::ui::Control& host, std::string_view text, float size) {
  update(host, text, size, 0, qv::text::Align::Left);
  return _block.layout().width;
}

// ---- GradBox, Bg

GradBox::GradBox(std::string name) : Control(std::move(name)) {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

void GradBox::draw(Canvas& canvas) {
  if (scale == 1) {
    PtDraw::paint_box(canvas, size(), options);
    return;
  }
  const Vec2 c = size() * 0.5f;
  // The rightmost factor acts first: the centre moves to the origin, the box is scaled, then it
  // moves back. A 100 by 40 box at scale 1.1 has its top left corner drawn at (-5, -2).
  canvas.push_transform(qv::render::Transform2D::translation(c) *
                        qv::render::Transform2D::scaling({scale, scale}) *
                        qv::render::Transform2D::translation(-c));
  PtDraw::paint_box(canvas, size(), options);
  canvas.pop_transform();
}

Bg::Bg(std::string name) : Control(std::move(name)) {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

void Bg::draw(Canvas& canvas) {
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  // Static, so the colours are parsed on the first draw only.
  static const PtDraw::Stops STOPS{
      {0, hex("f1e8ff")}, {0.46f, hex("ffe9f5")}, {0.78f, hex("fff3e2")}, {1, hex("e6f3ff")}};
  const float band = h / 48;
  // Each band takes the gradient's colour at its middle and is one unit taller than its step, so
  // rounding leaves no seam between neighbours. At a height of 480 the step is 10 and the
  // rectangle 11.
  for (int i = 0; i < 48; ++i)
    canvas.draw_rect({0, i * band, w, band + 1}, PtDraw::grad_at(STOPS, (i + 0.5f) / 48));
  // Radii follow the shorter side, so the blobs keep their proportion in portrait and landscape.
  // The first two are centred just outside the top right and bottom left corners.
  const float m = std::min(w, h);
  blob(canvas, {w + 0.09f * m, -0.09f * m}, 0.62f * m, {0.78f, 0.63f, 1.0f, 0.38f});
  blob(canvas, {0.07f * m, h + 0.05f * m}, 0.7f * m, {1.0f, 0.67f, 0.8f, 0.36f});
  blob(canvas, {0.18f * w, 0.08f * h}, 0.9f * m, {1, 1, 1, 0.55f});
}

// ---- Face

Face::Face(float em, std::string name) : Control(std::move(name)), _em(em) {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

void Face::draw(Canvas& canvas) {
  const float d = std::min(size().x, size().y);
  if (d <= 0) return;
  const float r = d / 2;
  const Vec2 c = size() * 0.5f;
  if (empty) {
    canvas.draw_circle(c, r, hex("faf5ff"));
    // Twelve dashes, one every 30 degrees and 12 degrees long before the round caps. The stroke's
    // centre line sits half its width inside `r`, so its outer edge just meets the circle.
    for (int i = 0; i <= 22; i += 2) {
      canvas.draw_arc(c, r - 0.075f * _em, TAU * i / 24, TAU * (i + 0.8f) / 24, 0.15f * _em, hex("d5c4ee"),
                      qv::render::LineCap::Round);
    }
    return;
  }
  PtDraw::draw_portrait_circle(canvas, c, r, tex.get(), _em, ghost ? 0.6f : 1.0f);
}

// ---- Seat

Seat::Seat(float em, int index, std::string name) : Control(std::move(name)), _em(em), _index(index) {
  set_mouse_filter(qv::ui::MouseFilter::Stop);
  _face = add_child(std::make_unique<Face>(em));
  _face->empty = true;
}

void Seat::set_seat(std::string kind, std::string name_text, std::string state_text, Tex picture,
                    bool touchable) {
  _kind = std::move(kind);
  _name_text = std::move(name_text);
  _state_text = std::move(state_text);
  _touchable = touchable;
  // A press begun while the seat was touchable is forgotten, so it can't turn into a tap if the
  // seat becomes touchable again before the release.
  if (!_touchable) _held = false;
  _face->tex = std::move(picture);
  _face->empty = _kind == "empty" || _kind == "blocked";
  // The state text doubles as a flag here and in draw: it must equal WAITING exactly for the
  // waiting look.
  _face->ghost = _kind == "human" && _state_text == WAITING;
  place_face();
}

void Seat::place_face() {
  // The face stays square and shrinks on narrow seats, never below 0. With `_em` 20 and a width of
  // 50 the side is min(60, 44) = 44, at x 3 and y 7.
  const float side = std::max(0.0f, std::min(3.0f * _em, size().x - 0.3f * _em));
  _face->set_position({(size().x - side) / 2, 0.35f * _em});
  _face->set_size({side, side});
}

void Seat::gui_input(qv::InputEvent& event) {
  if (!_touchable) {
    // Taken and dropped: nothing under a seat reacts to a tap on it.
    if (is_press(event) || is_release(event)) event.handled = true;
    return;
  }
  if (is_press(event)) {
    _held = true;
    event.handled = true;
  } else if (is_release(event) && _held) {
    _held = false;
    event.handled = true;
    // Emitted last, so a handler already finds the hold cleared and the event handled.
    tapped.emit(_index);
  }
}

void Seat::draw(Canvas& canvas) {
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  const float radius = 1.2f * _em;
  const Rect card{0, 0, w, h};
  const bool waiting = _state_text == WAITING;
  const bool open = _kind == "empty" || _kind == "blocked";
  if (_kind == "me") {
    const auto outline = PtDraw::rounded_poly(card, radius);
    canvas.draw_polygon(outline, hex("fff0c8"));
    canvas.draw_polygon_colors(
        outline, PtDraw::grad_colors(outline, card, 180, {{0, hex("fff6dc")}, {1, hex("ffeab5")}}));
    // The inset is half the stroke's width, which keeps the gold line inside the card. Taking it
    // off the radius too keeps the corners parallel to the card's edge.
    const float in = 0.07f * _em;
    const auto gold = PtDraw::rounded_poly({in, in, w - 2 * in, h - 2 * in}, radius - in);
    canvas.draw_polyline(gold, 0.14f * _em, hex("ffc83a"), qv::render::LineCap::Butt,
                         qv::render::PathEnds::Closed);
  } else if (_kind == "bot") {
    canvas.draw_box(card, PtDraw::flat_box(hex("eef6ff"), radius));
  } else if (_kind == "human" || _kind == "guest") {
    canvas.draw_box(card, PtDraw::flat_box(waiting ? hex("f3eafc") : SOFT, radius));
  } else {
    // Reached by "empty", "blocked" and any kind not named above. Two of every three outline
    // segments are drawn and the third is the gap; the modulo joins the last point to the first.
    const float in = 0.075f * _em;
    const auto dash = PtDraw::rounded_poly({in, in, w - 2 * in, h - 2 * in}, radius - in);
    for (size_t i = 0; i < dash.size(); ++i) {
      if (i % 3 == 2) continue;
      canvas.draw_line(dash[i], dash[(i + 1) % dash.size()], 0.15f * _em, hex("d5c4ee"),
                       qv::render::LineCap::Round);
    }
  }
  // Needs place_face to have run. With `_em` 20 and a 60 wide face the bottom is at 67, the name's
  // baseline at 84.6 and the state's at about 101.9.
  const float face_bottom = _face->position().y + _face->size().y;
  const float name_size = 0.8f * _em;
  _name_line.draw(canvas, *this, _name_text, name_size, 0, w, qv::text::Align::Center,
                  face_bottom + 0.2f * _em + 0.85f * name_size, open ? hex("b79fd8") : INK);
  if (!_state_text.empty()) {
    const float state_size = 0.66f * _em;
    // Waiting is tested first, so its colour wins even for a bot.
    const Color ink = waiting ? hex("b07a2a") : _kind == "bot" ? hex("4f86c6") : hex("3d9a5e");
    _state_line.draw(canvas, *this, _state_text, state_size, 0, w, qv::text::Align::Center,
                     face_bottom + 0.2f * _em + 1.15f * 0.8f * _em + 0.95f * state_size, ink);
  }
}

// ---- Note

Note::Note(float em, std::string name) : Control(std::move(name)), _em(em) {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

void Note::draw(Canvas& canvas) {
  const float w = size().x, h = size().y;
  if (w <= 0 || h <= 0) return;
  canvas.draw_box({0, 0, w, h}, PtDraw::flat_box(SOFT, 1.2f * _em));
  const float text_size = 1.0f * _em;
  // The text is centred in the card less 2.6 `_em` on the right. The hourglass bars start about
  // 2.2 `_em` from that edge, so they stay clear of the text's area.
  _line.draw(canvas, *this, text, text_size, 0, w - 2.6f * _em, qv::text::Align::Center,
             h / 2 + 0.34f * text_size, INK);
  const Vec2 c{w - 1.6f * _em, h / 2};
  const float k = 0.55f * _em;
  const Color sand = hex("e0a040");
  // Both triangles have a corner at `c`, which forms the hourglass's neck.
  const Vec2 top[3] = {c + Vec2{-k, -1.5f * k}, c + Vec2{k, -1.5f * k}, c};
  const Vec2 bottom[3] = {c, c + Vec2{-k, 1.5f * k}, c + Vec2{k, 1.5f * k}};
  canvas.draw_polygon(top, sand);
  canvas.draw_polygon(bottom, sand);
  const Color bar = hex("8a5a1a");
  canvas.draw_line(c + Vec2{-1.1f * k, -1.5f * k}, c + Vec2{1.1f * k, -1.5f * k}, 0.18f * _em, bar);
  canvas.draw_line(c + Vec2{-1.1f * k, 1.5f * k}, c + Vec2{1.1f * k, 1.5f * k}, 0.18f * _em, bar);
}

}  // namespace qavrin::Pt
