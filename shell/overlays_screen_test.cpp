// The game overlays as a child sees them, drawn offscreen into the build folder: overlays.png (the coin chip
// with coins flying in, locked, over a game; the exit button at rest and held) and rotate-hint.png (the hint
// with its phone half-way through a turn). The checks hold what a glance at the pictures shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/audio/audio_server.h"
#include "engine/render/image.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/color_rect.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "shell/coin_chip.h"
#include "shell/exit_btn.h"
#include "shell/rotate_hint.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

struct Rgb {
  int r, g, b;
};

Rgb pixel(const qv::render::Image& image, Vec2 p) {
  const uint8_t* px = image.row(static_cast<int>(p.y)) + 4 * static_cast<int>(p.x);
  return {px[0], px[1], px[2]};
}

void expect_near(Rgb got, qv::render::Color want, const char* what, int tolerance = 6) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.r, std::lround(want.r * 255), tolerance);
  EXPECT_NEAR(got.g, std::lround(want.g * 255), tolerance);
  EXPECT_NEAR(got.b, std::lround(want.b * 255), tolerance);
}

class OverlaysScreenTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  qv::render::Image shoot(const char* file) {
    ui.layout();
    _oc.bind(qv::render::DESIGN_PORTRAIT, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    EXPECT_TRUE(image.has_value());
    if (!image) return {};
    const auto path = testing_canvas::output_path(file);
    EXPECT_TRUE(write_png(*image, path).has_value()) << path;
    return std::move(*image);
  }
  void run(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60)
      tree.step(1.0 / 60);
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(OverlaysScreenTest, CoinChipAndExitButtonOverAGame) {
  // The game: a plain teal field.
  constexpr qv::render::Color GAME{0.05f, 0.35f, 0.35f, 1};
  auto* game = add(std::make_unique<qv::ui::ColorRect>(GAME, "Game"));
  game->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);

  auto* chips = add(std::make_unique<qv::ui::CanvasLayer>(95));
  auto* chip = chips->add_child(std::make_unique<CoinChip>());
  auto* buttons = add(std::make_unique<qv::ui::CanvasLayer>(90));
  auto* exit = buttons->add_child(std::make_unique<ExitBtn>());
  auto* held = buttons->add_child(std::make_unique<ExitBtn>());
  held->set_offset(qv::ui::Side::Left, -150);
  held->set_offset(qv::ui::Side::Right, -94);
  ui.layout();

  chip->set_balance(1200, false);
  chip->set_balance(1234, true);
  run(3.0);
  chip->gained(6, {520, 760});
  run(0.3);
  ASSERT_EQ(chip->shown_number(), 1234);
  ASSERT_GT(chip->flying().size(), 3u);
  touch(held->global_rect().center(), true);
  ASSERT_TRUE(held->is_held());

  const qv::render::Image image = shoot("overlays.png");
  ASSERT_FALSE(image.pixels.empty());
  expect_near(pixel(image, {600, 1200}), GAME, "the game");
  // The chip's face, between its coin and its number, is the purple panel over the game.
  const Rgb face = pixel(image, {20 + 150, 16 + 14});
  EXPECT_GT(face.b, face.g + 30) << "purple";
  // The exit button: white ring and pink face; the held one sunk 3 and in pressed pink.
  const Vec2 c = exit->global_rect().center();
  expect_near(pixel(image, c + Vec2{20, 0}), palette::BUTTON_PINK, "the exit button's face");
  expect_near(pixel(image, c + Vec2{28, 0}), palette::WHITE, "its outline", 10);
  expect_near(pixel(image, held->global_rect().center() + Vec2{20, 3}), palette::PRESSED_PINK, "held");
}

TEST_F(OverlaysScreenTest, RotateHint) {
  auto* layer = add(std::make_unique<qv::ui::CanvasLayer>(90));
  auto* hint = layer->add_child(std::make_unique<RotateHint>());
  ui.layout();
  // A quarter of the swing: the phone leans 45 degrees to the left.
  const double quarter = (2 * std::numbers::pi / RotateHint::SWING_RATE) / 4;
  tree.step(quarter);
  ASSERT_NEAR(RotateHint::phone_angle(hint->clock_s()), -std::numbers::pi / 4, 1e-6);

  const qv::render::Image image = shoot("rotate-hint.png");
  ASSERT_FALSE(image.pixels.empty());
  expect_near(pixel(image, {5, 5}), palette::SCREEN_DIM, "the opaque dim background");
  const qv::ui::Control* phone = dynamic_cast<qv::ui::Control*>(hint->find_child("Phone"));
  ASSERT_NE(phone, nullptr);
  const Vec2 centre = phone->global_rect().center();
  expect_near(pixel(image, centre), palette::INK, "the phone's screen at the centre");
  // The phone's top leans left: its light pink body shows up-left of the centre, not up-right.
  expect_near(pixel(image, centre + Vec2{-62, -62}), palette::LIGHT_PINK, "the body, turned");
  expect_near(pixel(image, centre + Vec2{62, -62}), palette::SCREEN_DIM, "nothing up-right");
  // The gold arc over the top.
  expect_near(pixel(image, centre + Vec2{0, -150}), palette::TITLE_GOLD, "the arc");
}

}  // namespace
}  // namespace qavrin
