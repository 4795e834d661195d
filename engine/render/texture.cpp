/*
 * Holds texel data on the CPU and moves it into GL textures on demand. An image keeps its base
 * level as tightly packed bytes, with optional smaller levels beside it, and converts between
 * half, float and 8-bit texels. A texture starts with its image pending and makes no GL object
 * until its id is first asked for, so creation needs no context. After that, updates go straight
 * to GL, reusing the storage when size, format and level count match. The functions that upload
 * expect a current GL context.
 */
#include "engine/render/texture.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/render/gl_objects.h"

namespace qv::render {

// Converts by rebiasing the exponent from 127 to 15 and rounding the mantissa from 23 bits to 10,
// ties to even. For example 1.0f has exponent 127, so e is 15 and the result is 0x3c00.
uint16_t float_to_half(float value) {
  uint32_t f = std::bit_cast<uint32_t>(value);
  uint32_t sign = (f >> 16) & 0x8000u;
  uint32_t exponent = (f >> 23) & 0xffu;
  uint32_t mantissa = f & 0x7fffffu;
  // Infinity stays infinity. A NaN gets a fixed mantissa bit, since shifting its own payload down
  // could leave zero and turn it into infinity.
  if (exponent == 0xff) return static_cast<uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
  int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 0x1f) return static_cast<uint16_t>(sign | 0x7c00u);
  if (e <= 0) {
    // Below 2^-25 a value is less than half the smallest subnormal, 2^-24, so it rounds to a zero
    // that keeps its sign.
    if (e < -10) return static_cast<uint16_t>(sign);
    // Subnormal half: shift the full mantissa (with its hidden bit) into place, rounding to nearest even.
    mantissa |= 0x800000u;
    // With e = 0 the shift is 14: 2^-15 becomes 0x800000 >> 14 = 0x200, which is 512 steps of
    // 2^-24. Smaller exponents shift further, up to 24.
    int shift = 14 - e;
    uint32_t half_mantissa = mantissa >> shift;
    uint32_t rest = mantissa & ((1u << shift) - 1);
    uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half_mantissa & 1u))) ++half_mantissa;
    return static_cast<uint16_t>(sign | half_mantissa);
  }
  uint32_t half = sign | (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
  uint32_t rest = mantissa & 0x1fffu;
  // Rounding may carry into the exponent, and from the largest finite value into infinity, as it should.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(half);
}

// Widening is exact, since every half value has a float equivalent.
float half_to_float(uint16_t half) {
  uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1fu;
  uint32_t mantissa = half & 0x3ffu;
  uint32_t f;
  if (exponent == 0) {
    if (mantissa == 0) {
      f = sign;
    } else {
      // A subnormal half has no hidden bit, while the same value is normal as a float. The
      // mantissa is shifted until its top bit reaches the hidden position, and e counts the shifts
      // less one. Mantissa 1 takes ten shifts, so e is 9 and the exponent 103, which is 2^-24.
      int e = -1;
      do {
        ++e;
        mantissa <<= 1;
      } while (!(mantissa & 0x400u));
      f = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
    }
  } else if (exponent == 0x1f) {
    f = sign | 0x7f800000u | (mantissa << 13);
  } else {
    f = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
  }
  return std::bit_cast<float>(f);
}

// Negative sides become 0, giving an empty image. Texels start at zero.
TextureImage::TextureImage(int width, int height, TexelFormat format)
    : _width(width > 0 ? width : 0), _height(height > 0 ? height : 0), _format(format) {
  // The cast comes first so the product is computed in size_t and not in int.
  _bytes.assign(static_cast<std::size_t>(_width) * _height * bytes_per_texel(format), 0);
}

TextureImage TextureImage::from_image(const Image& image) {
  // Alpha8 coverage is stored as L8; any other pixel format is taken as four bytes per texel.
  TexelFormat format = image.format == PixelFormat::Alpha8 ? TexelFormat::L8 : TexelFormat::Rgba8;
  TextureImage out(image.width, image.height, format);
  // The copy length comes from the new image, so the source must hold at least width · height
  // texels of that size, without row padding.
  if (!out._bytes.empty()) std::memcpy(out._bytes.data(), image.pixels.data(), out._bytes.size());
  return out;
}

