// The colour of a player's avatar dot: a pastel hue that follows from the player id alone, so one child has
// the same colour on every screen, in every list, on every device and in every build.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/render/color.h"

namespace qavrin::AvatarDot {

inline constexpr float SATURATION = 0.35f;
inline constexpr float VALUE = 1.0f;

// The id's UTF-8 bytes through 32-bit FNV-1a, read as a signed 32-bit value.
// NOTE: never change it; children recognise each other by these colours.
std::int32_t id_hash(std::string_view id);

// |h| mod 360 in whole degrees, 0..359. Works in 64 bits: |INT32_MIN| does not fit in 32.
int hue_degrees(std::int32_t h);

// HSV (hue in whole degrees, saturation and value in 0..1) to an RGB colour with `alpha`.
qv::render::Color hsv(int hue_deg, float saturation, float value, float alpha = 1);

qv::render::Color dot_color(std::string_view id, float alpha = 1);

}  // namespace qavrin::AvatarDot
