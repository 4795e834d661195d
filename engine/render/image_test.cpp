/*
 * Checks that pixels survive encoding and decoding byte for byte, that bad input comes back as an
 * error, and that touch() maintains the generation and dirty rectangle. The tests that use files
 * work under the directory named by XDG_DATA_HOME, which must be set before they run.
 */
#include "engine/render/image.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdlib>
#include <fstream>

namespace qv::render {
namespace {

std::filesystem::path scratch_dir() {
  return std::filesystem::path(std::getenv("XDG_DATA_HOME"));
}

// Each channel follows its own pattern, so swapped channels, shifted rows or altered alpha all
// show up in a comparison. The max() calls avoid dividing by zero when a side is one pixel long.
Image gradient(int w, int h) {
  Image image(w, h, PixelFormat::Rgba8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.row(y) + 4 * x;
      p[0] = static_cast<uint8_t>(x * 255 / std::max(w - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(h - 1, 1));
      // Wraps at 256: x = 36, y = 20 gives 252 + 260 = 512, stored as 0.
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xff);
      p[3] = static_cast<uint8_t>(x % 2 ? 255 : 128);
    }
  return image;
}

// The stream is a temporary, closed at the end of the statement, so the file can be read straight
// afterwards.
void write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(Image, PngRoundTripsExactly) {
  Image original = gradient(37, 21);  // odd width: no row padding may creep in
  // Nothing here creates "pictures"; write_png() has to.
  auto path = scratch_dir() / "pictures" / "gradient.png";
  ASSERT_TRUE(write_png(original, path).has_value());
  auto loaded = load_image(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->width, 37);
  EXPECT_EQ(loaded->height, 21);
  EXPECT_EQ(loaded->format, PixelFormat::Rgba8);
  EXPECT_EQ(loaded->pixels, original.pixels);
}

TEST(Image, Alpha8PngReadsBackAsGrey) {
  Image mask(3, 2, PixelFormat::Alpha8);
  mask.pixels = {0, 64, 128, 192, 255, 7};
  auto bytes = encode_png(mask);
  ASSERT_TRUE(bytes.has_value());
  auto loaded = decode_image(*bytes);
  ASSERT_TRUE(loaded.has_value());
  // Decoding expands each grey byte to four, so mask pixel i starts at byte 4 * i, with opaque
  // alpha.
  for (size_t i = 0; i < mask.pixels.size(); ++i) {
    const uint8_t* p = &loaded->pixels[4 * i];
    EXPECT_EQ(p[0], mask.pixels[i]);
    EXPECT_EQ(p[1], mask.pixels[i]);
    EXPECT_EQ(p[3], 255);
  }
}

TEST(Image, LoadsLosslessWebp) {
  Image original = gradient(16, 9);
  uint8_t* encoded = nullptr;
  // Exact equality below depends on gradient() using only alpha 128 and 255: by default libwebp
  // may change the colour of fully transparent pixels even in lossless mode.
  size_t size = WebPEncodeLosslessRGBA(original.pixels.data(), 16, 9, original.stride(), &encoded);
  ASSERT_GT(size, 0u);
  auto path = scratch_dir() / "gradient.webp";
  write_bytes(path, {encoded, size});
  WebPFree(encoded);
  auto loaded = load_image(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->width, 16);
  EXPECT_EQ(loaded->pixels, original.pixels);
}

TEST(Image, BrokenInputIsAnError) {
  auto png = encode_png(gradient(8, 8)).value();
  std::vector<uint8_t> truncated_png(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  // Long enough and tagged correctly to pass is_webp(), yet without image data, so the WebP branch
  // itself must refuse it. The nine garbage bytes go to stb_image instead.
  std::vector<uint8_t> fake_webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'};
  std::vector<uint8_t> garbage = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint8_t> nothing;
  for (const auto* bytes : {&truncated_png, &fake_webp, &garbage, &nothing})
    EXPECT_FALSE(decode_image(*bytes).has_value());
  EXPECT_FALSE(load_image(scratch_dir() / "missing.png").has_value());
  EXPECT_FALSE(write_png(Image{}, scratch_dir() / "empty.png").has_value());
  Image short_pixels(4, 4, PixelFormat::Rgba8);
  // 4x4 Rgba8 needs 64 bytes; 10 remain, while width and height still claim the full size.
  short_pixels.pixels.resize(10);
  EXPECT_FALSE(encode_png(short_pixels).has_value());
}

TEST(Image, TouchGivesNewGenerationAndGrowsDirty) {
  Image a(64, 32, PixelFormat::Alpha8), b(64, 32, PixelFormat::Alpha8);
  EXPECT_NE(a.generation, b.generation) << "two images must never share a generation";
  const uint64_t before = a.generation;
  a.touch({4, 4, 8, 8});
  a.touch({30, 2, 100, 4});  // reaches past the right edge: clamped
  EXPECT_GT(a.generation, before);
  // The union spans x 4 to 130 and y 2 to 12; cut at the width of 64, it is 60 by 10.
  EXPECT_EQ(a.dirty, (PixelRect{4, 2, 60, 10}));
  // Does what an uploader does after an upload, so the next touch() starts from an empty
  // rectangle.
  a.dirty = {};
  a.touch();
  EXPECT_EQ(a.dirty, (PixelRect{0, 0, 64, 32}));
}

}  // namespace
}  // namespace qv::render
