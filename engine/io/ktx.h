// KTX and KTX2 texture files with uncompressed texels: one 2D image and its mipmap levels.
//
// The files come from a content host and are not trusted: every size and offset is checked in 64 bits
// against the file before a byte is copied, a side over the cap is refused before anything is allocated,
// and block-compressed or supercompressed data, cube maps, arrays and 3D textures are refused with an error.
// Rows come out tightly packed, top row first as stored (KTX 1's 4-byte row padding is dropped).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/error.h"

namespace qv::io {

enum class KtxFormat : uint8_t {
  R8,     // one byte (a luminance or single-channel texture)
  Rg8,    // two bytes
  Rgb8,   // three bytes
  Rgba8,  // four bytes
  R16f,   // one half float
  R32f,   // one float
};

constexpr int ktx_texel_bytes(KtxFormat format) {
  switch (format) {
    case KtxFormat::R8:
      return 1;
    case KtxFormat::Rg8:
    case KtxFormat::R16f:
      return 2;
    case KtxFormat::Rgb8:
      return 3;
    case KtxFormat::Rgba8:
    case KtxFormat::R32f:
      return 4;
  }
  return 4;
}

struct KtxImage {
  int width = 0;
  int height = 0;
  KtxFormat format = KtxFormat::Rgba8;
  bool srgb = false;  // the file says its colour channels are sRGB-encoded
  // Level 0 first; level i is max(1, width >> i) by max(1, height >> i) texels. At least one level.
  std::vector<std::vector<uint8_t>> levels;
};

// True when the bytes start like a KTX 1 or KTX 2 file.
bool is_ktx(std::span<const uint8_t> bytes);

// Reads either version, chosen by the file's identifier. `max_side` caps width and height.
Result<KtxImage> read_ktx(std::span<const uint8_t> bytes, int max_side = 4096);

}  // namespace qv::io
