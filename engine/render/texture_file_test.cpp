/*
 * Checks texture decoding against files built in memory, then the mipmap and luminance operations
 * of TextureImage. The KTX 2 files are written word by word with counting bytes as pixels, so an
 * expected value shows which byte of the file it came from.
 */
#include "engine/render/texture_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/image.h"

namespace qv::render {
namespace {

// Least significant byte first, the byte order of KTX 2 fields.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 2×2 KTX 2 texture of Vulkan format `vk_format` with `texel` bytes a texel and its 1×1 level.
std::vector<uint8_t> ktx2_2x2(uint32_t vk_format, int texel) {
  std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n'};
  // The 12-byte identifier and these 17 words make the 80-byte header: format, type size, width,
  // height, depth, layers, faces, levels, and then zeros for no supercompression and no further
  // data blocks.
  for (uint32_t v : {vk_format, 1u, 2u, 2u, 0u, 0u, 1u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
    put32(out, v);
  // Two level index entries of 24 bytes follow the header, so pixels begin at byte 128.
  const uint32_t first = 80 + 48, size0 = 4 * texel, size1 = texel;
  // Each entry is three 64-bit numbers, low word first: offset, length and uncompressed length.
  for (uint32_t v : {first, 0u, size0, 0u, size0, 0u, first + size0, 0u, size1, 0u, size1, 0u})
    put32(out, v);
  for (uint32_t i = 0; i < size0 + size1; ++i)
    out.push_back(static_cast<uint8_t>(10 + i));
  return out;
}

TEST(TextureFile, KtxKeepsItsLevelsAndSingleChannel) {
  auto l8 = decode_texture_image(ktx2_2x2(9, 1));
  ASSERT_TRUE(l8) << l8.error().message;
  EXPECT_EQ(l8->format(), TexelFormat::L8);
  // Texel (1, 1) is byte 3 of the pixels, 10 + 3; the 1×1 level follows at byte 4, hence 14.
  EXPECT_EQ(l8->byte_at(1, 1), 13);
  ASSERT_EQ(l8->mip_levels().size(), 1u);
  EXPECT_EQ(l8->mip_levels()[0], std::vector<uint8_t>{14});

  // Three channels gain an opaque alpha, in every level.
  auto rgb = decode_texture_image(ktx2_2x2(23, 3));
  ASSERT_TRUE(rgb) << rgb.error().message;
  EXPECT_EQ(rgb->format(), TexelFormat::Rgba8);
  // Texel (1, 0) starts at source byte 3, giving 13. The small level starts after 4 * 3 = 12
  // bytes, giving 22.
  EXPECT_EQ(rgb->byte_at(1, 0, 0), 13);
  EXPECT_EQ(rgb->byte_at(1, 0, 3), 255);
  EXPECT_EQ(rgb->mip_levels()[0], (std::vector<uint8_t>{22, 23, 24, 255}));
}

TEST(TextureFile, RefusesPicturesOverTheCapFromTheirHeader) {
  auto png = encode_png(Image(8, 8, PixelFormat::Rgba8));
  ASSERT_TRUE(png);
  EXPECT_TRUE(decode_texture_image(*png, 8));
  auto small_cap = decode_texture_image(*png, 4);
  ASSERT_FALSE(small_cap);
  EXPECT_NE(small_cap.error().message.find("8x8 is over the cap of 4x4"), std::string::npos);

  // A header that claims 5000×5000 over a few bytes of data is refused before anything is decoded.
  std::vector<uint8_t> liar = *png;
  // PNG stores width at bytes 16 to 19 and height at 20 to 23, high byte first. The upper two
  // bytes of each are already zero from the 8×8 picture.
  liar[18] = 5000 >> 8, liar[19] = 5000 & 0xff, liar[22] = 5000 >> 8, liar[23] = 5000 & 0xff;
  auto refused = decode_texture_image(liar);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("5000x5000 is over the cap of 4096x4096"), std::string::npos)
      << refused.error().message;
  EXPECT_FALSE(decode_texture_image(std::vector<uint8_t>{1, 2, 3}));
}

TEST(TextureImage, MakesAndChecksMipLevels) {
  TextureImage image(4, 2, TexelFormat::L8);
  const uint8_t texels[] = {0, 4, 8, 12, 100, 104, 200, 204};
  std::copy(std::begin(texels), std::end(texels), image.bytes().begin());
  image.make_mip_levels();
  ASSERT_EQ(image.mip_levels().size(), 2u);
  // (0 + 4 + 100 + 104) / 4 = 52 and (8 + 12 + 200 + 204) / 4 = 106; the last level averages those
  // two to 79.
  EXPECT_EQ(image.mip_levels()[0], (std::vector<uint8_t>{52, 106}));  // 2×1: averages of 2×2 blocks
  EXPECT_EQ(image.mip_levels()[1], (std::vector<uint8_t>{79}));       // 1×1

  // A chain may stop before 1×1.
  EXPECT_TRUE(image.set_mip_levels({{1, 2}}));
  EXPECT_FALSE(image.set_mip_levels({{1, 2, 3}}));         // a 2×1 level holds two texels
  EXPECT_FALSE(image.set_mip_levels({{1, 2}, {3}, {4}}));  // 4×2 halves only twice
  // The refused calls left the one accepted level in place.
  EXPECT_EQ(image.mip_levels().size(), 1u);
}

TEST(TextureImage, ConvertsToLuminance) {
  TextureImage rgba(2, 1, TexelFormat::Rgba8);
  const uint8_t texels[] = {255, 0, 0, 255, 255, 255, 255, 0};
  std::copy(std::begin(texels), std::end(texels), rgba.bytes().begin());
  rgba.make_mip_levels();
  TextureImage l8 = rgba.to_l8();
  EXPECT_EQ(l8.format(), TexelFormat::L8);
  EXPECT_EQ(l8.byte_at(0, 0), 54);  // 0.2126 of red
  // White with alpha 0 still gives 255, so alpha plays no part in luminance.
  EXPECT_EQ(l8.byte_at(1, 0), 255);
  EXPECT_TRUE(l8.mip_levels().empty());
}

}  // namespace
}  // namespace qv::render
