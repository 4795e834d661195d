/*
 * Turns the bytes of a KTX file into a KtxImage, or an error naming what was refused. read_ktx
 * picks a reader by the 12-byte identifier, and both readers take the same path: header fields,
 * refusals, texel format, level count, then the texels. They differ in how levels are found:
 * version 1 is walked front to back, each level behind its own size, while version 2 has an index
 * of offsets. The order matters, since the raw readers u32 and u64 check no bounds and sizes are
 * narrowed to int only after check_size has passed them.
 */
#include "engine/io/ktx.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace qv::io {

namespace {

// The two identifiers differ only in the digits at bytes 5 and 6.
constexpr uint8_t KTX1_ID[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint8_t KTX2_ID[12] = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
// This is what the bytes 01 02 03 04 give when read low byte first. A file written in the other
// order gives 0x01020304 and is refused.
constexpr uint32_t KTX1_ENDIAN = 0x04030201;

// GL enums a KTX 1 header names.
constexpr uint32_t GL_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t GL_HALF_FLOAT = 0x140B;
constexpr uint32_t GL_FLOAT = 0x1406;
constexpr uint32_t GL_RED = 0x1903;
constexpr uint32_t GL_LUMINANCE = 0x1909;
constexpr uint32_t GL_RG = 0x8227;
constexpr uint32_t GL_RGB = 0x1907;
constexpr uint32_t GL_RGBA = 0x1908;
constexpr uint32_t GL_SRGB8 = 0x8C41;
constexpr uint32_t GL_SRGB8_ALPHA8 = 0x8C43;

// The caller must make sure that at + 4 bytes exist. Building the value byte by byte gives the
// same result on any host and at any alignment, and widening before the shift keeps a high byte
// out of the sign bit of an int.
uint32_t u32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint64_t u64(std::span<const uint8_t> b, std::size_t at) {
  return uint64_t(u32(b, at)) | uint64_t(u32(b, at + 4)) << 32;
}

// A side never drops below one texel: 5 gives 5, 2, 1 and then stays at 1, as the longer side of
// the image goes on halving.
int side(int base, int level) {
  return std::max(1, base >> level);
}

// Levels a chain of halvings can hold: 1 for 1×1, 13 for 4096.
int max_levels(int width, int height) {
  // The longer side decides. For 5x3 it runs 5, 2, 1, which makes 3 levels.
  int n = 1;
  for (int s = std::max(width, height); s > 1; s >>= 1)
    ++n;
  return n;
}

// A depth of 0 or 1 both count as a flat image. The sides are compared while still unsigned, so a
// value such as 0xFFFFFFFF is refused here and never reaches the casts to int as -1.
Result<void> check_size(uint32_t width, uint32_t height, uint32_t depth, int max_side, const char* what) {
  if (width == 0 || height == 0) return fail(fmt::format("{}: a 1D or empty image is not read", what));
  if (depth > 1) return fail(fmt::format("{}: a 3D texture is not read", what));
  if (width > uint32_t(max_side) || height > uint32_t(max_side))
    return fail(fmt::format("{}: {}x{} is over the cap of {}x{}", what, width, height, max_side, max_side));
  return {};
}

Result<KtxImage> read_ktx1(std::span<const uint8_t> b, int max_side) {
  if (b.size() < 64) return fail("ktx: too short for a header");
  if (u32(b, 12) != KTX1_ENDIAN) return fail("ktx: big-endian files are not read");
  const uint32_t type = u32(b, 16), type_size = u32(b, 20), format = u32(b, 24), internal = u32(b, 28);
  const uint32_t width = u32(b, 36), height = u32(b, 40), depth = u32(b, 44);
  const uint32_t array = u32(b, 48), faces = u32(b, 52), levels = u32(b, 56), kv_bytes = u32(b, 60);
  if (type == 0) return fail("ktx: compressed texels are not read");
  if (array > 0 || faces != 1) return fail("ktx: arrays and cube maps are not read");
  if (auto ok = check_size(width, height, depth, max_side, "ktx"); !ok) return std::unexpected(ok.error());

  KtxImage out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.srgb = internal == GL_SRGB8 || internal == GL_SRGB8_ALPHA8;
  // The type, its size and the channel layout must all agree. A half float that claims a type size
  // of 1 matches no branch and ends in the refusal below.
  if (type == GL_UNSIGNED_BYTE && type_size == 1 && (format == GL_RED || format == GL_LUMINANCE)) {
    out.format = KtxFormat::R8;
  } else if (type == GL_UNSIGNED_BYTE && type_size == 1 && format == GL_RG) {
    out.format = KtxFormat::Rg8;
  } else if (type == GL_UNSIGNED_BYTE && type_size == 1 && format == GL_RGB) {
    out.format = KtxFormat::Rgb8;
  } else if (type == GL_UNSIGNED_BYTE && type_size == 1 && format == GL_RGBA) {
    out.format = KtxFormat::Rgba8;
  } else if (type == GL_HALF_FLOAT && type_size == 2 && format == GL_RED) {
    out.format = KtxFormat::R16f;
  } else if (type == GL_FLOAT && type_size == 4 && format == GL_RED) {
    out.format = KtxFormat::R32f;
  } else {
    return fail(fmt::format("ktx: texel type {:#x} of format {:#x} is not read", type, format));
  }
  // Zero levels is read as one stored level. The clamp to 64 keeps the cast to int in range, and
  // the check on the raw count below refuses whatever the clamp cut down.
  const int count = levels == 0 ? 1 : static_cast<int>(std::min<uint32_t>(levels, 64));
  if (count > max_levels(out.width, out.height) || levels > 64)
    return fail("ktx: more mipmap levels than halvings");

  // The sum is made in 64 bits: in 32 bits a kv_bytes of 0xFFFFFFFF would wrap to 63 and point
  // back into the header.
  uint64_t at = 64 + uint64_t(kv_bytes);
  if (at > b.size()) return fail("ktx: the key-value data leaves the file");
  const int texel = ktx_texel_bytes(out.format);
  for (int level = 0; level < count; ++level) {
    // at is never past the end of the file here, and this makes room for the size field, so the
    // subtraction in the later bounds check cannot go below zero.
    if (at + 4 > b.size()) return fail(fmt::format("ktx: level {} is missing", level));
    const uint64_t size = u32(b, at);
    at += 4;
    const uint64_t w = side(out.width, level), h = side(out.height, level);
    const uint64_t row = w * texel;
    // Rows are stored in multiples of 4 bytes. A 3x2 Rgb8 level has rows of 9 bytes padded to 12,
    // so its size must be 24, while the output holds 18.
    const uint64_t padded = (row + 3) / 4 * 4;
    if (size != padded * h)
      return fail(fmt::format("ktx: level {} holds {} bytes, not {}", level, size, padded * h));
    // Comes before the allocation, so a level's memory is set aside only when the file holds its
    // bytes.
    if (size > b.size() - at) return fail(fmt::format("ktx: level {} leaves the file", level));
    std::vector<uint8_t> pixels(row * h);
    // Rows are copied one by one because source and target advance by different steps, padded and
    // row.
    for (uint64_t y = 0; y < h; ++y)
      std::memcpy(pixels.data() + y * row, b.data() + at + y * padded, row);
    out.levels.push_back(std::move(pixels));
    at += (size + 3) / 4 * 4;
  }
  return out;
}

Result<KtxImage> read_ktx2(std::span<const uint8_t> b, int max_side) {
  constexpr std::size_t HEADER = 80;
  if (b.size() < HEADER) return fail("ktx2: too short for a header");
  const uint32_t vk_format = u32(b, 12);
  const uint32_t width = u32(b, 20), height = u32(b, 24), depth = u32(b, 28);
  const uint32_t layers = u32(b, 32), faces = u32(b, 36), levels = u32(b, 40), scheme = u32(b, 44);
  if (scheme != 0) return fail("ktx2: supercompressed data is not read");
  // Both 0 and 1 layers are taken as a single image.
  if (layers > 1 || faces != 1) return fail("ktx2: arrays and cube maps are not read");
  if (auto ok = check_size(width, height, depth, max_side, "ktx2"); !ok) return std::unexpected(ok.error());

  KtxImage out;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  // The format number alone fixes channels, texel size and sRGB, so unlike the other reader there
  // are no separate fields to cross-check.
  switch (vk_format) {
    case 9:  // R8_UNORM
      out.format = KtxFormat::R8;
      break;
    case 15:  // R8_SRGB
      out.format = KtxFormat::R8, out.srgb = true;
      break;
    case 16:  // R8G8_UNORM
      out.format = KtxFormat::Rg8;
      break;
    case 23:  // R8G8B8_UNORM
      out.format = KtxFormat::Rgb8;
      break;
    case 29:  // R8G8B8_SRGB
      out.format = KtxFormat::Rgb8, out.srgb = true;
      break;
    case 37:  // R8G8B8A8_UNORM
      out.format = KtxFormat::Rgba8;
      break;
    case 43:  // R8G8B8A8_SRGB
      out.format = KtxFormat::Rgba8, out.srgb = true;
      break;
    case 76:  // R16_SFLOAT
      out.format = KtxFormat::R16f;
      break;
    case 100:  // R32_SFLOAT
      out.format = KtxFormat::R32f;
      break;
    default:
      return fail(
          fmt::format("ktx2: format {} is not read (only uncompressed 8-bit, half and float)", vk_format));
  }
  const uint64_t count = levels == 0 ? 1 : levels;
  // Bounding the count first keeps the index arithmetic and the resize below small: a 4096 side
  // allows 13 levels, whose index ends at byte 80 + 13 * 24 = 392.
  if (count > uint64_t(max_levels(out.width, out.height)))
    return fail("ktx2: more mipmap levels than halvings");
  if (HEADER + count * 24 > b.size()) return fail("ktx2: the level index leaves the file");
  const int texel = ktx_texel_bytes(out.format);
  out.levels.resize(count);
  for (uint64_t level = 0; level < count; ++level) {
    // Each entry takes 24 bytes: the offset, the length, and 8 more that are not read. Level 1 has
    // its entry at byte 104.
    const std::size_t entry = HEADER + level * 24;
    const uint64_t offset = u64(b, entry), length = u64(b, entry + 8);
    // Rows have no padding here, so the length must be exact: 18 bytes for a 3x2 Rgb8 level, where
    // version 1 stores 24.
    const uint64_t expected = uint64_t(side(out.width, int(level))) * side(out.height, int(level)) * texel;
    if (length != expected)
      return fail(fmt::format("ktx2: level {} holds {} bytes, not {}", level, length, expected));
    // offset + length could wrap around 64 bits for a huge offset, so the length is compared with
    // what remains after it. The offset is tested first to keep that remainder from going below
    // zero.
    if (offset > b.size() || length > b.size() - offset)
      return fail(fmt::format("ktx2: level {} leaves the file", level));
    out.levels[level].assign(b.begin() + static_cast<long>(offset),
                             b.begin() + static_cast<long>(offset + length));
  }
  return out;
}

}  // namespace

bool is_ktx(std::span<const uint8_t> bytes) {
  // The length test comes first so that memcmp does not read past a shorter input. A match says
  // nothing about the rest of the file, which read_ktx may still refuse.
  return bytes.size() >= 12 &&
         (std::memcmp(bytes.data(), KTX1_ID, 12) == 0 || std::memcmp(bytes.data(), KTX2_ID, 12) == 0);
}

Result<KtxImage> read_ktx(std::span<const uint8_t> bytes, int max_side) {
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), KTX1_ID, 12) == 0) return read_ktx1(bytes, max_side);
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), KTX2_ID, 12) == 0) return read_ktx2(bytes, max_side);
  return fail("ktx: not a KTX file");
}

}  // namespace qv::io
