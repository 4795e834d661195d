// Window dumps: the forms a true-colour window gives, and files that lie about their sizes.
#include "app/xwd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qavrin {
namespace {

// Builds a dump in memory from header words, a name, zeroed colour entries and pixel bytes. Tests
// change the words by index, and bytes() writes all but the first as they stand, so a header can
// disagree with the data after it.
struct Dump {
  std::vector<uint32_t> fields = std::vector<uint32_t>(25, 0);
  std::string name = "Qavrin";
  uint32_t colors = 2;
  std::vector<uint8_t> pixels;

  // A 2 x 2 window, 32 bits a pixel, least significant byte first: red, green / blue, white.
  static Dump two_by_two() {
    Dump d;
    d.fields[1] = 7;
    d.fields[2] = 2;
    d.fields[3] = 24;
    d.fields[4] = d.fields[5] = 2;
    d.fields[11] = 32;
    d.fields[12] = 8;
    d.fields[14] = 0xff0000;
    d.fields[15] = 0x00ff00;
    d.fields[16] = 0x0000ff;
    d.fields[19] = d.colors;
    // Low byte first, so 0xff0000 is stored as 00 00 ff 00.
    for (uint32_t px : {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffffffu}) {
      for (int i = 0; i < 4; ++i)
        d.pixels.push_back(uint8_t(px >> (8 * i)));
    }
    return d;
  }
  std::vector<uint8_t> bytes() {
    std::vector<uint8_t> out;
    // Replaces any header size set before: 100 bytes of words, the name and its closing zero, 107
    // for the default name.
    fields[0] = uint32_t(100 + name.size() + 1);
    for (uint32_t v : fields) {
      for (int shift : {24, 16, 8, 0})
        out.push_back(uint8_t(v >> shift));
    }
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), colors * 12, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

TEST(Xwd, ReadsATrueColourWindowInEitherByteOrder) {
  for (bool msb_first : {false, true}) {
    Dump d = Dump::two_by_two();
    if (msb_first) {
      d.fields[7] = 1;
      // Reverses the four bytes of each pixel to match the flag, so both rounds must give the same
      // image.
      for (std::size_t at = 0; at < d.pixels.size(); at += 4)
        std::swap(d.pixels[at], d.pixels[at + 3]), std::swap(d.pixels[at + 1], d.pixels[at + 2]);
    }
    auto image = read_xwd(d.bytes());
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    const std::vector<uint8_t> want = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(image->pixels, want) << msb_first;
  }
}

TEST(Xwd, RefusesFilesThatDoNotHoldWhatTheirHeaderSays) {
  const struct {
    const char* why;
    int field;  // -1: cut the file short instead
    uint32_t value;
  } cases[] = {
      {"short", -1, 0},
      {"version", 1, 6},
      {"format", 2, 1},
      {"no width", 4, 0},
      {"huge", 5, 100000},
      {"16 bits", 11, 16},
      {"short lines", 12, 4},
      {"absurd lines", 12, 0xfffffff0},
      {"no red", 14, 0},
      {"split mask", 15, 0x00f0f0},
      {"colours", 19, 0x7fffffff},
  };
  // Each case spoils one thing in a good dump, so the refusal can be put down to that alone.
  for (const auto& c : cases) {
    Dump d = Dump::two_by_two();
    if (c.field >= 0) d.fields[c.field] = c.value;
    std::vector<uint8_t> bytes = d.bytes();
    // Leaves 146 of the 147 bytes the header calls for, which only the last size check catches.
    if (c.field < 0) bytes.resize(bytes.size() - 1);
    EXPECT_FALSE(read_xwd(bytes)) << c.why;
  }
  // An empty span must fail before any header word is read.
  EXPECT_FALSE(read_xwd({}));
}

}  // namespace
}  // namespace qavrin
