/*
 * Checks parse_hex over a table of accepted and refused texts, and from_hex on text that does not
 * parse.
 */
#include "engine/render/color.h"

#include <gtest/gtest.h>

namespace qv::render {
namespace {

TEST(Color, ParsesHexForms) {
  struct Case {
    const char* text;
    std::optional<Color> expected;
  };
  // Refused rows have 0, 5 or 10 digits, or a bad character: "ff 9ec" is six long, so the space
  // alone fails it.
  const Case cases[] = {
      {"ff9ec7", Color::from_rgba8(0xff, 0x9e, 0xc7)},
      {"#FF9EC7", Color::from_rgba8(0xff, 0x9e, 0xc7)},
      {"ff9ec780", Color::from_rgba8(0xff, 0x9e, 0xc7, 0x80)},
      {"f9c", Color::from_rgba8(0xff, 0x99, 0xcc)},
      {"f9c8", Color::from_rgba8(0xff, 0x99, 0xcc, 0x88)},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"ff9ec", std::nullopt},
      {"ff9ec7ff00", std::nullopt},
      {"gg9ec7", std::nullopt},
      {"ff 9ec", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Color::parse_hex(c.text), c.expected) << c.text;
}

TEST(Color, BrokenHexShowsAsMagenta) {
  EXPECT_EQ(Color::from_hex("nope"), (Color{1, 0, 1, 1}));
}

}  // namespace
}  // namespace qv::render
