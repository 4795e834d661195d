/*
 * Checks the card's text and link, the arithmetic of the cut, and the naming of saved files. The
 * first two need only plain values, while the saving test writes real PNGs into a folder under the
 * user data that stands in for the pictures folder.
 */
#include "shell/login_card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using qv::render::PixelRect;

TEST(LoginCard, TextAndShareLink) {
  EXPECT_EQ(LoginCard::text("נועה7", "5831"), "קוורין\nהשם שלי: נועה7\nהסיסמה שלי: 5831");
  // Every byte outside the unreserved set is escaped: the line breaks, the spaces, the colons, the Hebrew.
  EXPECT_EQ(
      LoginCard::share_url("a", "1&2"),
      "https://wa.me/?text=%D7%A7%D7%95%D7%95%D7%A8%D7%99%D7%9F%0A%D7%94%D7%A9%D7%9D%20%D7%A9%D7%9C%D7%99"
      "%3A%20a%0A%D7%94%D7%A1%D7%99%D7%A1%D7%9E%D7%94%20%D7%A9%D7%9C%D7%99%3A%201%262");
}

TEST(LoginCard, CutRectScalesTruncatesAndClips) {
  struct Case {
    const char* what;
    qv::render::Rect card;
    qv::render::Vec2i image;
    float visible_width;
    PixelRect rect;
  };
  // By hand: in "cut to the image" the right edge 1040 stops at 720, leaving 120 columns, and the
  // bottom 1520 stops at 1280, leaving 80 rows. In the last case the divisor is 1, so k is 100 and
  // half a design pixel becomes 50.
  const Case cases[] = {
      {"same scale", {140, 300.5f, 440, 320.9f}, {720, 1280}, 720, {140, 300, 440, 321}},
      {"twice the pixels", {140, 300, 440, 320}, {1440, 2560}, 720, {280, 600, 880, 640}},
      {"cut to the image", {600, 1200, 440, 320}, {720, 1280}, 720, {600, 1200, 120, 80}},
      {"too small: the whole image", {10, 10, 2, 50}, {720, 1280}, 720, {0, 0, 720, 1280}},
      {"outside: the whole image", {900, 10, 100, 50}, {720, 1280}, 720, {0, 0, 720, 1280}},
      {"a zero width divides by one", {0, 0, 0.5f, 0.5f}, {100, 100}, 0, {0, 0, 50, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LoginCard::cut_rect(c.card, c.image, c.visible_width), c.rect);
  }
}

TEST(LoginCard, ASecondCardNeverReplacesTheFirst) {
  const fs::path pictures = qv::io::user_path("Pictures");
  ASSERT_TRUE(qv::io::make_folders(pictures));
  ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  qv::render::Image image(8, 8, qv::render::PixelFormat::Rgba8);

  // Each save must have written its file before the next one looks for a free name, so the order
  // of these three calls decides the numbers.
  auto first = LoginCard::save(image);
  auto second = LoginCard::save(image);
  auto third = LoginCard::save(image);
  ::unsetenv("XDG_PICTURES_DIR");
  // Asserted only after the variable is unset, so a failure here cannot leave it set for later
  // tests.
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(*first, pictures / "qavrin-card.png");
  EXPECT_EQ(*second, pictures / "qavrin-card-2.png");
  EXPECT_EQ(*third, pictures / "qavrin-card-3.png");
  EXPECT_TRUE(fs::exists(*first));
}

}  // namespace
}  // namespace qavrin
