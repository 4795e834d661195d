// The world controls as a child sees them over the island, drawn offscreen into the build folder:
// controls-portrait.png (in play: the stick floated to where the thumb landed and pushed up-right, the jump
// button held, the dive button shown), controls-landscape.png (at rest) and controls-off.png (disabled:
// nothing). The checks hold what a glance at the pictures shows.
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <memory>

#include "engine/render/image.h"
#include "engine/ui/color_rect.h"
#include "kit/controls.h"
#include "kit/palette.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Color;

// Opaque, so a translucent control over it gives a predictable colour; in bytes about (209, 184,
// 133).
constexpr Color SAND{0.82f, 0.72f, 0.52f, 1};

// Plain ints, so that sums and differences of channels neither wrap nor clip.
struct Rgb {
  int r, g, b;
};

// Reads the nearest pixel at 4 bytes each and drops alpha. The point must lie inside the image, as
// nothing here checks it.
Rgb pixel(const qv::render::Image& image, glm::vec2 p) {
  const uint8_t* px = image.row(static_cast<int>(std::lround(p.y))) + 4 * static_cast<int>(std::lround(p.x));
  return {px[0], px[1], px[2]};
}

// The tolerance is in steps of 0 to 255 per channel and leaves room for rounding and blending.
void expect_near(Rgb got, Color want, const char* what, int tolerance = 8) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.r, std::lround(want.r * 255), tolerance);
  EXPECT_NEAR(got.g, std::lround(want.g * 255), tolerance);
  EXPECT_NEAR(got.b, std::lround(want.b * 255), tolerance);
}

