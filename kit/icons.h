// Icons: the app's general pictograms (house, tick, cross, padlock, coin, person, robot, ...) drawn as vector
// shapes at any size and in any colour, with no image files.
//
// Every operation takes the canvas, the centre `c` in the canvas's current coordinates, the radius `r` (half
// the icon's nominal size, in design pixels) and the colour; everything is placed in units of `r`, so an icon
// drawn at r 40 is the one drawn at r 10 scaled four times. Stroke widths `w` are fractions of `r`. Only
// `coin` has colours of its own; every other operation draws only in the colours it is given.
//
//   Icons::home(canvas, {60, 60}, 40, palette::INK);
//   Icons::home_door(canvas, {60, 60}, 40, palette::BUTTON_PINK);  // over the house: reads as its opening
#pragma once

#include "engine/render/canvas.h"

namespace qavrin::Icons {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;

enum class Filled { No, Yes };

void home(Canvas& ci, Vec2 c, float r, Color col);
// Drawn over `home` at the same centre and radius: the door at the bottom middle of the house.
void home_door(Canvas& ci, Vec2 c, float r, Color col);
void check(Canvas& ci, Vec2 c, float r, Color col, float w = 0.28f);
void close(Canvas& ci, Vec2 c, float r, Color col, float w = 0.28f);
void plus(Canvas& ci, Vec2 c, float r, Color col, float w = 0.3f);
void lock(Canvas& ci, Vec2 c, float r, Color col);
// Points left: the forward direction of a right-to-left screen.
void play(Canvas& ci, Vec2 c, float r, Color col);
void arrow_up(Canvas& ci, Vec2 c, float r, Color col);
// Always gold; it takes no colour.
void coin(Canvas& ci, Vec2 c, float r);
// The outline (Filled::No) is 0.14 r wide but never thinner than 2 design pixels, so a small star stays
// visible.
void star(Canvas& ci, Vec2 c, float r, Color col, Filled filled = Filled::Yes);
void person(Canvas& ci, Vec2 c, float r, Color col);
void bot(Canvas& ci, Vec2 c, float r, Color col, Color eye);
void block(Canvas& ci, Vec2 c, float r, Color col);

// A head disc over a shoulders arch, the figure that `person` and the page glyphs' people share. The arch's
// centre sits `arch_radius` below `c` and the head `head_rise` above it.
void figure(Canvas& ci, Vec2 c, float head_radius, float head_rise, float arch_radius, float width,
            Color col);

}  // namespace qavrin::Icons
