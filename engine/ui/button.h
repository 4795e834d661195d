// Button: a push button. It never takes keyboard focus.
//
// A press (the left mouse button or a touch) holds the pointer: `button_down` fires at once, and the release
// fires `button_up` and, only when it lands on the button, `pressed` (a completed tap or click). A release
// outside, or a press taken over by a scroll that saw a drag, does not press it.
//
// The face is a style box per state (normal, hover, pressed, disabled) from the theme's button entries unless
// set here, with the text centred inside the box's content margins; ButtonFace::Custom draws no box, leaving
// the face to draw()/on_draw. Buttons with PressFeedback::On call the process-wide press-feedback hook on
// every press down (the UI kit plays its tap sound there).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/text/text_layout.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qv::ui {

enum class ButtonFace : uint8_t { Styled, Custom };
enum class PressFeedback : uint8_t { Off, On };

class Button : public Control {
 public:
  explicit Button(std::string text = "", std::string name = "Button");

  const std::string& text() const { return _text; }
  void set_text(std::string text);
  int font_size() const;
  void set_font_size(int px);
  text::Direction text_direction() const { return _direction; }
  void set_text_direction(text::Direction direction);
  const std::string& language() const { return _language; }
  void set_language(std::string language) { _language = std::move(language); }

  ButtonFace face() const { return _face; }
  void set_face(ButtonFace face) { _face = face; }
  // The box drawn in `state`: the one set here, else the theme's.
  const StyleBox& style(ButtonState state) const;
  void set_style(ButtonState state, const StyleBox& style);
  // Sets the same box for all four states.
  void set_styles(const StyleBox& style);
  void clear_style(ButtonState state);
  Color font_color(ButtonState state) const;
  void set_font_color(ButtonState state, Color color);

  bool is_disabled() const { return _disabled; }
  void set_disabled(bool disabled);
  // Held down with the pointer on it.
  bool is_pressed() const { return _held && _inside; }
  // The look it has now: disabled, pressed, hovered or normal.
  ButtonState state() const;

  PressFeedback press_feedback() const { return _feedback; }
  void set_press_feedback(PressFeedback feedback) { _feedback = feedback; }
  // Called on every press down of a button with PressFeedback::On, before `button_down`. Main thread only.
  static void set_press_feedback_hook(std::function<void(Button&)> hook);

  Signal<> button_down;
  Signal<> button_up;
  Signal<> pressed;

 protected:
  Vec2 content_minimum_size() const override;
  void draw(render::Canvas& canvas) override;
  void gui_input(InputEvent& event) override;
  void pointer_cancelled() override;
  // A completed press; emits `pressed`. Toggles override it and call it.
  virtual void activate();

  // The font size set on this button, if any.
  std::optional<int> own_font_size() const { return _font_size; }
  // The text laid out at `font_px`, for subclasses that draw it themselves.
  TextBlock& text_block(int font_px) const;
  void draw_text(render::Canvas& canvas, const Rect& box, Color color) const;

 private:
  std::string _text;
  std::optional<int> _font_size;
  text::Direction _direction = text::Direction::Auto;
  std::string _language;
  ButtonFace _face = ButtonFace::Styled;
  std::array<std::optional<StyleBox>, BUTTON_STATES> _styles;
  std::array<std::optional<Color>, BUTTON_STATES> _font_colors;
  PressFeedback _feedback = PressFeedback::Off;
  bool _disabled = false;
  bool _held = false;
  bool _inside = false;
  int _pointer = MOUSE_POINTER;
  mutable TextBlock _block;
};

}  // namespace qv::ui
