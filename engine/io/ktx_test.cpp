/*
 * Builds small KTX 1 and KTX 2 files in memory and runs them through is_ktx() and read_ktx(). The
 * builders and the checks share level_bytes(), so expected texels are computed again instead of
 * stored. One test reads well-formed files; the other damages good ones, mostly by overwriting a
 * header word at a fixed byte offset, and looks for a piece of the error text. Those offsets
 * follow from the order of the put32() and put64() calls in ktx1() and ktx2(), so a change there
 * moves them.
 */
#include "engine/io/ktx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv::io {
namespace {

// Low byte first whatever the host's byte order: 0x04030201 goes out as 01 02 03 04.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}
void set32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Texel bytes of a level: each byte names its level, row and column, so a misplaced row shows.
std::vector<uint8_t> level_bytes(int level, int w, int h, int texel) {
  // Row y starts at y * 8 and level n adds n * 64, so row 1 of level 1 begins 72, 73, 74. Rows are
  // packed tight here; ktx1() adds its own padding.
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * texel; ++x)
      out.push_back(static_cast<uint8_t>(level * 64 + y * 8 + x));
  return out;
}

// A KTX 1 file of 8-bit texels (GL format `format`, `texel` bytes each) with `levels` levels (0 writes one).
std::vector<uint8_t> ktx1(int w, int h, uint32_t format, int texel, int levels) {
  std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
  put32(out, 0x04030201);
  put32(out, 0x1401);  // unsigned byte
  put32(out, 1);
  put32(out, format);
  put32(out, format);
  put32(out, format);
  put32(out, w);
  put32(out, h);
  put32(out, 0);
  put32(out, 0);
  put32(out, 1);
  put32(out, levels);
  put32(out, 4);
  put32(out, 0);  // four bytes of key-value data, skipped
  // A level count of 0 still needs the data of one level, while the header keeps the 0.
  for (int level = 0; level < std::max(levels, 1); ++level) {
    // Sides halve and round down but stop at 1: 5x3 gives 5x3, 2x1, 1x1.
    const int lw = std::max(1, w >> level), lh = std::max(1, h >> level);
    // KTX 1 pads rows to a multiple of four bytes: a row of 5 bytes becomes 8, and three such rows
    // give a level size of 24.
    const int row = lw * texel, padded = (row + 3) / 4 * 4;
    put32(out, padded * lh);
    const auto texels = level_bytes(level, lw, lh, texel);
    for (int y = 0; y < lh; ++y) {
      out.insert(out.end(), texels.begin() + y * row, texels.begin() + (y + 1) * row);
      out.insert(out.end(), padded - row, 0xEE);
    }
  }
  return out;
}

// A KTX 2 file of Vulkan format `vk_format` (`texel` bytes each) with `levels` levels, stored smallest first
// as the format recommends.
std::vector<uint8_t> ktx2(int w, int h, uint32_t vk_format, int texel, int levels) {
  std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  put32(out, vk_format);
  put32(out, 1);
  put32(out, w);
  put32(out, h);
  put32(out, 0);
  put32(out, 0);
  put32(out, 1);
  put32(out, levels);
  put32(out, 0);
  for (int i = 0; i < 4; ++i)
    put32(out, 0);  // no data format descriptor or key-value data
  put64(out, 0);
  put64(out, 0);
  const int count = std::max(levels, 1);
  // The index takes three 64-bit numbers, 24 bytes, per level, and the data follows it: 80 bytes
  // of header plus three levels put the first data byte at 152.
  std::size_t at = out.size() + 24 * count;
  std::vector<std::vector<uint8_t>> data(count);
  std::vector<std::size_t> offsets(count);
  // Offsets are handed out in the order in which the last loop writes the data; the two must
  // agree. For 4x4 with 4-byte texels, level 2 sits at 152, level 1 at 156 and level 0 at 172.
  for (int level = count - 1; level >= 0; --level) {
    data[level] = level_bytes(level, std::max(1, w >> level), std::max(1, h >> level), texel);
    offsets[level] = at;
    at += data[level].size();
  }
  for (int level = 0; level < count; ++level) {
    put64(out, offsets[level]);
    put64(out, data[level].size());
    put64(out, data[level].size());
  }
  for (int level = count - 1; level >= 0; --level)
    out.insert(out.end(), data[level].begin(), data[level].end());
  return out;
}

