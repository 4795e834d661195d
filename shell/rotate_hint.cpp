/*
 * Builds a dimmed full-screen column with a drawn phone above a word, and animates the phone from
 * a clock of its own. process() advances the clock, and _paint() turns its value into an angle
 * through phone_angle(), so the picture depends on nothing but that time. The child controls
 * ignore the pointer, which leaves input to the root.
 */
#include "shell/rotate_hint.h"

#include <cmath>
#include <numbers>

#include "engine/render/canvas.h"
#include "kit/palette.h"
#include "kit/pictogram.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

constexpr Vec2 PHONE_SIZE{120, 210};
constexpr float PHONE_OUTLINE = 8;
constexpr float SCREEN_INSET_SIDE = 14;
constexpr float SCREEN_INSET_TOP = 28;
constexpr float SCREEN_HEIGHT = 140;
constexpr float BUTTON_RADIUS = 7;
constexpr float BUTTON_RISE = 20;  // from the body's bottom edge
constexpr float ARC_RADIUS = 150;
constexpr float ARC_WIDTH = 10;
constexpr float ARC_FROM = -0.95f * Pictogram::PI;
constexpr float ARC_TO = -0.15f * Pictogram::PI;

// Nodes that are not controls are left as they are, but their children are still visited, so a
// control nested under a plain node is reached too.
void ignore_pointer(qv::Node& node) {
  if (auto* c = dynamic_cast<qv::ui::Control*>(&node)) c->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  for (const auto& child : node.children())
    ignore_pointer(*child);
}

}  // namespace

RotateHint::RotateHint() : qv::ui::Control("RotateHint") {
  set_theme(Ui::theme());
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);

  Ui::Screen screen = Ui::screen(palette::SCREEN_DIM);
  screen.column->set_separation(SEPARATION);
  auto* drawing = screen.column->add_child(std::make_unique<qv::ui::Control>("Phone"));
  drawing->set_custom_minimum_size(DRAWING_SIZE);
  drawing->on_draw = [this](qv::render::Canvas& canvas) { _paint(canvas); };
  screen.column->add_child(Ui::label(WORD, text_size::rotate_hint::WORD, palette::TITLE_GOLD));
  // The hint itself takes the touches, whatever part of it they land on.
  ignore_pointer(*screen.root);
  add_child(std::move(screen.root));
}

float RotateHint::phone_angle(double t) {
  // k runs 0, 1, 0 over one period, and the cubic flattens both ends further. A quarter period in,
  // k = 0.5 gives e = 0.25 * 2 = 0.5, so the phone stands at -pi/4.
  const double k = 0.5 - 0.5 * std::cos(SWING_RATE * t);
  const double e = k * k * (3 - 2 * k);
  return static_cast<float>(-(std::numbers::pi / 2) * e);
}

void RotateHint::process(double dt_s) {
  // Time spent hidden is not counted, so the swing goes on from where it stopped.
  if (is_visible_in_tree()) _t += dt_s;
}

void RotateHint::gui_input(qv::InputEvent& event) {
  event.handled = true;
}

void RotateHint::_paint(qv::render::Canvas& canvas) const {
  const Vec2 c = DRAWING_SIZE / 2.0f;

  // The rotation applies first, around the origin where the body is centred, and then the move to
  // the middle. In the other order the phone would circle the drawing's corner.
  canvas.push_transform(qv::render::Transform2D::translation(c) *
                        qv::render::Transform2D::rotation(phone_angle(_t)));
  const qv::render::Rect body{-PHONE_SIZE.x / 2, -PHONE_SIZE.y / 2, PHONE_SIZE.x, PHONE_SIZE.y};
  qv::render::BoxStyle phone;
  phone.fill = palette::LIGHT_PINK;
  phone.border_width = qv::render::BorderWidths::all(PHONE_OUTLINE);
  phone.border_color = palette::WHITE;
  canvas.draw_box(body, phone);
  canvas.draw_rect({body.x + SCREEN_INSET_SIDE, body.y + SCREEN_INSET_TOP, body.width - 2 * SCREEN_INSET_SIDE,
                    SCREEN_HEIGHT},
                   palette::INK);
  canvas.draw_circle({0, body.bottom() - BUTTON_RISE}, BUTTON_RADIUS, palette::INK);
  canvas.pop_transform();

  canvas.draw_arc(c, ARC_RADIUS, ARC_FROM, ARC_TO, ARC_WIDTH, palette::TITLE_GOLD);
  const Vec2 end = c + Vec2{std::cos(ARC_TO), std::sin(ARC_TO)} * ARC_RADIUS;
  const Vec2 head[] = {end + Vec2{-26, -8}, end + Vec2{24, -8}, end + Vec2{0, 34}};
  canvas.draw_polygon(head, palette::TITLE_GOLD);
}

}  // namespace qavrin
