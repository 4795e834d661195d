/*
 * Turns the bytes of a texture file into a TextureImage by one of two paths. KTX content is parsed
 * by the io reader and repacked by from_ktx with its mipmap levels; other bytes go to the picture
 * decoder and come out with the first level only. Errors from either path are passed to the caller
 * unchanged.
 */
#include "engine/render/texture_file.h"

#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "engine/io/ktx.h"

namespace qv::render {

namespace {

TexelFormat texel_format(io::KtxFormat format) {
  switch (format) {
    case io::KtxFormat::R8:
      return TexelFormat::L8;
    case io::KtxFormat::Rg8:
      return TexelFormat::Rg8;
    case io::KtxFormat::R16f:
      return TexelFormat::R16f;
    case io::KtxFormat::R32f:
      return TexelFormat::R32f;
    // Rgb8 shares the Rgba8 case because from_ktx widens its pixels to four bytes.
    case io::KtxFormat::Rgb8:
    case io::KtxFormat::Rgba8:
      break;
  }
  return TexelFormat::Rgba8;
}

std::vector<uint8_t> rgb_to_rgba(const std::vector<uint8_t>& rgb) {
  // Two texels, 6 bytes, become 8; trailing bytes short of a whole texel are dropped.
  std::vector<uint8_t> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0, o = 0; i + 2 < rgb.size(); i += 3, o += 4) {
    out[o] = rgb[i];
    out[o + 1] = rgb[i + 1];
    out[o + 2] = rgb[i + 2];
    out[o + 3] = 255;
  }
  return out;
}

Result<TextureImage> from_ktx(io::KtxImage ktx) {
  TextureImage image(ktx.width, ktx.height, texel_format(ktx.format));
  const bool rgb = ktx.format == io::KtxFormat::Rgb8;
  std::vector<uint8_t> first = rgb ? rgb_to_rgba(ktx.levels[0]) : std::move(ktx.levels[0]);
  // Relies on the reader for a first level of at least width * height texels, since the length
  // copied is the image's own.
  std::memcpy(image.bytes().data(), first.data(), image.bytes().size());
  std::vector<std::vector<uint8_t>> rest;
  for (std::size_t i = 1; i < ktx.levels.size(); ++i)
    rest.push_back(rgb ? rgb_to_rgba(ktx.levels[i]) : std::move(ktx.levels[i]));
  // Sizes are checked in the image's format, so RGB levels have to be widened before this call.
  if (auto ok = image.set_mip_levels(std::move(rest)); !ok) return std::unexpected(ok.error());
  return image;
}

}  // namespace

Result<TextureImage> decode_texture_image(std::span<const uint8_t> bytes, int max_side) {
  if (io::is_ktx(bytes)) {
    auto ktx = io::read_ktx(bytes, max_side);
    if (!ktx) return std::unexpected(ktx.error());
    return from_ktx(std::move(*ktx));
  }
  auto size = encoded_image_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (size->width > max_side || size->height > max_side)
    return fail(fmt::format("texture: {}x{} is over the cap of {}x{}", size->width, size->height, max_side,
                            max_side));
  auto picture = decode_image(bytes);
  if (!picture) return std::unexpected(picture.error());
  return TextureImage::from_image(*picture);
}

}  // namespace qv::render
