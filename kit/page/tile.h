// Tile: the big pink tile of the pages: a UI-kit button with a painted pictogram in its upper part and its
// word below. It plays "tap" on press-down like every kit button; its four faces keep a white border, also
// disabled.
//
//   auto tile = Tile::make("חברים", [](Canvas& ci, Vec2 c, float r) {
//     Glyphs::friends(ci, c, r, palette::INK);
//   });
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/render/canvas.h"
#include "engine/ui/button.h"
#include "kit/text_sizes.h"

namespace qavrin::Tile {

using qv::render::Canvas;
using qv::render::Vec2;

// Called on every repaint with the tile as canvas, the point at half its width and 0.34 of its height, and a
// radius of 0.2 of its smaller side, all at its current size.
using Painter = std::function<void(Canvas& ci, Vec2 c, float r)>;

inline constexpr Vec2 DEFAULT_SIZE{210, 200};
// The word's top margin as a share of the tile's given height: it puts the word in the lower part.
inline constexpr float WORD_TOP = 0.52f;
inline constexpr float ICON_Y = 0.34f;
inline constexpr float ICON_RADIUS = 0.2f;

// `word` may hold a line break (a switch shows its state on a second line).
std::unique_ptr<qv::ui::Button> make(std::string word, Painter painter, Vec2 size = DEFAULT_SIZE,
                                     int font_size = text_size::TILE);

}  // namespace qavrin::Tile
