/*
 * Decodes a dump held in memory. The 25 leading big-endian words go into an array indexed by
 * Field, checks run on that array, and only then is each pixel gathered from its bytes and split
 * by the three masks, with alpha set to 255. Later steps lean on earlier checks: channel() needs
 * the non-zero, unbroken masks that is_contiguous() lets through, and the row pointers need the
 * final size check. A failed check returns an error and no image.
 */
#include "app/xwd.h"

#include <array>
#include <bit>

namespace qavrin {
namespace {

constexpr uint32_t VERSION = 7;
constexpr uint32_t Z_PIXMAP = 2;
constexpr std::size_t FIELDS = 25;
constexpr std::size_t FIELDS_SIZE = FIELDS * 4;
constexpr std::size_t COLOR_SIZE = 12;
// A window name longer than this is no window of ours.
constexpr uint32_t MAX_HEADER = FIELDS_SIZE + 4096;
constexpr uint32_t MAX_COLORS = 65536;

// Values are word positions in the header, so the order is part of the format. The five words
// after NCOLORS are read but unnamed.
enum Field {
  HEADER_SIZE,
  FILE_VERSION,
  PIXMAP_FORMAT,
  PIXMAP_DEPTH,
  PIXMAP_WIDTH,
  PIXMAP_HEIGHT,
  XOFFSET,
  IMAGE_BYTE_ORDER,
  BITMAP_UNIT,
  BITMAP_BIT_ORDER,
  BITMAP_PAD,
  BITS_PER_PIXEL,
  BYTES_PER_LINE,
  VISUAL_CLASS,
  RED_MASK,
  GREEN_MASK,
  BLUE_MASK,
  BITS_PER_RGB,
  COLORMAP_ENTRIES,
  NCOLORS,
};

uint32_t be32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// A channel's 8-bit value from a pixel under its mask (which may be wider or narrower than 8 bits).
uint8_t channel(uint32_t pixel, uint32_t mask) {
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  const uint32_t value = (pixel & mask) >> shift;
  if (width >= 8) return uint8_t(value >> (width - 8));
  // Scales so that a full channel reaches 255: of 5 bits, 31 gives 255 and 16 gives 131.
  const uint32_t top = (1u << width) - 1;
  return uint8_t(value * 255 / top);
}

bool is_contiguous(uint32_t mask) {
  if (mask == 0) return false;
  const uint32_t shifted = mask >> std::countr_zero(mask);
  // Adding 1 to an unbroken run of ones leaves no common bit. 0x00f0f0 shifts to 0xf0f, and 0xf0f
  // & 0xf10 leaves 0xf00, so it is refused.
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

qv::Result<qv::render::Image> read_xwd(std::span<const uint8_t> bytes) {
  // Must come first, as be32() does not check its range.
  if (bytes.size() < FIELDS_SIZE) return qv::fail("xwd: shorter than its header");
  std::array<uint32_t, FIELDS> f{};
  for (std::size_t i = 0; i < FIELDS; ++i)
    f[i] = be32(bytes, i * 4);
  if (f[FILE_VERSION] != VERSION) return qv::fail("xwd: not version 7");
  if (f[PIXMAP_FORMAT] != Z_PIXMAP) return qv::fail("xwd: not a Z pixmap");
  if (f[HEADER_SIZE] < FIELDS_SIZE || f[HEADER_SIZE] > MAX_HEADER) return qv::fail("xwd: bad header size");
  const uint32_t width = f[PIXMAP_WIDTH];
  const uint32_t height = f[PIXMAP_HEIGHT];
  if (width == 0 || height == 0 || width > XWD_MAX_SIDE || height > XWD_MAX_SIDE)
    return qv::fail("xwd: bad size");
  const uint32_t bpp = f[BITS_PER_PIXEL];
  if (bpp != 24 && bpp != 32) return qv::fail("xwd: not 24 or 32 bits a pixel");
  const uint64_t pixel_bytes = bpp / 8;
  const uint64_t line = f[BYTES_PER_LINE];
  // Rows may be padded: 2 pixels of 32 bits allow 8 to 72 bytes.
  if (line < width * pixel_bytes || line > uint64_t(width) * 4 + 64) return qv::fail("xwd: bad line length");
  for (Field mask : {RED_MASK, GREEN_MASK, BLUE_MASK}) {
    if (!is_contiguous(f[mask]) || (bpp == 24 && f[mask] > 0xffffff)) return qv::fail("xwd: bad colour mask");
  }
  if (f[NCOLORS] > MAX_COLORS) return qv::fail("xwd: too many colours");
  // Colour entries are skipped unread. The sums are 64-bit, so they cannot wrap within the limits
  // above.
  const uint64_t data_at = uint64_t(f[HEADER_SIZE]) + uint64_t(f[NCOLORS]) * COLOR_SIZE;
  const uint64_t data_size = line * height;
  if (data_at + data_size > bytes.size()) return qv::fail("xwd: shorter than its pixels");

  const bool msb_first = f[IMAGE_BYTE_ORDER] != 0;
  qv::render::Image image;
  image.width = int(width);
  image.height = int(height);
  image.pixels.resize(std::size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bytes.data() + data_at + y * line;
    uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * pixel_bytes;
      uint32_t pixel = 0;
      for (uint64_t i = 0; i < pixel_bytes; ++i) {
        // Takes the most significant byte first in either order: for 4 bytes stored the other way,
        // i = 0 reads p[3].
        const uint64_t at = msb_first ? i : pixel_bytes - 1 - i;
        pixel = pixel << 8 | p[at];
      }
      out[x * 4 + 0] = channel(pixel, f[RED_MASK]);
      out[x * 4 + 1] = channel(pixel, f[GREEN_MASK]);
      out[x * 4 + 2] = channel(pixel, f[BLUE_MASK]);
      out[x * 4 + 3] = 255;
    }
  }
  image.touch();
  return image;
}

}  // namespace qavrin
