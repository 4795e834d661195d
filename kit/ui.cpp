/*
 * Builds widgets already styled and hands them to the caller as owning pointers. The label, button
 * and field builders first call font(), which puts the app font into the toolkit's fallback theme
 * once it loads, so they draw in it even outside theme(). theme() holds the colours and boxes that
 * depend on a widget's state, while sizes, text direction and language are set on each widget.
 * What lives on between calls is the font holder, that fallback theme and the flag for the tap
 * hook.
 */
#include "kit/ui.h"

#include "engine/ui/color_rect.h"
#include "kit/app_font.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"

namespace qavrin::Ui {

using qv::render::BorderWidths;
using qv::render::CornerRadii;
using qv::ui::ButtonState;
using qv::ui::StyleBox;

namespace {

AppFont& app_font() {
  // Constructed on the first call, so it exists whichever code asks first, even during static
  // initialisation.
  static AppFont instance;
  return instance;
}

// Before the first widget: one that no themed screen reaches then still draws in the app font.
void load_app_font() {
  font();
}

// Every kit button taps through Sfx; the press-feedback hook is the toolkit's one place for that.
void hook_tap_feedback() {
  // The hook belongs to the button class, not to one button, so a single registration serves them
  // all and later calls return at once.
  static bool hooked = false;
  if (hooked) return;
  hooked = true;
  qv::ui::Button::set_press_feedback_hook([](qv::ui::Button&) { Sfx::tap(); });
}

}  // namespace

std::optional<qv::text::Font> font(int size_px) {
  auto f = app_font().get(size_px);
  // Widgets that no themed screen reaches (a game's own layer) draw in the app font too.
  auto& fallback = qv::ui::Theme::fallback();
  // Fills only an empty slot: the font from the first successful call stays, whatever size it was
  // asked for. After a failed load the slot remains empty and a later call can fill it.
  if (f && !fallback.font) fallback.font = f;
  return f;
}

StyleBox box(Color bg, Color border) {
  StyleBox s = StyleBox::flat(bg);
  s.border_color = border;
  s.border_width = BorderWidths::all(4);
  s.corner_radius = CornerRadii::all(26);
  s.content_margin = {.left = 30, .top = 14, .right = 30, .bottom = 16};
  s.shadow_color = palette::BOX_SHADOW;
  s.shadow_size = 6;
  s.shadow_offset = {0, 5};
  return s;
}

std::unique_ptr<qv::ui::Theme> theme() {
  auto t = std::make_unique<qv::ui::Theme>();
  // This can be empty if the font did not load. The theme keeps the value it gets here, so only a
  // theme built later picks up a font that loads afterwards.
  t->font = font(text_size::BODY);
  t->font_size = text_size::BODY;

  auto& b = t->button;
  b.styles[index_of(ButtonState::Normal)] = box(palette::BUTTON_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Hover)] = box(palette::HOVER_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Pressed)] = box(palette::PRESSED_PINK, palette::WHITE);
  b.styles[index_of(ButtonState::Disabled)] = box(palette::DISABLED_FACE, palette::DISABLED_BORDER);
  b.focus = StyleBox::empty();
  // Positional, by state index: normal, hover, pressed, disabled. The pressed text is white, the
  // first two are ink.
  b.font_colors = {palette::INK, palette::INK, palette::WHITE, palette::DISABLED_TEXT};

  auto& e = t->line_edit;
  e.normal = box(palette::FIELD_CREAM, palette::LILAC);
  // Overrides parts of the shared box: the corners go from 26 to 18 and the top and bottom margins
  // to 10, while the side margins of 30, the border and the shadow stay.
  e.normal.corner_radius = CornerRadii::all(18);
  e.normal.content_margin.top = 10;
  e.normal.content_margin.bottom = 10;
  e.focus = box(palette::WHITE, palette::FOCUS_VIOLET);
  e.font_color = palette::FIELD_INK;
  e.font_placeholder_color = palette::PLACEHOLDER;
  e.caret_color = palette::FOCUS_VIOLET;

  auto& c = t->check_box;
  // The whole array is assigned at once, so the toolkit's own disabled colour is read back and put
  // in again; leaving it out would reset it.
  c.font_colors = {palette::WHITE, palette::WHITE, palette::WHITE,
                   c.font_colors[index_of(ButtonState::Disabled)]};
  c.font_size = text_size::BODY;
  return t;
}

