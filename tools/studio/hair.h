// Hair for a body: the base hair (a close cap, shown when a look asks for the dome) and the four styles,
// each a closed shell over the body's own head with an albedo of strands in the style's natural colour,
// light enough that the doll's dye (which keeps the texture's luminance) tints it. A hair mesh lies in the
// space of the bone it hangs on, "Head".
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/studio/body.h"

namespace qavrin::studio {

struct Hair {
  std::string style;  // "base" or a style
  FigureMesh mesh;    // cm, in the Head bone's space
  int texture_width = 0, texture_height = 0;
  std::vector<std::uint8_t> texture_rgba;
  std::array<int, 3> mean_rgb{};  // the texture's mean colour, 0..255 sRGB
};

std::span<const std::string_view> hair_styles();  // bob, longwavy, ponytail, shortclassic

// "base" or one of hair_styles(); an unknown style gives an empty mesh.
Hair make_hair(const Body& body, std::string_view style, std::uint32_t seed);

}  // namespace qavrin::studio
