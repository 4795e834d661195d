#include "engine/ui/button.h"

#include <cmath>

#include "engine/render/canvas.h"

namespace qv::ui {
namespace {

std::function<void(Button&)>& feedback_hook() {
  static std::function<void(Button&)> hook;
  return hook;
}

// The pointer a press, motion or release event belongs to; nullopt for other events.
std::optional<int> pointer_of(const InputEvent& e) {
  switch (e.type) {
    case InputEvent::Type::Touch:
    case InputEvent::Type::TouchDrag:
      return e.index;
    case InputEvent::Type::MouseButton:
      if (e.button != 1) return std::nullopt;
      return MOUSE_POINTER;
    case InputEvent::Type::MouseMotion:
      return MOUSE_POINTER;
    default:
      return std::nullopt;
  }
}

}  // namespace

Button::Button(std::string text, std::string name) : Control(std::move(name)), _text(std::move(text)) {}

void Button::set_press_feedback_hook(std::function<void(Button&)> hook) {
  feedback_hook() = std::move(hook);
}

void Button::set_text(std::string text) {
  if (text == _text) return;
  _text = std::move(text);
  update_minimum_size();
}

int Button::font_size() const {
  return _font_size.value_or(theme().button.font_size.value_or(theme().font_size));
}

void Button::set_font_size(int px) {
  _font_size = px;
  update_minimum_size();
}

void Button::set_text_direction(text::Direction direction) {
  _direction = direction;
  update_minimum_size();
}

const StyleBox& Button::style(ButtonState state) const {
  const auto& own = _styles[index_of(state)];
  return own ? *own : theme().button.styles[index_of(state)];
}

void Button::set_style(ButtonState state, const StyleBox& style) {
  _styles[index_of(state)] = style;
  update_minimum_size();
}

void Button::set_styles(const StyleBox& style) {
  for (auto& s : _styles)
    s = style;
  update_minimum_size();
}

void Button::clear_style(ButtonState state) {
  _styles[index_of(state)].reset();
  update_minimum_size();
}

Color Button::font_color(ButtonState state) const {
  return _font_colors[index_of(state)].value_or(theme().button.font_colors[index_of(state)]);
}

void Button::set_font_color(ButtonState state, Color color) {
  _font_colors[index_of(state)] = color;
}

void Button::set_disabled(bool disabled) {
  _disabled = disabled;
  if (disabled) {
    _held = false;
    _inside = false;
  }
}

ButtonState Button::state() const {
  if (_disabled) return ButtonState::Disabled;
  if (is_pressed()) return ButtonState::Pressed;
  if (is_hovered() && !_held) return ButtonState::Hover;
  return ButtonState::Normal;
}

TextBlock& Button::text_block(int font_px) const {
  text::LayoutOptions o;
  o.direction = _direction;
  o.align = text::Align::Center;
  _block.update(shaper(), theme(), font_px, theme().button.outline_size, _text, o);
  return _block;
}

Vec2 Button::content_minimum_size() const {
  Vec2 margins{0, 0};
  if (_face == ButtonFace::Styled) {
    for (int i = 0; i < BUTTON_STATES; ++i)
      margins = glm::max(margins, style(ButtonState(i)).minimum_size());
  }
  const Vec2 text = _text.empty() ? Vec2{0, 0} : text_block(font_size()).size();
  return text + margins;
}

void Button::draw_text(render::Canvas& canvas, const Rect& box, Color color) const {
  if (_text.empty()) return;
  TextBlock& block = text_block(font_size());
  const Vec2 s = block.size();
  const Vec2 origin{box.x + std::floor((box.width - s.x) / 2), box.y + std::floor((box.height - s.y) / 2)};
  block.draw_outline(canvas, origin, theme().button.outline_color);
  block.draw_fill(canvas, origin, color);
}

void Button::draw(render::Canvas& canvas) {
  const ButtonState s = state();
  const Rect whole{0, 0, size().x, size().y};
  Rect inner = whole;
  if (_face == ButtonFace::Styled) {
    const StyleBox& box = style(s);
    box.draw(canvas, whole);
    inner = box.content_rect(whole);
  }
  draw_text(canvas, inner, font_color(s));
}

void Button::gui_input(InputEvent& e) {
  const std::optional<int> pointer = pointer_of(e);
  if (!pointer) return;
  const bool motion = e.type == InputEvent::Type::MouseMotion || e.type == InputEvent::Type::TouchDrag;
  if (motion) {
    if (_held && *pointer == _pointer) {
      _inside = has_point({e.x, e.y});
      e.handled = true;
    }
    return;
  }
  if (_disabled) {
    e.handled = true;  // a disabled button still covers what is under it
    return;
  }
  if (e.pressed) {
    e.handled = true;
    if (_held) return;  // a second finger on a held button does nothing
    _held = true;
    _inside = true;
    _pointer = *pointer;
    Weak<Button> self(this);
    if (_feedback == PressFeedback::On && feedback_hook()) feedback_hook()(*this);
    if (self) button_down.emit();
    return;
  }
  if (!_held || *pointer != _pointer) return;
  e.handled = true;
  _held = false;
  const bool inside = has_point({e.x, e.y});
  _inside = false;
  Weak<Button> self(this);
  button_up.emit();
  if (self && inside) activate();
}

void Button::pointer_cancelled() {
  _held = false;
  _inside = false;
}

void Button::activate() {
  pressed.emit();
}

}  // namespace qv::ui