std::unique_ptr<qv::ui::Label> label(std::string text, int size, Color color) {
  load_app_font();
  auto l = std::make_unique<qv::ui::Label>(std::move(text));
  l->set_font_size(size);
  l->set_font_color(color);
  l->set_outline_size(LABEL_OUTLINE_SIZE);
  l->set_outline_color(palette::LABEL_OUTLINE);
  l->set_h_align(qv::ui::HAlign::Center);
  l->set_v_align(qv::ui::VAlign::Center);
  l->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  // A fixed direction, not one detected from the text, keeps a label that starts with a digit or a
  // Latin word laid out right to left.
  l->set_text_direction(qv::text::Direction::Rtl);
  l->set_language("he");
  l->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  return l;
}

std::unique_ptr<qv::ui::Label> wrapped_label(std::string text, int size, Color color,
                                             std::optional<float> width_px) {
  auto l = label(std::move(text), size, color);
  l->set_autowrap(qv::ui::Autowrap::Word);
  if (width_px) {
    // NOTE: a wrapping label asks for no width of its own, so the width it keeps is this one.
    l->set_custom_minimum_size({*width_px, 0});
    // Keeps the label at its minimum width instead of stretching it. Without width_px the default
    // flags stay, and the words wrap to whatever width the parent gives.
    l->set_h_size_flags(qv::ui::SizeFlags::ShrinkCenter);
  }
  return l;
}

std::unique_ptr<qv::ui::Button> button(std::string text, int size) {
  hook_tap_feedback();
  load_app_font();
  auto b = std::make_unique<qv::ui::Button>(std::move(text));
  b->set_font_size(size);
  b->set_custom_minimum_size({BUTTON_MIN_WIDTH, BUTTON_MIN_HEIGHT});
  b->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  b->set_text_direction(qv::text::Direction::Rtl);
  b->set_language("he");
  b->set_focus_mode(qv::ui::FocusMode::None);
  b->set_press_feedback(qv::ui::PressFeedback::On);
  return b;
}

std::unique_ptr<qv::ui::LineEdit> line_edit(std::string placeholder, qv::ui::Secret secret) {
  load_app_font();
  auto e = std::make_unique<qv::ui::LineEdit>();
  e->set_placeholder(std::move(placeholder));
  e->set_secret(secret);
  e->set_custom_minimum_size({LINE_EDIT_MIN_WIDTH, LINE_EDIT_MIN_HEIGHT});
  e->set_font_size(text_size::FIELD);
  e->set_h_align(qv::ui::HAlign::Center);
  e->set_text_direction(qv::text::Direction::Auto);
  e->set_language("he");
  e->set_max_length(LINE_EDIT_MAX_LENGTH);
  return e;
}

std::unique_ptr<qv::ui::HBox> centred_row(float separation, std::string name) {
  auto row = std::make_unique<qv::ui::HBox>(std::move(name));
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  row->set_separation(separation);
  return row;
}

Screen screen(Color dim) {
  Screen s;
  s.root = std::make_unique<qv::ui::Control>("Screen");
  s.root->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  // Added before the column, so the column is drawn over it.
  auto* bg = s.root->add_child(std::make_unique<qv::ui::ColorRect>(dim, "Dim"));
  bg->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  s.column = s.root->add_child(std::make_unique<qv::ui::VBox>("Column"));
  s.column->set_anchors_and_offsets_preset(qv::ui::Preset::Center);
  // The column is anchored at one point; growing both ways is what keeps it centred as children
  // are added.
  s.column->set_h_grow_direction(qv::ui::GrowDirection::Both);
  s.column->set_v_grow_direction(qv::ui::GrowDirection::Both);
  s.column->set_alignment(qv::ui::BoxAlignment::Center);
  s.column->set_separation(SCREEN_SEPARATION);
  // The column pointer stays valid when the caller moves root into a layer, since only ownership
  // moves and not the widget. It dangles once root is destroyed.
  return s;
}

}  // namespace qavrin::Ui
