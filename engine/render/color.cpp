/*
 * Turns hex text into a Color: the digits go into a small array, the text's length decides how
 * they fill four bytes, and from_rgba8 scales those.
 */
#include "engine/render/color.h"

namespace qv::render {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Color> Color::parse_hex(std::string_view hex) {
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  int digits[8];
  // The bound keeps writes inside the array; longer text still fails in the switch, which sees the
  // full size.
  for (size_t i = 0; i < hex.size() && i < 8; ++i) {
    digits[i] = hex_digit(hex[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  uint8_t channel[4] = {0, 0, 0, 255};
  switch (hex.size()) {
    case 3:
    case 4:
      // A short digit is doubled: 9 * 17 = 153 = 0x99.
      for (size_t i = 0; i < hex.size(); ++i)
        channel[i] = static_cast<uint8_t>(digits[i] * 17);
      break;
    case 6:
    case 8:
      for (size_t i = 0; i < hex.size() / 2; ++i)
        channel[i] = static_cast<uint8_t>(digits[2 * i] * 16 + digits[2 * i + 1]);
      break;
    default:
      return std::nullopt;
  }
  return from_rgba8(channel[0], channel[1], channel[2], channel[3]);
}

Color Color::from_hex(std::string_view hex) {
  return parse_hex(hex).value_or(Color{1, 0, 1, 1});
}

}  // namespace qv::render
