// Colours as straight-alpha floats in 0..1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::render {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  // "ff9ec7", "#ff9ec7", "ff9ec780" (rgba), "f9c" / "f9c8" (short forms). Broken input reads as nullopt.
  static std::optional<Color> parse_hex(std::string_view hex);
  // As parse_hex, but magenta for broken input so a typo shows on screen rather than passing silently.
  static Color from_hex(std::string_view hex);
  static constexpr Color from_rgba8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  bool operator==(const Color&) const = default;
};

namespace colors {
inline constexpr Color WHITE{1, 1, 1, 1};
inline constexpr Color BLACK{0, 0, 0, 1};
inline constexpr Color TRANSPARENT{0, 0, 0, 0};
}  // namespace colors

}  // namespace qv::render
