/*
 * Builds, on first entering a tree, a column with a hidden two-column grid of phrase buttons and a
 * toggle after it. The grid's visibility is the panel's whole open state: the toggle flips it, and
 * a phrase button hides the grid before emitting its index through said. phrase() goes the other
 * way, from an index to its text.
 */
#include "kit/party/say_panel.h"

#include <string>

#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "kit/ui.h"

namespace qavrin {

// The range is checked at full width before the cast, so a negative or huge index gives nullopt
// instead of wrapping onto a phrase.
std::optional<std::string_view> SayPanel::phrase(long long index) {
  if (index < 0 || index >= static_cast<long long>(PHRASES.size())) return std::nullopt;
  return PHRASES[static_cast<std::size_t>(index)];
}

SayPanel::SayPanel() : Control("SayPanel") {
  set_mouse_filter(qv::ui::MouseFilter::Ignore);
}

bool SayPanel::is_open() const {
  return _grid && _grid->is_visible();
}

void SayPanel::enter_tree() {
  Control::enter_tree();
  // Entering a tree again keeps the first set of buttons; a second build would duplicate them and
  // their connections.
  if (!_grid) build();
}

void SayPanel::build() {
  set_theme(Ui::theme());
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  // Phrases read in index order from the right, as Hebrew does.
  set_layout_direction(qv::ui::LayoutDirection::Rtl);

  auto column = std::make_unique<qv::ui::VBox>("SayColumn");
  column->set_separation(GAP);
  column->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  column->set_anchors_and_offsets_preset(qv::ui::Preset::CenterRight, EDGE);
  column->set_h_grow_direction(qv::ui::GrowDirection::Begin);
  column->set_v_grow_direction(qv::ui::GrowDirection::Both);
  auto* col = add_child(std::move(column));

  auto grid = std::make_unique<qv::ui::GridContainer>(2, "SayGrid");
  grid->set_h_separation(GAP);
  grid->set_v_separation(GAP);
  grid->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  grid->hide();
  _grid = col->add_child(std::move(grid));
  for (std::size_t i = 0; i < PHRASES.size(); ++i) {
    auto b = Ui::button(std::string(PHRASES[i]), PHRASE_FONT);
    b->set_name("Say" + std::to_string(i));
    b->set_custom_minimum_size({BUTTON_W, BUTTON_H});
    const int index = static_cast<int>(i);
    b->pressed.connect(*this, [this, index] {
      _grid->hide();
      said.emit(index);
    });
    _grid->add_child(std::move(b));
  }

  auto toggle = Ui::button(std::string(TOGGLE_WORD), TOGGLE_FONT);
  toggle->set_name("SayToggle");
  toggle->set_custom_minimum_size({BUTTON_W, BUTTON_H});
  toggle->pressed.connect(*this, [this] { _grid->set_visible(!_grid->is_visible()); });
  col->add_child(std::move(toggle));
}

}  // namespace qavrin
