// The lava set: the crater's 13 pieces and the other props of the course, the road texture and the course
// data. The pieces are modelled at crater scale in the crater plan's frame (games/lava/crater/crater_plan.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "games/lava/course.h"
#include "tools/studio/glb.h"

namespace qavrin::studio::lava {

// Every prop piece ("prop/<name>", role "gd"), in the order they are made.
std::span<const std::string_view> piece_names();
// The 13 pieces that the crater builder asks for, in its order of fetching.
std::span<const std::string_view> crater_piece_names();
// The nodes inside a piece that the course's dressing looks up by name (the rock variants, the pillars).
std::vector<std::string> named_nodes(std::string_view piece);

// A piece's scene, as its GLB holds it.
Scene piece(std::string_view name, std::uint32_t seed);

// The three levels of the course, easy to hard.
qavrin::lava::CourseData course();

}  // namespace qavrin::studio::lava
