/*
 * Checks each listed palette role against a hex string written out a second time here, so changing
 * the digits in the palette without changing this table fails the test.
 */
#include "kit/palette.h"

#include <gtest/gtest.h>

namespace qavrin {
namespace {

using qv::render::Color;

TEST(Palette, RolesHaveTheirColours) {
  // The role text is only for the failure message, which would otherwise show two colours and no
  // name.
  struct Case {
    const char* role;
    Color color;
    const char* hex;
  };
  // Most entries pass through palette::rgb, which splits 0x2a1448 into the bytes 2a, 14 and 48;
  // WHITE is given as floats and must still equal the parsed ffffff.
  const Case cases[] = {
      {"page background", palette::PAGE_BG, "2a1448"},
      {"title gold", palette::TITLE_GOLD, "ffd36a"},
      {"ink", palette::INK, "5a2d6e"},
      {"button pink", palette::BUTTON_PINK, "ff9ec7"},
      {"hover pink", palette::HOVER_PINK, "ffb3d4"},
      {"pressed pink", palette::PRESSED_PINK, "e0538f"},
      {"disabled face", palette::DISABLED_FACE, "d9c3d1"},
      {"disabled border", palette::DISABLED_BORDER, "f2e8ee"},
      {"disabled text", palette::DISABLED_TEXT, "8a7a85"},
      {"lilac", palette::LILAC, "c9a8e8"},
      {"field cream", palette::FIELD_CREAM, "fff8e6"},
      {"field ink", palette::FIELD_INK, "3a2a6b"},
      {"focus violet", palette::FOCUS_VIOLET, "7a4fd6"},
      {"placeholder", palette::PLACEHOLDER, "9a88b8"},
      {"message pink", palette::MESSAGE_PINK, "ffb3b3"},
      {"mint", palette::MINT, "c9f0d0"},
      {"tick green", palette::TICK_GREEN, "1f9d55"},
      {"cross red", palette::CROSS_RED, "c62828"},
      {"badge red", palette::BADGE_RED, "e53935"},
      {"light pink", palette::LIGHT_PINK, "ffd6e8"},
      {"white", palette::WHITE, "ffffff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.color, Color::from_hex(c.hex)) << c.role;
}

}  // namespace
}  // namespace qavrin
