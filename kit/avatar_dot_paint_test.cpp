#include <gtest/gtest.h>

#include <cmath>

#include "kit/avatar_dot.h"
#include "kit/palette.h"
#include "kit/test_canvas.h"

namespace qavrin {
namespace {

using namespace testing_canvas;

class AvatarDotPaint : public testing::Test {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  // The dot painted on black at the top-left of a 64 x 64 target.
  Image paint(qv::ui::Control& dot) {
    dot.on_draw(_oc.begin({64, 64}));
    return _oc.finish();
  }

  static inline OffscreenCanvas _oc;
};

int channel(const Image& image, int x, int y, int c) {
  return image.row(y)[4 * x + c];
}

TEST_F(AvatarDotPaint, LetsTouchesThroughAtItsSize) {
  auto dot = AvatarDot::make("k7q2m9x0ab");
  EXPECT_EQ(dot->custom_minimum_size(), (Vec2{64, 64}));
  EXPECT_EQ(dot->mouse_filter(), qv::ui::MouseFilter::Ignore);
  EXPECT_EQ(AvatarDot::make("a", 40)->custom_minimum_size(), (Vec2{40, 40}));
}

TEST_F(AvatarDotPaint, FadedDrawsEverythingAtTheDotsAlphaWhateverTheRingsAlpha) {
  const char* id = "k7q2m9x0ab";
  auto translucent_ring = AvatarDot::make(id, 64, Color{1, 1, 1, 0.2f}, AvatarDot::Faded::Yes);
  auto opaque_ring = AvatarDot::make(id, 64, colors::WHITE, AvatarDot::Faded::Yes);
  const Image a = paint(*translucent_ring);
  const Image b = paint(*opaque_ring);
  EXPECT_EQ(a.pixels, b.pixels) << "the ring colour's own alpha is not used";

  const Color disc = AvatarDot::dot_color(id);
  const float alpha = AvatarDot::FADED_ALPHA;
  // Disc alone, right of the person's shoulders.
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(channel(a, 54, 32, c), 255 * alpha * (&disc.r)[c], 3) << c;
  // The person's head, over the disc.
  const Color ink = palette::INK;
  for (int c = 0; c < 3; ++c) {
    const float want = alpha * (&ink.r)[c] + (1 - alpha) * alpha * (&disc.r)[c];
    EXPECT_NEAR(channel(a, 32, 25, c), 255 * want, 3) << c;
  }

  // Not faded, the ring is white whatever alpha it came with; faded, it is dimmed like the rest.
  auto bright = AvatarDot::make(id, 64, Color{1, 1, 1, 0.2f});
  const Image d = paint(*bright);
  EXPECT_GT(channel(d, 32, 0, 0), 235);
  EXPECT_NEAR(channel(a, 32, 0, 0), 255 * (alpha + (1 - alpha) * alpha * disc.r), 12);
}

}  // namespace
}  // namespace qavrin
