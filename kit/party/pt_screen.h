// PtScreen: what the two party screens (the entry screen and the lobby) share: how a screen works out its
// layout mode and its size unit from its size in real pixels, the cards and labels they are built from, and
// the painted pictures that stand in for missing icons.
//
// NOTE: the unit is each screen's own (ScreenFit::em): it is handed to the widgets a screen makes, never kept
// in a global, so two screens alive at once (a lobby made while the entry screen is still up) never resize
// each other's widgets.
#pragma once

#include <memory>
#include <string>

#include "engine/render/canvas.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "kit/party/pt.h"

namespace qavrin::PtScreen {

using qv::render::Canvas;
using qv::render::Rect;
using qv::render::Vec2;

// A screen narrower or lower than this (canvas units) does not fit itself yet.
inline constexpr float MIN_SIDE = 2;
// A new unit within this of the current one (real pixels... in canvas units) does not rebuild the screen.
inline constexpr float EM_SLACK = 0.5f;

enum class Modes { EntryModes, LobbyModes };

struct ScreenFit {
  char mode = 0;  // 'l' compact landscape, 'd' wide (lobby only), 'p' portrait; 0 before the first fit
  float em = PtDraw::DEFAULT_EM;  // canvas units
};

// The mode and unit for a screen of `size` canvas units shown at `px_per_unit` real pixels per unit (1 when
// 0 or less).
ScreenFit fit(Vec2 size, float px_per_unit, Modes modes);

// Whether a screen fitted as `now` must be built anew for `next`.
bool needs_rebuild(const ScreenFit& now, const ScreenFit& next);

// A card that paints `look` behind its content, `pad` in from its edges; touches pass through it to its
// children.
std::unique_ptr<qv::ui::MarginContainer> card(std::string name, PtDraw::BoxOptions look, float pad);
// The light card of the settings and the players, and the warm one of the banner, in `em`.
PtDraw::BoxOptions light_card(float em);
PtDraw::BoxOptions warm_card(float em);

// A Hebrew label in the app font at `size` (cut to whole pixels), right to left, letting touches through.
std::unique_ptr<qv::ui::Label> label(std::string name, std::string text, float size, qv::render::Color color,
                                     qv::ui::HAlign align = qv::ui::HAlign::Right);

// The banner's chip: a volcano with a lighter inner face, a glowing cap and four glowing drops.
void paint_volcano(Canvas& canvas, const Rect& chip);
// Stand-ins for icons that have not come: a game pad (Start's chip) and a small dot (a switch's chip).
void paint_pad(Canvas& canvas, const Rect& chip);
void paint_dot(Canvas& canvas, const Rect& chip);

}  // namespace qavrin::PtScreen
