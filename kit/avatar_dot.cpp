/*
 * Turns a player id into a colour and builds the control that paints it. The id is hashed, the
 * hash is reduced to a hue, and hsv makes a colour of it at fixed saturation and value; make then
 * stores the finished colours in the control's draw function, so painting does no hashing.
 */
#include "kit/avatar_dot.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/io/fnv1a.h"
#include "engine/render/canvas.h"
#include "kit/icons.h"
#include "kit/palette.h"

namespace qavrin::AvatarDot {

std::int32_t id_hash(std::string_view id) {
  return std::bit_cast<std::int32_t>(qv::io::fnv1a32(id));
}

int hue_degrees(std::int32_t h) {
  return static_cast<int>(std::llabs(static_cast<long long>(h)) % 360);
}

qv::render::Color hsv(int hue_deg, float saturation, float value, float alpha) {
  // Wraps any hue into 0..359 first, negative ones too: -30 becomes 330, then 5.5, which is sector
  // 5 with f = 0.5.
  const float h = static_cast<float>(((hue_deg % 360) + 360) % 360) / 60.0f;
  const int sector = static_cast<int>(h);  // 0..5
  const float f = h - static_cast<float>(sector);
  const float p = value * (1 - saturation);
  // For hue 89 at saturation 0.35, f is 0.483 and q is 0.831, so sector 1 gives about (212, 255,
  // 166) in bytes.
  const float q = value * (1 - saturation * f);
  const float t = value * (1 - saturation * (1 - f));
  switch (sector) {
    case 0:
      return {value, t, p, alpha};
    case 1:
      return {q, value, p, alpha};
    case 2:
      return {p, value, t, alpha};
    case 3:
      return {p, q, value, alpha};
    case 4:
      return {t, p, value, alpha};
    default:
      return {value, p, q, alpha};
  }
}

qv::render::Color dot_color(std::string_view id, float alpha) {
  return hsv(hue_degrees(id_hash(id)), SATURATION, VALUE, alpha);
}

std::unique_ptr<qv::ui::Control> make(std::string_view id, float size_px, qv::render::Color ring,
                                      Faded faded) {
  auto dot = std::make_unique<qv::ui::Control>("AvatarDot");
  dot->set_custom_minimum_size({size_px, size_px});
  dot->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  const float alpha = faded == Faded::Yes ? FADED_ALPHA : 1.0f;
  const qv::render::Color disc = dot_color(id, alpha);
  const qv::render::Color rim = ring.with_alpha(alpha);
  const qv::render::Color ink = palette::INK.with_alpha(alpha);
  const float radius = size_px / 2;
  // Captures by value, because the function runs long after make has returned.
  dot->on_draw = [=](qv::render::Canvas& canvas) {
    const qv::render::Vec2 c{radius, radius};
    canvas.draw_circle(c, radius, disc);
    // The ring straddles the disc's edge: at size 64 it runs from 30.5 to 33.5, so it reaches 1.5
    // beyond the control's minimum size.
    canvas.draw_ring(c, radius - RING_WIDTH / 2, radius + RING_WIDTH / 2, rim);
    Icons::person(canvas, c, 0.8f * radius, ink);
  };
  return dot;
}

}  // namespace qavrin::AvatarDot
