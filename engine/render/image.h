// CPU-side pixels: what the canvas uploads as a texture, what the text engine writes glyphs into, what a
// screenshot reads back. Rows run top to bottom, tightly packed (no row padding).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/core/error.h"

namespace qv::render {

enum class PixelFormat : uint8_t {
  Alpha8,  // one byte per pixel: coverage (glyph atlases, masks)
  Rgba8,   // four bytes per pixel, straight (not premultiplied) alpha
};

constexpr int bytes_per_pixel(PixelFormat format) {
  return format == PixelFormat::Alpha8 ? 1 : 4;
}

// A rectangle of pixels, in whole pixels of an Image.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool is_empty() const { return width <= 0 || height <= 0; }
  bool operator==(const PixelRect&) const = default;
};

// A process-wide increasing counter: two different contents never share a generation, even when one Image
// is destroyed and another is built at the same address.
uint64_t next_image_generation();

struct Image {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgba8;
  std::vector<uint8_t> pixels;  // width * height * bytes_per_pixel(format)

  // NOTE: whoever changes `pixels` calls touch(), which gives the image a new generation; the canvas keeps
  // one texture per Image and re-uploads only when the generation it uploaded differs. A copy keeps the
  // generation (same content, same texture is fine).
  uint64_t generation = next_image_generation();

  // Optional hint: the part changed since the last upload; empty means "the whole image". touch() grows it;
  // the uploader (the canvas) uploads only this part when it already holds a texture of the same size, then
  // clears it, which is why it may change through a const Image&.
  mutable PixelRect dirty{};

  Image() = default;
  Image(int w, int h, PixelFormat f);  // zero-filled

  bool is_empty() const { return width <= 0 || height <= 0; }
  int stride() const { return width * bytes_per_pixel(format); }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * stride(); }

  // Marks the image changed: bumps the generation and grows the dirty rectangle by `changed` (the whole
  // image when `changed` is empty).
  void touch(PixelRect changed = {});
};

// PNG of an Alpha8 image is written as grey; Rgba8 as RGBA.
Result<void> write_png(const Image& image, const std::filesystem::path& path);
Result<std::vector<uint8_t>> encode_png(const Image& image);

// The width and height an encoded PNG, JPEG (anything stb_image reads) or WebP says it has, read from its
// header without decoding: what a caller checks against a cap before it lets the pixels be allocated.
struct ImageSize {
  int width = 0;
  int height = 0;
};
Result<ImageSize> encoded_image_size(std::span<const uint8_t> bytes);

// Loads PNG (or anything stb_image reads) or WebP, chosen by content, not by file name. Always Rgba8.
Result<Image> load_image(const std::filesystem::path& path);
Result<Image> decode_image(std::span<const uint8_t> bytes);

}  // namespace qv::render
