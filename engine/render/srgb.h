// sRGB and linear light. Colours are written as sRGB (hex digits, colour pickers); shaders light, fog and
// blend in linear light, so a colour crosses over once, where it becomes a shader parameter.
#pragma once

#include <glm/vec3.hpp>

#include <cstdint>

#include "engine/render/color.h"

namespace qv::render {

// The exact piecewise sRGB curve (not a 2.2 power), on one channel in 0..1.
float srgb_to_linear(float c);
float linear_to_srgb(float c);

// Alpha is not a light value and passes unchanged.
Color srgb_to_linear(Color c);
Color linear_to_srgb(Color c);

// The linear RGB of an sRGB colour, as a shader parameter takes it.
glm::vec3 linear_rgb(Color srgb);
// 0xRRGGBB read as sRGB.
glm::vec3 linear_rgb_from_hex(uint32_t rgb);

}  // namespace qv::render