TEST(Ktx, ReadsEveryLevelInBothVersions) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    KtxFormat format;
    int levels;
  };
  const Case cases[] = {
      {"KTX 1, L8 with a padded row", ktx1(5, 3, 0x1909, 1, 3), KtxFormat::R8, 3},
      {"KTX 1, RGB without levels", ktx1(4, 4, 0x1907, 3, 0), KtxFormat::Rgb8, 1},
      {"KTX 1, RGBA full chain", ktx1(4, 2, 0x1908, 4, 3), KtxFormat::Rgba8, 3},
      {"KTX 2, R8", ktx2(6, 5, 9, 1, 3), KtxFormat::R8, 3},
      {"KTX 2, RG8 without levels", ktx2(2, 2, 16, 2, 0), KtxFormat::Rg8, 1},
      {"KTX 2, sRGB RGBA", ktx2(8, 8, 43, 4, 4), KtxFormat::Rgba8, 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(is_ktx(c.file)) << c.what;
    auto image = read_ktx(c.file);
    ASSERT_TRUE(image) << c.what << ": " << image.error().message;
    EXPECT_EQ(image->format, c.format) << c.what;
    ASSERT_EQ(static_cast<int>(image->levels.size()), c.levels) << c.what;
    const int texel = ktx_texel_bytes(c.format);
    for (int level = 0; level < c.levels; ++level)
      EXPECT_EQ(image->levels[level], level_bytes(level, std::max(1, image->width >> level),
                                                  std::max(1, image->height >> level), texel))
          << c.what << " level " << level;
  }
  // Both files hold the same texels and differ in the format word alone, so the flag can come from
  // nothing else.
  EXPECT_TRUE(read_ktx(ktx2(8, 8, 43, 4, 1))->srgb);
  EXPECT_FALSE(read_ktx(ktx2(8, 8, 37, 4, 1))->srgb);
}

TEST(Ktx, RefusesWhatItCannotRead) {
  // Takes the file by value, so `one` and `two` stay intact for the next case.
  const auto changed = [](std::vector<uint8_t> file, std::function<void(std::vector<uint8_t>&)> change) {
    change(file);
    return file;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* error;
    int max_side = 4096;
  };
  // Three levels are the full chain of a 4x4 image (4, 2, 1), so a count of 4 is one too many.
  // Cutting 3 bytes off the end hits level 2 in `one`, but level 0 in `two`, where the largest
  // level comes last.
  const std::vector<uint8_t> one = ktx1(4, 4, 0x1908, 4, 3);
  const std::vector<uint8_t> two = ktx2(4, 4, 37, 4, 3);
  // Offsets into `one`: 12 byte order, 16 type, 36 width, 52 faces, 56 levels, 60 key-value size,
  // 68 the size of level 0 (64 when intact). Into `two`: 12 format, 20 width, 28 depth, 44
  // supercompression, 80 and 84 the two halves of level 0's offset, 88 its length.
  const Case cases[] = {
      {"not a KTX file", {'P', 'N', 'G'}, "not a KTX file"},
      {"a KTX 1 header cut short", std::vector<uint8_t>(one.begin(), one.begin() + 40), "too short"},
      {"a KTX 1 file cut inside a level", std::vector<uint8_t>(one.begin(), one.end() - 3),
       "leaves the file"},
      {"a KTX 2 file cut inside a level", std::vector<uint8_t>(two.begin(), two.end() - 3),
       "leaves the file"},
      {"over the side cap", ktx2(4097, 1, 9, 1, 1), "over the cap of 4096x4096"},
      {"over a smaller cap", ktx1(64, 64, 0x1909, 1, 1), "over the cap of 32x32", 32},
      {"a huge KTX 1 side", changed(one, [](auto& f) { set32(f, 36, 0xFFFFFFFF); }), "over the cap"},
      {"compressed KTX 1", changed(one, [](auto& f) { set32(f, 16, 0); }), "compressed"},
      {"big-endian KTX 1", changed(one, [](auto& f) { set32(f, 12, 0x01020304); }), "big-endian"},
      {"a cube map", changed(one, [](auto& f) { set32(f, 52, 6); }), "cube maps"},
      {"a 3D texture", changed(two, [](auto& f) { set32(f, 28, 4); }), "3D texture"},
      {"a zero width", changed(two, [](auto& f) { set32(f, 20, 0); }), "empty image"},
      {"too many levels", changed(one, [](auto& f) { set32(f, 56, 4); }), "more mipmap levels"},
      {"a KTX 1 level of the wrong size", changed(one, [](auto& f) { set32(f, 68, 60); }), "holds 60 bytes"},
      {"huge key-value data", changed(one, [](auto& f) { set32(f, 60, 0xFFFFFFF0); }),
       "key-value data leaves"},
      {"a block-compressed KTX 2", changed(two, [](auto& f) { set32(f, 12, 131); }),
       "format 131 is not read"},
      {"supercompressed KTX 2", changed(two, [](auto& f) { set32(f, 44, 1); }), "supercompressed"},
      {"a KTX 2 level offset past the end",
       changed(two, [](auto& f) { set32(f, 80, 0xFFFFFF00), set32(f, 84, 0xFFFFFFFF); }), "leaves the file"},
      {"a KTX 2 level of the wrong size", changed(two, [](auto& f) { set32(f, 88, 63); }), "holds 63 bytes"},
  };
  for (const Case& c : cases) {
    auto image = read_ktx(c.file, c.max_side);
    ASSERT_FALSE(image) << c.what;
    EXPECT_NE(image.error().message.find(c.error), std::string::npos)
        << c.what << ": " << image.error().message;
  }
}

}  // namespace
}  // namespace qv::io
