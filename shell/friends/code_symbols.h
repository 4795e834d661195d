// CodeSymbols: the sixteen picture symbols that show a group join code. On the wire a code is five letters
// "a" to "p"; on screen each letter is a picture with a Hebrew name, the same on every device.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/render/geometry.h"
#include "engine/ui/box_container.h"
#include "engine/ui/control.h"
#include "kit/hub_protocol.h"

namespace qavrin::CodeSymbols {

inline constexpr std::string_view ALPHABET = hub_protocol::GROUP_CODE_ALPHABET;
inline constexpr int LEN = hub_protocol::GROUP_CODE_LENGTH;
inline constexpr std::array<std::string_view, 16> NAMES = {
    "חד קרן", "תות", "כוכב", "דולפין", "קשת",    "גלידה", "דבורה", "פרח",
    "אבטיח",  "טיל", "בלון", "צב",     "עוגייה", "ירח",   "פרפר",  "תו",
};

// Each index truncated, clamped to 0..15 and turned into its letter (NaN counts as 0).
std::string to_code(std::span<const double> indexes);
// Each index clamped to 0..15 and turned into its letter.
std::string to_code(std::span<const int> indexes);
// The position in ALPHABET of every character that is in it; others are skipped.
std::vector<int> from_code(std::string_view code);
// A control at least `size` both ways that lets touches through and paints symbol `index` centred, with a
// radius of half its smaller side, following its size.
std::unique_ptr<qv::ui::Control> view(int index, float size);
// A centred row, 8 apart, of one view per symbol of `code`, the first on the right (as the text around it).
std::unique_ptr<qv::ui::HBox> row(std::string_view code, float size);
// Paints symbol `index` around `centre` with `radius`; nothing for an index outside 0..15.
void draw(qv::render::Canvas& canvas, int index, qv::render::Vec2 centre, float radius);

}  // namespace qavrin::CodeSymbols
