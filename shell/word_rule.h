// WordRule: every button shows a Hebrew word, or is marked "titled" (an icon-only button, a colour swatch, an
// avatar dot, a keypad key, a tap area over a card that carries its own words). Screens mark such buttons
// when they make them; the checks walk a screen and list the buttons that break the rule, hidden ones
// included.
//
//   auto swatch = Ui::button("");
//   WordRule::mark_titled(*swatch);
//   EXPECT_TRUE(WordRule::unworded(*layer).empty());
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/ui/button.h"

namespace qavrin::WordRule {

// At least one Hebrew letter (U+05D0 to U+05EA) in the UTF-8 text.
bool has_hebrew_letter(std::string_view text);

// Main thread only. The mark lives as long as the button.
void mark_titled(const qv::ui::Button& button);
bool is_titled(const qv::ui::Button& button);

// The buttons under `root` (and `root` itself) without a Hebrew word that are not marked, in tree order.
std::vector<const qv::ui::Button*> unworded(const qv::Node& root);

}  // namespace qavrin::WordRule
