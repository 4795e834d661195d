// AvatarDot: a player's round dot, a pastel disc with a ring and a person on it. Its hue follows from the
// player id alone, so one child has the same colour on every screen, in every list, on every device and in
// every build. Every list of players shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/render/color.h"
#include "engine/ui/control.h"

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

inline constexpr float FADED_ALPHA = 0.45f;
inline constexpr float RING_WIDTH = 3;

enum class Faded { No, Yes };

// A control at least `size_px` square that lets touches through to what lies under it, painting about
// (size_px / 2, size_px / 2): the disc, a ring in `ring`'s red, green and blue, and the person in ink, all at
// the dot's alpha (FADED_ALPHA when faded; the ring colour's own alpha is not used). The colour is worked out
// once, here.
std::unique_ptr<qv::ui::Control> make(std::string_view id, float size_px = 64,
                                      qv::render::Color ring = qv::render::colors::WHITE,
                                      Faded faded = Faded::No);

}  // namespace qavrin::AvatarDot
