#include "kit/avatar_dot.h"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/io/fnv1a.h"

namespace qavrin::AvatarDot {

std::int32_t id_hash(std::string_view id) {
  return std::bit_cast<std::int32_t>(qv::io::fnv1a32(id));
}

int hue_degrees(std::int32_t h) {
  return static_cast<int>(std::llabs(static_cast<long long>(h)) % 360);
}

qv::render::Color hsv(int hue_deg, float saturation, float value, float alpha) {
  const float h = static_cast<float>(((hue_deg % 360) + 360) % 360) / 60.0f;
  const int sector = static_cast<int>(h);  // 0..5
  const float f = h - static_cast<float>(sector);
  const float p = value * (1 - saturation);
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

}  // namespace qavrin::AvatarDot