namespace {

// The side at a level, counted from 0 for the base, halving with rounding down but never below 1.
int mip_side(int side, std::size_t level) {
  return std::max(1, side >> level);
}

}  // namespace

// Takes the levels below the base, largest first: levels[0] is mipmap level 1. Everything is
// checked before anything is stored, so a failure leaves the earlier chain in place.
Result<void> TextureImage::set_mip_levels(std::vector<std::vector<uint8_t>> levels) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t level = i + 1;
    // Once the level above is 1×1 there is nothing left to halve. An 8×2 image accepts 4×1, 2×1
    // and 1×1, and a fourth level is refused. An empty image counts as 1×1 here and accepts none.
    if (mip_side(_width, level - 1) == 1 && mip_side(_height, level - 1) == 1)
      return fail(fmt::format("texture: {} mipmap levels are more than a {}x{} image halves into",
                              levels.size(), _width, _height));
    const std::size_t expected = static_cast<std::size_t>(mip_side(_width, level)) *
                                 mip_side(_height, level) * bytes_per_texel(_format);
    if (levels[i].size() != expected)
      return fail(
          fmt::format("texture: mipmap level {} holds {} bytes, not {}", level, levels[i].size(), expected));
  }
  _mips = std::move(levels);
  return {};
}

// Builds the whole chain down to 1×1, each level averaged from the one above it. Float formats and
// empty images end up with no chain.
void TextureImage::make_mip_levels() {
  _mips.clear();
  if (is_empty() || _format == TexelFormat::R16f || _format == TexelFormat::R32f) return;
  const int texel = bytes_per_texel(_format);
  const uint8_t* above = _bytes.data();
  int aw = _width, ah = _height;
  while (aw > 1 || ah > 1) {
    // Odd sides round down, so a side of 5 gives 2 texels made from columns 0 to 3.
    const int w = std::max(1, aw / 2), h = std::max(1, ah / 2);
    std::vector<uint8_t> level(static_cast<std::size_t>(w) * h * texel);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A side of 1 above stays 1: the same texel is taken twice.
        const int x0 = std::min(2 * x, aw - 1), x1 = std::min(2 * x + 1, aw - 1);
        const int y0 = std::min(2 * y, ah - 1), y1 = std::min(2 * y + 1, ah - 1);
        for (int c = 0; c < texel; ++c) {
          const auto at = [&](int ax, int ay) {
            return int(above[(static_cast<std::size_t>(ay) * aw + ax) * texel + c]);
          };
          // Adding 2 before dividing by 4 rounds to nearest: 0, 0, 1, 1 gives 1. Channels are
          // averaged separately.
          level[(static_cast<std::size_t>(y) * w + x) * texel + c] =
              static_cast<uint8_t>((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
        }
      }
    _mips.push_back(std::move(level));
    // Moving a vector hands over its buffer, so this pointer stays valid when later levels make
    // the outer vector grow.
    above = _mips.back().data();
    aw = w;
    ah = h;
  }
}

// Returns a single-channel copy without mipmap levels; the image itself is unchanged.
TextureImage TextureImage::to_l8() const {
  if (_format == TexelFormat::L8) {
    TextureImage same = *this;
    same._mips.clear();
    return same;
  }
  TextureImage out(_width, _height, TexelFormat::L8);
  const std::size_t n = static_cast<std::size_t>(_width) * _height;
  if (_format == TexelFormat::Rgba8) {
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t* t = &_bytes[i * 4];
      // Rec. 709 luma weights applied to the stored bytes. They sum to 1, so white stays 255;
      // alpha is ignored.
      out._bytes[i] = static_cast<uint8_t>(std::lround(0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2]));
    }
  } else if (_format == TexelFormat::Rg8) {
    for (std::size_t i = 0; i < n; ++i)
      out._bytes[i] = _bytes[i * 2];
  } else {
    for (int y = 0; y < _height; ++y)
      for (int x = 0; x < _width; ++x)
        out._bytes[static_cast<std::size_t>(y) * _width + x] =
            static_cast<uint8_t>(std::lround(std::clamp(float_at(x, y), 0.0f, 1.0f) * 255.0f));
  }
  return out;
}

