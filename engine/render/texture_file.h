// Texture files from bytes: KTX and KTX2 (uncompressed, with their mipmap levels) and the encoded pictures
// decode_image reads (PNG, JPEG, WebP), chosen by content. A side over `max_side` is refused from the
// file's header, before any pixel is allocated.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/error.h"
#include "engine/render/texture.h"

namespace qv::render {

inline constexpr int MAX_TEXTURE_FILE_SIDE = 4096;

// KTX's one-channel textures become L8, two channels Rg8, three or four Rgba8 (three gain an opaque alpha),
// half and full floats R16F and R32F. Pictures are Rgba8 without mipmap levels.
Result<TextureImage> decode_texture_image(std::span<const uint8_t> bytes,
                                          int max_side = MAX_TEXTURE_FILE_SIDE);

}  // namespace qv::render
