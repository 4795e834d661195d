// SayPanel: the quick-phrase panel of a party game: a toggle button that opens a grid of the eight ready
// phrases. Children talk only through these phrases; the game sends the index and every screen turns it
// back into the text through PHRASES.
//
// The panel fills its parent but lets every touch through except those on its buttons, so the game's
// camera drag and touch pad keep working around it.
//
//   auto* say = layer->add_child(std::make_unique<SayPanel>());
//   say->said.connect(*this, [this](int i) { _party->send_say(i); });
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "engine/core/signal.h"
#include "engine/ui/control.h"
#include "engine/ui/grid_container.h"

namespace qavrin {

class SayPanel : public qv::ui::Control {
 public:
  static constexpr std::array<std::string_view, 8> PHRASES{"שלום!", "יופי!",   "תודה!", "הידד!",
                                                           "בואו!", "חכו לי!", "וואו!", "חה חה!"};
  static constexpr std::string_view TOGGLE_WORD = "להגיד";
  static constexpr int PHRASE_FONT = 30;
  static constexpr int TOGGLE_FONT = 32;
  static constexpr float BUTTON_W = 170;
  static constexpr float BUTTON_H = 64;
  static constexpr float EDGE = 14;
  static constexpr float GAP = 8;

  // The phrase of a wire index, or none for an index outside the list.
  static std::optional<std::string_view> phrase(long long index);

  SayPanel();

  bool is_open() const;

  // A phrase button was pressed (the grid has closed).
  qv::Signal<int> said;

 protected:
  void enter_tree() override;

 private:
  void build();

  qv::ui::GridContainer* _grid = nullptr;
};

}  // namespace qavrin
