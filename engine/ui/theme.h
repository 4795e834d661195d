// Theme: the defaults a subtree of controls draws with. A control uses the theme set on itself or its nearest
// ancestor that has one, else Theme::fallback(); a control's own overrides (a label's colour, a button's
// styles) win over any theme. Entries are plain typed values, so a builder states every number it means.
#pragma once

#include <array>
#include <optional>

#include "engine/text/font.h"
#include "engine/ui/style_box.h"

namespace qv::ui {

// The four looks of a button-like control, and the index into its per-state arrays.
enum class ButtonState : uint8_t { Normal, Hover, Pressed, Disabled };
inline constexpr int BUTTON_STATES = 4;
constexpr int index_of(ButtonState s) {
  return static_cast<int>(s);
}

struct LabelTheme {
  Color font_color = render::colors::WHITE;
  // Width of the stroke drawn around the letters, centred on their edge (so they grow by half of it); 0 none.
  int outline_size = 0;
  Color outline_color = render::colors::BLACK;
  Color shadow_color = render::colors::TRANSPARENT;  // alpha 0 draws no shadow
  Vec2 shadow_offset{1, 1};  // the shadow is the letters with their outline, moved by this
  float line_spacing = 0;    // extra pixels between lines
};

struct ButtonTheme {
  std::array<StyleBox, BUTTON_STATES> styles = {
      StyleBox::flat({0.35f, 0.35f, 0.4f, 1}), StyleBox::flat({0.45f, 0.45f, 0.5f, 1}),
      StyleBox::flat({0.25f, 0.25f, 0.3f, 1}), StyleBox::flat({0.3f, 0.3f, 0.3f, 0.6f})};
  // Drawn over the face while the control has keyboard focus; buttons never take focus, check boxes neither.
  StyleBox focus = StyleBox::empty();
  std::array<Color, BUTTON_STATES> font_colors = {render::colors::WHITE, render::colors::WHITE,
                                                  render::colors::WHITE, Color{1, 1, 1, 0.5f}};
  std::optional<int> font_size;  // unset: the theme's default
  int outline_size = 0;
  Color outline_color = render::colors::BLACK;
};

// Line edits and text edits.
struct TextFieldTheme {
  StyleBox normal = StyleBox::flat({0.1f, 0.1f, 0.12f, 1});
  StyleBox focus = StyleBox::flat({0.15f, 0.15f, 0.18f, 1});
  StyleBox read_only = StyleBox::flat({0.1f, 0.1f, 0.12f, 0.6f});
  Color font_color = render::colors::WHITE;
  Color font_placeholder_color{1, 1, 1, 0.5f};
  Color font_read_only_color{1, 1, 1, 0.6f};
  Color caret_color = render::colors::WHITE;
  float caret_width = 2;
  std::optional<int> font_size;
};

struct CheckBoxTheme {
  std::array<Color, BUTTON_STATES> font_colors = {render::colors::WHITE, render::colors::WHITE,
                                                  render::colors::WHITE, Color{1, 1, 1, 0.5f}};
  std::optional<int> font_size;
  float box_size = 32;      // the square the tick sits in
  float h_separation = 12;  // between the square and the text
  StyleBox box = [] {
    StyleBox s = StyleBox::flat(render::colors::WHITE);
    s.corner_radius = render::CornerRadii::all(6);
    return s;
  }();
  Color check_color{0.2f, 0.2f, 0.2f, 1};
};

struct ScrollTheme {
  Color bar_color{1, 1, 1, 0.35f};  // alpha 0 draws no bar
  float bar_width = 6;
  float bar_margin = 3;      // from the scroll's edge
  float wheel_step = 80;     // design pixels per wheel notch
  float drag_deadzone = 10;  // how far a pointer moves before a press inside turns into a drag
};

struct Theme {
  std::optional<text::Font> font;  // unset: text is not drawn (no face to draw it with)
  int font_size = 16;

  LabelTheme label;
  ButtonTheme button;
  TextFieldTheme line_edit;
  TextFieldTheme text_edit;
  CheckBoxTheme check_box;
  StyleBox panel = StyleBox::flat({0.15f, 0.15f, 0.18f, 1});
  ScrollTheme scroll;
  float box_separation = 4;  // VBox, HBox
  float grid_h_separation = 4;
  float grid_v_separation = 4;
  float flow_h_separation = 4;
  float flow_v_separation = 4;

  // The font at `size_px` (or the default size), with an outline of `outline_size` (a stroke width; see
  // LabelTheme). Empty faces when the theme has no font.
  text::Font font_at(std::optional<int> size_px = std::nullopt, int outline_size = 0) const;
  // The glyph outline radius for a stroke of `outline_size`: half of it, rounded up so a stroke of 1 shows.
  static int outline_radius(int outline_size) { return outline_size > 0 ? (outline_size + 1) / 2 : 0; }

  // What controls use under no theme. The app may change it (say, to give it a font); main thread only.
  static Theme& fallback();
};

}  // namespace qv::ui