uint8_t TextureImage::byte_at(int x, int y, int channel) const {
  assert(x >= 0 && x < _width && y >= 0 && y < _height && "texel outside the image");
  assert(channel < bytes_per_texel(_format) && _format != TexelFormat::R16f && _format != TexelFormat::R32f &&
         "byte access is for the 8-bit formats");
  return _bytes[offset(x, y) + channel];
}

void TextureImage::set_byte(int x, int y, int channel, uint8_t value) {
  assert(x >= 0 && x < _width && y >= 0 && y < _height && "texel outside the image");
  assert(channel < bytes_per_texel(_format) && _format != TexelFormat::R16f && _format != TexelFormat::R32f &&
         "byte access is for the 8-bit formats");
  _bytes[offset(x, y) + channel] = value;
}

float TextureImage::float_at(int x, int y) const {
  assert(x >= 0 && x < _width && y >= 0 && y < _height && "texel outside the image");
  if (_format == TexelFormat::R16f) {
    uint16_t half;
    // The value is copied out of the byte buffer with memcpy, which avoids aliasing and alignment
    // trouble.
    std::memcpy(&half, &_bytes[offset(x, y)], 2);
    return half_to_float(half);
  }
  assert(_format == TexelFormat::R32f && "float access is for R16F and R32F");
  float value;
  std::memcpy(&value, &_bytes[offset(x, y)], 4);
  return value;
}

void TextureImage::set_float(int x, int y, float value) {
  assert(x >= 0 && x < _width && y >= 0 && y < _height && "texel outside the image");
  if (_format == TexelFormat::R16f) {
    // An R16f texel stores the rounded half, so reading it back may not give exactly the value
    // set.
    uint16_t half = float_to_half(value);
    std::memcpy(&_bytes[offset(x, y)], &half, 2);
    return;
  }
  assert(_format == TexelFormat::R32f && "float access is for R16F and R32F");
  std::memcpy(&_bytes[offset(x, y)], &value, 4);
}

namespace {

struct GlFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  // Which stored channel the shader sees as r, g, b and a.
  GLint swizzle[4];
};

GlFormat gl_format(TexelFormat format) {
  switch (format) {
    case TexelFormat::L8:
      // Red is repeated into green and blue so one channel samples as opaque grey. The float
      // formats below leave their value in red alone.
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case TexelFormat::Rg8:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_ZERO, GL_ONE}};
    case TexelFormat::R16f:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ZERO, GL_ZERO, GL_ONE}};
    case TexelFormat::R32f:
      return {GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ZERO, GL_ZERO, GL_ONE}};
    case TexelFormat::Rgba8:
      break;
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
}

}  // namespace

std::shared_ptr<Texture> Texture::create(TextureImage image, TextureOptions options) {
  std::shared_ptr<Texture> texture(new Texture());
  // The size and format are read before the image is moved away.
  texture->_width = image.width();
  texture->_height = image.height();
  texture->_format = image.format();
  texture->_options = options;
  texture->_pending = std::move(image);
  return texture;
}

Texture::~Texture() {
  // A texture that was never asked for its id has nothing to free. Otherwise the context recorded
  // at creation decides whether the id may be deleted.
  if (_texture && may_free_gl_object(_context, "texture")) glDeleteTextures(1, &_texture);
}

