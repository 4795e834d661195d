// Window dumps in the X Window Dump format (what `xwd` writes) read into an RGBA image: the window check
// takes its screenshots of the real window this way and saves them as PNG.
//
// Only the form a true-colour window gives is read: version 7, Z pixmap, 24 or 32 bits a pixel in either byte
// order, with the red, green and blue masks of the header. The header's sizes are checked against the bytes
// before any pixel is read, so a short, huge or inconsistent file is refused in time linear in its length.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/error.h"
#include "engine/render/image.h"

namespace qavrin {

// Sides larger than this are refused.
inline constexpr uint32_t XWD_MAX_SIDE = 8192;

qv::Result<qv::render::Image> read_xwd(std::span<const uint8_t> bytes);

}  // namespace qavrin
