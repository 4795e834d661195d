/*
 * Chooses a screen's layout mode and size unit, and builds the cards, labels and small pictures
 * scaled by that unit. A screen calls fit with its size, asks needs_rebuild whether the result
 * differs enough from the current one, and passes the new em on to the card looks and label sizes.
 * The pictures scale by the shorter side of the rect they are given instead. Nothing is stored
 * here between calls.
 */
#include "kit/party/pt_screen.h"

#include <algorithm>
#include <cmath>

namespace qavrin::PtScreen {
namespace {

using qv::render::Color;

Color hex(std::string_view h) {
  return Color::from_hex(h);
}

}  // namespace

// The limits are in real pixels, so the size is scaled up first and the unit scaled back at the
// end. A portrait screen of 195 x 422 units at 2 pixels per unit is 390 x 844: em is min(16.38,
// 21.1) = 16.38 pixels, so 8.19 units.
ScreenFit fit(Vec2 size, float px_per_unit, Modes modes) {
  const float k = px_per_unit > 0 ? px_per_unit : 1;
  const float w = size.x * k, h = size.y * k;
  ScreenFit f;
  // Tested before the wide mode because the two overlap: 900 x 500 in the lobby meets both and
  // must come out compact.
  if (h <= 520 && w > h) {
    f.mode = 'l';
  } else if (modes == Modes::LobbyModes && ((w >= 640 && h >= 440) || (w > h && w >= 560))) {
    f.mode = 'd';
  } else {
    f.mode = 'p';
  }
  const float em_px = f.mode == 'l' ? std::clamp(0.0325f * h, 10.0f, 16.0f)
                                    : std::clamp(std::min(0.042f * w, 0.025f * h), 15.0f, 21.0f);
  f.em = em_px / k;
  return f;
}

// A fit always yields a nonzero mode, so a screen still at mode 0 is always rebuilt. A change of
// exactly EM_SLACK is not enough.
bool needs_rebuild(const ScreenFit& now, const ScreenFit& next) {
  return now.mode != next.mode || std::abs(now.em - next.em) > EM_SLACK;
}

std::unique_ptr<qv::ui::MarginContainer> card(std::string name, PtDraw::BoxOptions look, float pad) {
  auto c = std::make_unique<qv::ui::MarginContainer>(std::move(name));
  c->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  // The lip at the bottom is part of the painted box, so the content is kept clear of it as well.
  // This reads look before the lambda below moves it away.
  c->set_margins({pad, pad, pad, pad + look.edge_h});
  // A plain pointer is enough: the container owns the callback, and moving the unique_ptr leaves
  // the container at the same address.
  qv::ui::MarginContainer* self = c.get();
  c->on_draw = [self, look = std::move(look)](Canvas& canvas) {
    PtDraw::paint_box(canvas, self->size(), look);
  };
  return c;
}

PtDraw::BoxOptions light_card(float em) {
  PtDraw::BoxOptions o;
  o.radius = 1.6f * em;
  o.stops = {{0, qv::render::colors::WHITE}, {1, hex("fbf6ff")}};
  o.border_w = 0.12f * em;
  o.border_col = hex("eadcfb");
  o.edge_h = 0.25f * em;
  o.edge_col = hex("e2d3f6");
  // Whole units only: an em of 16 gives 9.6, cut to 9.
  o.shadow_size = std::floor(0.6f * em);
  o.shadow_dy = 0.25f * em;
  o.shadow_col = {0.43f, 0.24f, 0.59f, 0.14f};
  return o;
}

PtDraw::BoxOptions warm_card(float em) {
  PtDraw::BoxOptions o;
  o.radius = 1.6f * em;
  o.stops = {{0, hex("fff4dc")}, {0.6f, hex("ffe2c6")}, {1, hex("ffd3c9")}};
  o.border_w = 0.15f * em;
  o.border_col = qv::render::colors::WHITE;
  o.edge_h = 0.28f * em;
  o.edge_col = hex("f0b9a6");
  o.shadow_size = std::floor(0.6f * em);
  o.shadow_dy = 0.25f * em;
  o.shadow_col = {0.6f, 0.3f, 0.2f, 0.16f};
  o.glow_top = 0.2f * em;
  return o;
}

std::unique_ptr<qv::ui::Label> label(std::string name, std::string text, float size, Color color,
                                     qv::ui::HAlign align) {
  auto l = std::make_unique<qv::ui::Label>(std::move(text), std::move(name));
  // The lower limit keeps a tiny unit from giving a font size of 0: 0.4 becomes 1, while 17.9
  // becomes 17.
  l->set_font_size(std::max(1, static_cast<int>(size)));
  l->set_font_color(color);
  l->set_outline_size(0);
  l->set_h_align(align);
  l->set_v_align(qv::ui::VAlign::Center);
  l->set_text_direction(qv::text::Direction::Rtl);
  l->set_language("he");
  l->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  return l;
}

void paint_volcano(Canvas& canvas, const Rect& chip) {
  const float s = std::min(chip.width, chip.height);
  if (s <= 0) return;
  const Vec2 c = chip.center();
  // Maps fractions of the shorter side, measured from the centre, to canvas points. In a 100 x 60
  // chip s is 60, so (-0.4, 0.34) lies 24 left of the centre and 20.4 below it. The parts are
  // painted back to front, so their order matters.
  auto at = [&](float x, float y) { return c + Vec2{x * s, y * s}; };
  canvas.draw_box(chip, PtDraw::flat_box(hex("fff7ea"), 0.28f * s));
  const Vec2 cone[4] = {at(-0.4f, 0.34f), at(-0.12f, -0.12f), at(0.12f, -0.12f), at(0.4f, 0.34f)};
  canvas.draw_polygon(cone, hex("8a5a44"));
  const Vec2 face[4] = {at(-0.04f, 0.34f), at(-0.02f, -0.12f), at(0.12f, -0.12f), at(0.4f, 0.34f)};
  canvas.draw_polygon(face, hex("b07a5c"));
  const Vec2 cap[4] = {at(-0.15f, -0.07f), at(-0.12f, -0.14f), at(0.12f, -0.14f), at(0.15f, -0.07f)};
  canvas.draw_polygon(cap, hex("ff7a2e"));
  canvas.draw_circle(at(0, -0.12f), 0.1f * s, Color{1, 0.6f, 0.2f, 0.35f});
  const Vec2 drops[4] = {{-0.14f, -0.26f}, {0.0f, -0.34f}, {0.13f, -0.25f}, {0.06f, -0.42f}};
  for (const Vec2& d : drops) {
    canvas.draw_circle(at(d.x, d.y), 0.07f * s, Color{1, 0.55f, 0.15f, 0.3f});
    canvas.draw_circle(at(d.x, d.y), 0.04f * s, hex("ffb347"));
  }
}

void paint_pad(Canvas& canvas, const Rect& chip) {
  const float s = std::min(chip.width, chip.height);
  const Vec2 c = chip.center();
  const Color ink = hex("7a55d6");
  canvas.draw_box({c.x - 0.36f * s, c.y - 0.17f * s, 0.72f * s, 0.36f * s}, PtDraw::flat_box(ink, 0.17f * s));
  // This bar and the next cross at 0.175 s left of the centre to form a plus.
  canvas.draw_rect({c.x - 0.25f * s, c.y - 0.025f * s, 0.15f * s, 0.05f * s}, qv::render::colors::WHITE);
  canvas.draw_rect({c.x - 0.2f * s, c.y - 0.075f * s, 0.05f * s, 0.15f * s}, qv::render::colors::WHITE);
  canvas.draw_circle(c + Vec2{0.16f * s, -0.04f * s}, 0.04f * s, hex("ffd36a"));
  canvas.draw_circle(c + Vec2{0.24f * s, 0.04f * s}, 0.04f * s, hex("ff9ec7"));
}

void paint_dot(Canvas& canvas, const Rect& chip) {
  const float s = std::min(chip.width, chip.height);
  canvas.draw_circle(chip.center(), 0.16f * s, hex("c9b3ef"));
}

}  // namespace qavrin::PtScreen
