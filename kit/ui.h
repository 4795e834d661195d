// Ui: the builders every screen is made with, so the whole app shares one look: the app font, one rounded
// panel box, one theme, and labels, buttons, text fields and full-screen screens. Ui keeps no state but the
// app font, loaded on first use and kept for the process.
//
// Every button made here plays the sound "tap" the moment it is pressed down, before any release, and never
// takes keyboard focus. The words on buttons are the caller's; the builders add none.
//
//   auto [root, column] = Ui::screen();
//   root->set_theme(Ui::theme());
//   column->add_child(Ui::label("שלום", 44, palette::TITLE_GOLD));
//   auto* ok = column->add_child(Ui::button("אישור"));
//   ok->pressed.connect(*this, [this] { _confirm(); });
//   layer->add_child(std::move(root));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/render/color.h"
#include "engine/text/font.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"

namespace qavrin::Ui {

using qv::render::Color;

inline constexpr int DEFAULT_FONT_SIZE = 30;
inline constexpr int LABEL_OUTLINE_SIZE = 8;
inline constexpr int BUTTON_FONT_SIZE = 36;
inline constexpr float BUTTON_MIN_WIDTH = 230;
inline constexpr float BUTTON_MIN_HEIGHT = 84;
inline constexpr int LINE_EDIT_FONT_SIZE = 38;
inline constexpr float LINE_EDIT_MIN_WIDTH = 520;
inline constexpr float LINE_EDIT_MIN_HEIGHT = 84;
inline constexpr int LINE_EDIT_MAX_LENGTH = 20;  // code points
inline constexpr float SCREEN_SEPARATION = 18;

// The app font at `size_px`: the Hebrew face with the Latin one as fallback, the same faces on every call.
// Nothing while the Hebrew file cannot be loaded (text then falls back to the toolkit's default); a later
// call tries again, at most once a second.
std::optional<qv::text::Font> font(int size_px = DEFAULT_FONT_SIZE);

// The panel box: face `bg`, a 4-pixel border in `border`, corners of 26, content margins 30 left and right,
// 14 top and 16 bottom, and a soft shadow 5 pixels down.
qv::ui::StyleBox box(Color bg, Color border);

// A new theme for a whole screen: the app font at 30, pink buttons with white borders, cream text fields.
std::unique_ptr<qv::ui::Theme> theme();

}  // namespace qavrin::Ui
