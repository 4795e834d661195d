// Ui: the builders every screen is made with, so the whole app shares one look: the app font, one rounded
// panel box, one theme, and labels, buttons, text fields, rows and full-screen screens. Ui keeps no state but
// the app font, loaded on first use and kept for the process.
//
// Every button made here plays the sound "tap" the moment it is pressed down, before any release, and never
// takes keyboard focus. The words on buttons are the caller's; the builders add none.
//
//   auto [root, column] = Ui::screen();
//   root->set_theme(Ui::theme());
//   column->add_child(Ui::label("שלום", text_size::TITLE, palette::TITLE_GOLD));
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
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"

namespace qavrin::Ui {

using qv::render::Color;

inline constexpr int LABEL_OUTLINE_SIZE = 8;
inline constexpr float BUTTON_MIN_WIDTH = 230;
inline constexpr float BUTTON_MIN_HEIGHT = 84;
inline constexpr float LINE_EDIT_MIN_WIDTH = 520;
inline constexpr float LINE_EDIT_MIN_HEIGHT = 84;
inline constexpr int LINE_EDIT_MAX_LENGTH = 20;  // code points
inline constexpr float SCREEN_SEPARATION = 18;

// The app font at `size_px`: the Hebrew face with the Latin one as fallback, the same faces on every call.
// Nothing while the Hebrew file cannot be loaded (text then falls back to the toolkit's default); a later
// call tries again, at most once a second. Once loaded it is also the toolkit's fallback theme font, so a
// widget outside any themed screen draws in it too.
std::optional<qv::text::Font> font(int size_px = text_size::BODY);

// The panel box: face `bg`, a 4-pixel border in `border`, corners of 26, content margins 30 left and right,
// 14 top and 16 bottom, and a soft shadow 5 pixels down.
qv::ui::StyleBox box(Color bg, Color border);

// A new theme for a whole screen: the app font at 30, pink buttons with white borders, cream text fields.
std::unique_ptr<qv::ui::Theme> theme();

// Centred Hebrew text at `size` px in `color`, outlined 8 in the label-outline colour, right to left. It
// never catches the pointer: a tap on a label over a button reaches the button.
std::unique_ptr<qv::ui::Label> label(std::string text, int size, Color color = qv::render::colors::WHITE);

// A label as `label` makes that wraps at word boundaries to the width it is given. With `width_px` it is
// that wide at the least and stays centred in its parent at that width, however wide the parent is.
std::unique_ptr<qv::ui::Label> wrapped_label(std::string text, int size,
                                             Color color = qv::render::colors::WHITE,
                                             std::optional<float> width_px = std::nullopt);

// A push button at least 230 x 84, right to left, that never takes focus and plays "tap" (through Sfx) the
// moment it is pressed down, whether or not the press completes. Connect the action to `pressed`.
std::unique_ptr<qv::ui::Button> button(std::string text, int size = text_size::BUTTON);

// A one-line field at least 520 x 84, text at 38 centred and in the direction of what is typed, taking at
// most 20 code points, also from a paste.
std::unique_ptr<qv::ui::LineEdit> line_edit(std::string placeholder,
                                            qv::ui::Secret secret = qv::ui::Secret::Off);

// A row right to left, its first child on the right, its children `separation` apart and centred in the
// width the row is given.
std::unique_ptr<qv::ui::HBox> centred_row(float separation, std::string name = "Row");

struct Screen {
  std::unique_ptr<qv::ui::Control> root;  // fills its parent: the caller adds it to its layer
  qv::ui::VBox* column = nullptr;         // owned by root; the caller adds its widgets here
};

// A full-window root holding a background in `dim` and a column centred in it that grows both ways from the
// centre, children centred and 18 apart.
Screen screen(Color dim = palette::SCREEN_DIM);

}  // namespace qavrin::Ui
