// The app palette: colours that keep one meaning on every screen. Screens name a colour by its role here
// rather than by its digits, so a role changes everywhere at once.
#pragma once

#include <cstdint>

#include "engine/render/color.h"

namespace qavrin::palette {

using qv::render::Color;

// 0xRRGGBB as an opaque colour; constexpr so the palette costs nothing at start-up.
constexpr Color rgb(std::uint32_t hex) {
  return Color::from_rgba8(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                           static_cast<std::uint8_t>(hex));
}

inline constexpr Color WHITE{1, 1, 1, 1};  // button borders, default label text, pressed button text

inline constexpr Color PAGE_BG = rgb(0x2a1448);             // pages, home, update and friends screens
inline constexpr Color SCREEN_DIM{0.16f, 0.08f, 0.28f, 1};  // default background of Ui::screen
inline constexpr float BUSY_DIM_ALPHA = 0.92f;              // the home screen's busy overlay over SCREEN_DIM
inline constexpr Color TITLE_GOLD = rgb(0xffd36a);          // titles, coin and lumi numbers
inline constexpr Color INK = rgb(0x5a2d6e);                 // button text, glyphs on pink, avatar-dot person

inline constexpr Color BUTTON_PINK = rgb(0xff9ec7);   // at rest
inline constexpr Color HOVER_PINK = rgb(0xffb3d4);    // under the pointer
inline constexpr Color PRESSED_PINK = rgb(0xe0538f);  // while pressed
inline constexpr Color DISABLED_FACE = rgb(0xd9c3d1);
inline constexpr Color DISABLED_BORDER = rgb(0xf2e8ee);
inline constexpr Color DISABLED_TEXT = rgb(0x8a7a85);

inline constexpr Color LILAC = rgb(0xc9a8e8);         // section headings; field and panel borders
inline constexpr Color FIELD_CREAM = rgb(0xfff8e6);   // a text field at rest
inline constexpr Color FIELD_INK = rgb(0x3a2a6b);     // typed text
inline constexpr Color FOCUS_VIOLET = rgb(0x7a4fd6);  // focused field border and caret
inline constexpr Color PLACEHOLDER = rgb(0x9a88b8);

inline constexpr Color MESSAGE_PINK = rgb(0xffb3b3);  // error and status lines
inline constexpr Color MINT = rgb(0xc9f0d0);          // good news and quiet notes
inline constexpr Color TICK_GREEN = rgb(0x1f9d55);
inline constexpr Color CROSS_RED = rgb(0xc62828);
inline constexpr Color BADGE_RED = rgb(0xe53935);
inline constexpr Color LIGHT_PINK = rgb(0xffd6e8);  // the rotate hint's phone

inline constexpr Color LABEL_OUTLINE{0.15f, 0.04f, 0.12f, 0.9f};
inline constexpr Color BOX_SHADOW{0.4f, 0.1f, 0.2f, 0.35f};

}  // namespace qavrin::palette
