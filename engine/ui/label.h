// Label: a text on screen. Its minimum size is the measured text (for a wrapping label: as high as the text
// wraps at the label's width, with no minimum width of its own). Alignment places the text block inside the
// label's rectangle; lines inside the block align the same way. The colour, outline and shadow come from the
// theme unless set here.
//
// A label ignores the pointer by default, so whatever lies under it takes the touch.
#pragma once

#include <optional>
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qv::ui {

enum class HAlign : uint8_t { Left, Center, Right };
enum class VAlign : uint8_t { Top, Center, Bottom };
enum class Autowrap : uint8_t { Off, Word };

class Label : public Control {
 public:
  explicit Label(std::string text = "", std::string name = "Label");

  const std::string& text() const { return _text; }
  void set_text(std::string text);

  // The theme's default font size unless set.
  int font_size() const { return _font_size.value_or(theme().font_size); }
  void set_font_size(int px);
  Color font_color() const { return _font_color.value_or(theme().label.font_color); }
  void set_font_color(Color color) { _font_color = color; }
  // A stroke width centred on the letters' edges (see LabelTheme); 0 for none.
  int outline_size() const { return _outline_size.value_or(theme().label.outline_size); }
  void set_outline_size(int px);
  Color outline_color() const { return _outline_color.value_or(theme().label.outline_color); }
  void set_outline_color(Color color) { _outline_color = color; }
  Color shadow_color() const { return _shadow_color.value_or(theme().label.shadow_color); }
  void set_shadow_color(Color color) { _shadow_color = color; }
  Vec2 shadow_offset() const { return _shadow_offset.value_or(theme().label.shadow_offset); }
  void set_shadow_offset(Vec2 offset) { _shadow_offset = offset; }
  float line_spacing() const { return _line_spacing.value_or(theme().label.line_spacing); }
  void set_line_spacing(float px);

  HAlign h_align() const { return _h_align; }
  void set_h_align(HAlign align) { _h_align = align; }
  VAlign v_align() const { return _v_align; }
  void set_v_align(VAlign align) { _v_align = align; }
  Autowrap autowrap() const { return _autowrap; }
  void set_autowrap(Autowrap wrap);
  // The paragraphs' base direction; Auto takes it from the first strong letter.
  text::Direction text_direction() const { return _direction; }
  void set_text_direction(text::Direction direction);
  // A BCP 47 tag ("he") for the text's language; kept with the text, the shaper picks scripts itself.
  const std::string& language() const { return _language; }
  void set_language(std::string language) { _language = std::move(language); }

  // The text laid out as it is drawn now.
  const text::TextLayout& text_layout();

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;
  void size_changed() override;

 private:
  // Shapes again when anything it depends on changed; `wrap_width` is used only while wrapping.
  void refresh(float wrap_width) const;
  float wrap_width() const;

  std::string _text;
  std::optional<int> _font_size;
  std::optional<Color> _font_color;
  std::optional<int> _outline_size;
  std::optional<Color> _outline_color;
  std::optional<Color> _shadow_color;
  std::optional<Vec2> _shadow_offset;
  std::optional<float> _line_spacing;
  HAlign _h_align = HAlign::Left;
  VAlign _v_align = VAlign::Top;
  Autowrap _autowrap = Autowrap::Off;
  text::Direction _direction = text::Direction::Auto;
  std::string _language;
  mutable TextBlock _block;
  mutable float _measured_width = -1;
};

}  // namespace qv::ui