class ControlsScreenTest : public ScreenTest {
 protected:
  // One offscreen canvas serves the whole suite; SetUp() stops a test early if it did not open.
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    auto* ground = add(std::make_unique<qv::ui::ColorRect>(SAND, "Ground"));
    ground->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    ground->set_mouse_filter(qv::ui::MouseFilter::Ignore);  // the 3D world takes no pointer
    // Added after the ground so that it is drawn over it.
    controls = add(std::make_unique<Controls>());
  }

  void use(qv::render::Vec2i design) {
    _design = design;
    ui.set_design_size(design);
    // Laid out at once, because the tests read controls->layout() and send touches before shoot()
    // runs.
    ui.layout();
  }
  qv::render::Image shoot(const char* file) {
    ui.layout();
    _oc.bind(_design, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    // A fatal assertion cannot be used in a function that returns a value, so a failed read
    // returns an empty image and the callers assert on its pixels.
    EXPECT_TRUE(image.has_value());
    if (!image) return {};
    const auto path = testing_canvas::output_path(file);
    EXPECT_TRUE(write_png(*image, path).has_value()) << path;
    return std::move(*image);
  }
  void send(qv::InputEvent e) {
    if (!ui.handle_input(e)) tree.push_input(e);
  }
  void touch(int index, glm::vec2 p, qv::InputEvent::Type type, bool pressed = true,
             glm::vec2 motion = {0, 0}) {
    qv::InputEvent e;
    e.type = type;
    e.index = index;
    e.pressed = pressed;
    e.x = p.x;
    e.y = p.y;
    e.dx = motion.x;
    e.dy = motion.y;
    send(e);
  }

  Controls* controls = nullptr;
  qv::render::Vec2i _design = qv::render::DESIGN_PORTRAIT;
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(ControlsScreenTest, InPlayOnAPortraitScreen) {
  using Type = qv::InputEvent::Type;
  use(qv::render::DESIGN_PORTRAIT);
  controls->set_show_dive(true);
  const Controls::Layout l = controls->layout();
  const glm::vec2 landed{230, 800};  // far from home: the stick floats here
  touch(0, landed, Type::Touch);
  // At k 0.8 the radius is 80 px, so this pushes the stick to (0.5, 0.5) and the thumb 24.8 px
  // right and up from the landing point.
  touch(0, landed + glm::vec2(40, -40), Type::TouchDrag, true, {40, -40});
  touch(1, l.jump, Type::Touch);
  ASSERT_TRUE(controls->is_stick_floating());
  ASSERT_TRUE(controls->is_jump_held());

  const qv::render::Image image = shoot("controls-portrait.png");
  ASSERT_FALSE(image.pixels.empty());
  const float k = l.k;
  expect_near(pixel(image, {360, 300}), SAND, "the island, untouched");
  expect_near(pixel(image, l.joy_home), SAND, "no stick at home while it floats");
  // The thumb pushed 0.62 of the way toward the finger, in pale pink over the faint base.
  const glm::vec2 thumb =
      landed + 0.62f * Controls::JOY_R * k * glm::vec2(controls->stick().x, -controls->stick().y);
  expect_near(pixel(image, thumb), palette::LIGHT_PINK, "the thumb");
  // Left of the centre, clear of the rim and of the thumb that was pushed the other way. White at
  // 16 % over the sand adds about 38 to the sum of the channels, well above the 20 asked for.
  const Rgb base = pixel(image, landed + glm::vec2(-0.8f * Controls::JOY_R * k, 0));
  EXPECT_GT(base.r + base.g + base.b, (SAND.r + SAND.g + SAND.b) * 255 + 20) << "the base lightens the sand";
  // The held jump button sits 4 k down on its shadow, pressed pink.
  expect_near(pixel(image, l.jump + glm::vec2(0.65f * Controls::JUMP_R * k, 4 * k)), palette::PRESSED_PINK,
              "the held jump button");
  // Beside the arrow and inside the rim. The face has blue 255 against red 159, a gap of 96.
  const Rgb dive = pixel(image, l.dive + glm::vec2(0.7f * Controls::DIVE_R * k, 0));
  EXPECT_GT(dive.b, dive.r + 60) << "the dive button is light blue";
}

TEST_F(ControlsScreenTest, AtRestOnALandscapeScreen) {
  use(qv::render::DESIGN_LANDSCAPE);
  const Controls::Layout l = controls->layout();
  // With k at 1 the sample offsets below need no scaling.
  ASSERT_FLOAT_EQ(l.k, 1.0f);
  const qv::render::Image image = shoot("controls-landscape.png");
  ASSERT_FALSE(image.pixels.empty());
  expect_near(pixel(image, l.joy_home), palette::LIGHT_PINK, "the thumb at the stick's centre");
  // The rim is white at 75 %, so sand shows through: blue comes to about 224 instead of 255, hence
  // the wide tolerance.
  expect_near(pixel(image, l.joy_home + glm::vec2(Controls::JOY_R, 0)), palette::WHITE, "the stick's rim",
              50);
  expect_near(pixel(image, l.jump + glm::vec2(0.65f * Controls::JUMP_R, 0)), palette::BUTTON_PINK,
              "the jump button");
  // The arrow is centred 20 k above the middle of the face.
  expect_near(pixel(image, l.jump + glm::vec2(0, -20)), palette::WHITE, "its arrow");
  // The dive button is hidden until set_show_dive(true), which this test does not call.
  expect_near(pixel(image, l.dive + glm::vec2(0.7f * Controls::DIVE_R, 0)), SAND, "no dive button on land");
}

TEST_F(ControlsScreenTest, DisabledDrawsNothing) {
  use(qv::render::DESIGN_PORTRAIT);
  // Shown on purpose, so that its absence from the picture is due to the layer being disabled.
  controls->set_show_dive(true);
  controls->set_enabled(false);
  // layout() does not depend on being enabled, so it still tells where the controls would be.
  const Controls::Layout l = controls->layout();
  const qv::render::Image image = shoot("controls-off.png");
  ASSERT_FALSE(image.pixels.empty());
  for (glm::vec2 p : {l.joy_home, l.jump, l.dive})
    expect_near(pixel(image, p), SAND, "nothing drawn");
}

}  // namespace
}  // namespace qavrin
