// Glyphs: the page pictograms (gear, speaker, note, speech bubble, people, ...) that tiles and switches
// paint. Same conventions as Icons: canvas, centre, radius `r`, colour; shapes in units of `r`; only the
// colours passed in are used.
//
//   Tile::make("הגדרות", [](Canvas& ci, Vec2 c, float r) {
//     Glyphs::gear(ci, c, r, palette::INK, palette::BUTTON_PINK);
//   });
#pragma once

#include "engine/render/canvas.h"

namespace qavrin::Glyphs {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;

enum class Sound { Off, On };

// `hole`: the centre hole, normally the colour of what lies under the gear.
void gear(Canvas& ci, Vec2 c, float r, Color col, Color hole);
// On: two sound arcs to the right of the cone; Off: a small cross in their place.
void speaker(Canvas& ci, Vec2 c, float r, Color col, Sound sound = Sound::On);
void note(Canvas& ci, Vec2 c, float r, Color col);
void bubble(Canvas& ci, Vec2 c, float r, Color col);
// A bubble with two lines of "text" in `ink`, right-aligned as Hebrew lines are.
void captions(Canvas& ci, Vec2 c, float r, Color col, Color ink);
void logout(Canvas& ci, Vec2 c, float r, Color col);
void key(Canvas& ci, Vec2 c, float r, Color col);
// A grown-up at the left and a smaller child at the right, lower down.
void parents(Canvas& ci, Vec2 c, float r, Color col);
void friends(Canvas& ci, Vec2 c, float r, Color col);
// A chevron pointing right.
void back(Canvas& ci, Vec2 c, float r, Color col);

}  // namespace qavrin::Glyphs
