// Frame: a full-screen page: the page background, a top bar with a close button and the title, and a body
// that scrolls vertically, all kept clear of the display's cut-outs (the safe area). The settings screen, the
// user menu, the new-user screen and the avatar editor are built on it.
//
//   auto parts = Frame::build(*this, "הגדרות");
//   parts.close->pressed.connect(*this, [this] { closed.emit(); });
//   parts.body->add_child(Tile::make(...));
#pragma once

#include <string>

#include "engine/render/geometry.h"
#include "engine/ui/box_container.h"
#include "engine/ui/button.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/scroll_container.h"
#include "kit/page/insets.h"

namespace qavrin {

// The page's pieces, all owned by the page. Pages keep them to change the title and the close word as they
// switch views.
struct FrameParts {
  qv::ui::HBox* top = nullptr;
  qv::ui::VBox* body = nullptr;  // what the page fills
  qv::ui::Label* title = nullptr;
  qv::ui::Button* close = nullptr;            // named "Close"; the page connects it
  qv::ui::MarginContainer* margin = nullptr;  // its margins are the insets
  qv::ui::ScrollContainer* scroll = nullptr;
};

namespace Frame {

inline constexpr const char* CLOSE_WORD = "סגירה";
inline constexpr qv::render::Vec2 CLOSE_MIN_SIZE{170, 66};
inline constexpr float COLUMN_SEPARATION = 12;
inline constexpr float TOP_SEPARATION = 12;
inline constexpr float BODY_SEPARATION = 16;

// The insets for a viewport of `viewport` design pixels from the window's size and safe area now.
Insets insets(qv::render::Vec2 viewport);

// Gives `owner` the app theme, makes it fill its parent and builds the page into it. The margins follow the
// insets when the owner joins the tree and whenever it is resized, so turning the device moves the content
// clear of the new cut-outs.
FrameParts build(qv::ui::Control& owner, std::string title, std::string close_word = CLOSE_WORD);

// `wide` when the owner's viewport is wider than high, else `narrow` (a square counts as narrow).
int columns(const qv::ui::Control& owner, int wide = 4, int narrow = 2);

}  // namespace Frame
}  // namespace qavrin