void Texture::update(const TextureImage& image) {
  // No GL object yet: the new image replaces the pending one, so intermediate updates are never
  // uploaded. This also gives a texture whose pixels were refused a fresh try.
  if (!_texture) {
    _pending = image;
    _width = image.width();
    _height = image.height();
    _format = image.format();
    return;
  }
  // Storage can be rewritten in place only if all of these match. The level count matters because
  // a missing level has no storage to write into.
  bool same = image.width() == _width && image.height() == _height && image.format() == _format &&
              image.mip_levels().size() == _mip_count;
  if (auto uploaded = upload(image, same); !uploaded) {
    log_error("render", "{}; the texture keeps its pixels", uploaded.error().message);
    return;
  }
  _width = image.width();
  _height = image.height();
  _format = image.format();
}

// Returns the GL id, uploading the pending image on the first call that can. The result is 0 while
// there are no pixels or no context.
unsigned Texture::gl_texture() {
  if (!_texture && !_pending.is_empty()) {
    const GlContextId context = gl_context_for_new("texture");
    // The pending image is kept here, so a later call with a context can still upload it.
    if (!context) return 0;
    // Pixels that were refused once are refused every frame: they are dropped so that the error is said once.
    TextureImage pending = std::move(_pending);
    _pending = TextureImage();
    const Vec2i size{pending.width(), pending.height()};
    if (auto fits =
            check_texture_upload("texture", size, bytes_per_texel(pending.format()), pending.bytes().size());
        !fits) {
      log_error("render", "{}; it is not uploaded", fits.error().message);
      // No id has been generated yet, so a refused image leaves no GL object behind.
      return 0;
    }
    _context = context;
    glGenTextures(1, &_texture);
    (void)upload(pending, false);
  }
  return _texture;
}

// Writes the base and mipmap levels into the existing id. Size checks come before the first GL
// call, so a refusal leaves the texture and the GL state as they were.
Result<void> Texture::upload(const TextureImage& image, bool same_storage) {
  if (image.is_empty()) return {};
  if (auto fits = check_texture_upload("texture", {image.width(), image.height()},
                                       bytes_per_texel(image.format()), image.bytes().size());
      !fits)
    return fits;
  GlFormat f = gl_format(image.format());
  GLint previous = 0;
  // The caller's 2D binding on the active unit is remembered and put back at the end.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _texture);
  // Rows are tightly packed. With GL's default alignment of 4, an L8 image 3 texels wide would be
  // read with a skipped byte after each row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const auto& mips = image.mip_levels();
  // Only texels are replaced here; swizzle, wrap and filter stay on the texture object from the
  // earlier full upload.
  if (same_storage) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), f.format, f.type,
                    image.bytes().data());
    for (std::size_t i = 0; i < mips.size(); ++i)
      glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), 0, 0, mip_side(image.width(), i + 1),
                      mip_side(image.height(), i + 1), f.format, f.type, mips[i].data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, image.width(), image.height(), 0, f.format, f.type,
                 image.bytes().data());
    for (std::size_t i = 0; i < mips.size(); ++i)
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i + 1), f.internal, mip_side(image.width(), i + 1),
                   mip_side(image.height(), i + 1), 0, f.format, f.type, mips[i].data());
    // A chain that stops short of 1×1 is complete only when the sampler is told where it ends.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                    mips.empty() ? 1000 : static_cast<GLint>(mips.size()));
    // Set again with new storage because a changed format may need a different channel mapping.
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    GLint wrap = _options.wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    GLint mag = _options.filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    // Only Trilinear reads mipmap levels; the other filters use the same mode for shrinking as for
    // enlarging.
    GLint min = _options.filter == TextureFilter::Trilinear ? GL_LINEAR_MIPMAP_LINEAR : mag;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  }
  // Runs after the base level is written and while the texture is still bound, on both paths, so
  // generated levels follow updated pixels. Levels supplied with the image are not overwritten.
  if (_options.filter == TextureFilter::Trilinear && mips.empty()) glGenerateMipmap(GL_TEXTURE_2D);
  // Counts supplied levels, not generated ones, to match what update() compares.
  _mip_count = mips.size();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  ++_uploads;
  return {};
}

}  // namespace qv::render
