// Textures of the 3D renderer and the CPU images they are made from.
//
// A TextureImage is plain memory in one of the formats shaders sample: luminance (L8), two bytes (RG8), one
// half or full float (R16F, R32F) or RGBA8. A Texture takes one and uploads it the first time a draw needs
// it, so textures can be made and filled before there is a GL context (tests of the world kit run without
// one). After that first upload, update() writes new pixels into the same GL texture object at once.
// Pixels the driver cannot take (a side past its texture limit) are refused with an error line and never
// reach it: the texture then has no GL object, or keeps its previous pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/render/image.h"

namespace qv::render {

enum class TexelFormat : uint8_t {
  L8,     // one byte; samples as (l, l, l, 1)
  Rg8,    // two bytes; samples as (r, g, 0, 1)
  R16f,   // one half float; samples as (r, 0, 0, 1)
  R32f,   // one float; samples as (r, 0, 0, 1)
  Rgba8,  // four bytes, straight alpha
};

constexpr int bytes_per_texel(TexelFormat format) {
  switch (format) {
    case TexelFormat::L8:
      return 1;
    case TexelFormat::Rg8:
      return 2;
    case TexelFormat::R16f:
      return 2;
    case TexelFormat::R32f:
      return 4;
    case TexelFormat::Rgba8:
      return 4;
  }
  return 4;
}

// IEEE 754 binary16, rounded to nearest even; out-of-range values become infinities, NaN stays NaN.
uint16_t float_to_half(float value);
float half_to_float(uint16_t half);

// Rows run along x, tightly packed; row 0 is the first row a shader samples (v = 0).
class TextureImage {
 public:
  TextureImage() = default;
  TextureImage(int width, int height, TexelFormat format);  // zero-filled
  // Alpha8 becomes L8, Rgba8 stays Rgba8 (rows in the image's order).
  static TextureImage from_image(const Image& image);

  int width() const { return _width; }
  int height() const { return _height; }
  TexelFormat format() const { return _format; }
  bool is_empty() const { return _width <= 0 || _height <= 0; }
  std::span<uint8_t> bytes() { return _bytes; }
  std::span<const uint8_t> bytes() const { return _bytes; }

  // Mipmap levels below this one (level 1 first), each max(1, side >> level) texels a side in this format.
  // Given, they are uploaded as they are; none (the default), a trilinear texture has the GPU make them.
  const std::vector<std::vector<uint8_t>>& mip_levels() const { return _mips; }
  // Refuses levels of the wrong sizes or more than the halvings down to 1×1.
  Result<void> set_mip_levels(std::vector<std::vector<uint8_t>> levels);
  // Makes every level down to 1×1 by averaging 2×2 texels (8-bit formats only; floats keep none).
  void make_mip_levels();
  // One byte of luminance per texel (Rec. 709 weights on the stored values) from Rgba8 or Rg8 (its red);
  // an L8 image is returned as it is. Mipmap levels are not carried over.
  TextureImage to_l8() const;

  // Byte `channel` of texel (x, y) of an 8-bit format. No bounds checks beyond asserts: callers loop over
  // known sizes.
  uint8_t byte_at(int x, int y, int channel = 0) const;
  void set_byte(int x, int y, int channel, uint8_t value);
  // The value of texel (x, y) of a float format (R16F stores it rounded to a half).
  float float_at(int x, int y) const;
  void set_float(int x, int y, float value);

 private:
  std::size_t offset(int x, int y) const {
    return (static_cast<std::size_t>(y) * _width + x) * bytes_per_texel(_format);
  }

  int _width = 0;
  int _height = 0;
  TexelFormat _format = TexelFormat::Rgba8;
  std::vector<uint8_t> _bytes;
  std::vector<std::vector<uint8_t>> _mips;
};

enum class TextureFilter {
  Nearest,
  Linear,
  Trilinear,  // linear with mipmaps (made on every upload)
};
enum class TextureWrap { Clamp, Repeat };

struct TextureOptions {
  TextureFilter filter = TextureFilter::Linear;
  TextureWrap wrap = TextureWrap::Repeat;
};

class Texture {
 public:
  static std::shared_ptr<Texture> create(TextureImage image, TextureOptions options = {});
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return _width; }
  int height() const { return _height; }
  TexelFormat format() const { return _format; }
  const TextureOptions& options() const { return _options; }

  // New pixels for the texture. Once it lives on the GPU they are uploaded at once into the same texture
  // object (a sub-image upload when size and format stay; fresh storage otherwise), so the GL context must
  // be current; before that they replace the pixels waiting for the first upload.
  void update(const TextureImage& image);
  // Uploads to the GPU, counting each upload (the first one included).
  int upload_count() const { return _uploads; }
  bool is_on_gpu() const { return _texture != 0; }

  // The GL texture, uploading the waiting pixels first; 0 when they were refused. Renderer use; needs the GL
  // context.
  unsigned gl_texture();

 private:
  Texture() = default;
  Result<void> upload(const TextureImage& image, bool same_storage);

  unsigned _texture = 0;
  uint64_t _context = 0;  // the GL context _texture was made under
  int _width = 0;
  int _height = 0;
  TexelFormat _format = TexelFormat::Rgba8;
  TextureOptions _options;
  TextureImage _pending;       // pixels waiting for the first upload; empty afterwards
  std::size_t _mip_count = 0;  // the levels below the first that the last upload gave
  int _uploads = 0;
};

}  // namespace qv::render
