// A kit button (Ui::button: the app's look, the tap sound, no focus) of an exact height for its font: the
// panel box's top and bottom margins shrink to `margin_px`, so a large word still fits a low button. The
// invitation cards and the clan bar use it where a button must keep the height its design gives.
//
//   auto* yes = row->add_child(sized_button("להצטרף", text_size::invites::ANSWER, {220, 80}, 10));
#pragma once

#include <memory>
#include <string_view>

#include "engine/render/geometry.h"
#include "engine/ui/button.h"

namespace qavrin {

// At least `size_px`; taller only when the word at `font_px` and twice `margin_px` need more.
std::unique_ptr<qv::ui::Button> sized_button(std::string_view word, int font_px, qv::render::Vec2 size_px,
                                             float margin_px);

}  // namespace qavrin
