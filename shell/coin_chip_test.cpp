/*
 * Steps a real scene tree with a chip on a canvas layer and reads the results through the chip's
 * getters. Time passes only in run() or tree.step(), so countdowns, fades and flights can be
 * worked out exactly. Sounds are checked by the names that Sfx records.
 */
#include "shell/coin_chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/audio/audio_server.h"
#include "engine/ui/canvas_layer.h"
#include "kit/sfx.h"
#include "kit/test_screen.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

// Members are built in the order written, so the audio server exists before Sfx joins the tree.
// The raw pointers own nothing: each object's unique_ptr was handed over when it was added.
class CoinChipTest : public ScreenTest {
 protected:
  void SetUp() override {
    layer = add(std::make_unique<qv::ui::CanvasLayer>(95));
    chip = layer->add_child(std::make_unique<CoinChip>());
    ui.layout();
  }
  void run(double seconds, double dt = 1.0 / 60) {
    // The small margin absorbs rounding in the summed t, so 1.0 s at 1/60 is 60 steps and not 61.
    for (double t = 0; t < seconds - 1e-9; t += dt)
      tree.step(dt);
  }
  int coin_sounds() const {
    return static_cast<int>(std::count(sfx->events().begin(), sfx->events().end(), "coin"));
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  qv::ui::CanvasLayer* layer = nullptr;
  CoinChip* chip = nullptr;
};

TEST_F(CoinChipTest, SitsInTheTopLeftCornerOfItsLayer) {
  EXPECT_EQ(chip->name(), "CoinChip");
  EXPECT_EQ(chip->rect(), (qv::render::Rect{20, 16, 220, 80}));
}

TEST_F(CoinChipTest, AFirstBalanceStaysHiddenAndCoinsGainedShowIt) {
  chip->set_balance(42, false);
  run(1.0);
  EXPECT_EQ(chip->balance(), 42);
  EXPECT_LT(chip->opacity(), 0.05f);
  chip->gained(3, {600, 400});
  EXPECT_EQ(coin_sounds(), 1);
  run(0.5);
  EXPECT_GT(chip->opacity(), 0.2f);
  // After 0.5 s the first coin is at 0.8 and the third, 0.12 behind, at 0.68.
  EXPECT_EQ(chip->flying().size(), 3u);
  run(0.5);
  EXPECT_TRUE(chip->flying().empty()) << "each coin flies 0.625 s, the last starting 0.075 s late";
  // 4 s have passed since the coins: 3.5 s shown and 0.2 s of fading fit within that.
  run(3.0);
  EXPECT_LT(chip->opacity(), 0.05f) << "hidden again after 3.5 s";
}

TEST_F(CoinChipTest, LaunchesOneToEightCoins) {
  const std::pair<int, std::size_t> cases[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {8, 8}, {20, 8}};
  for (auto [amount, want] : cases) {
    chip->gained(amount, {300, 300});
    EXPECT_EQ(chip->flying().size(), want) << amount;
    EXPECT_FLOAT_EQ(chip->flying().back().progress, -0.06f * static_cast<float>(want - 1));
    // Eight coins need 0.8875 s to land, so each case starts with an empty list.
    run(1.0);
  }
}

TEST_F(CoinChipTest, CoinsStartFromTheLayerPointInTheChipsOwnCoordinates) {
  // Under a parent control moved well away, so the layer's and the chip's coordinates differ clearly.
  auto* holder = layer->add_child(std::make_unique<qv::ui::Control>("Holder"));
  holder->set_position({300, 500});
  auto* moved = holder->add_child(std::make_unique<CoinChip>());
  ui.layout();
  // The expected starts below are worked out from this position, so a wrong one ends the test
  // here.
  ASSERT_EQ(moved->global_position(), (Vec2{320, 516}));
  moved->gained(8, {600, 400});
  for (const CoinChip::Coin& coin : moved->flying()) {
    // The scatter reaches 30 per axis; the extra 0.001 is for float rounding.
    EXPECT_NEAR(coin.from.x, 600 - 320, 30.001f);
    EXPECT_NEAR(coin.from.y, 400 - 516, 30.001f);
  }
}

TEST_F(CoinChipTest, AFallingBalanceCountsDownQuietlyARisingOneShowsItself) {
  chip->set_balance(50, false);
  // Long enough for the number to climb from 0 to 50, so the next balance makes it fall.
  run(3.0);
  chip->set_balance(40, false);
  EXPECT_EQ(chip->time_left_s(), 0.0);
  run(1.0);
  EXPECT_EQ(chip->shown_number(), 40);
  EXPECT_LT(chip->opacity(), 0.05f);
  chip->set_balance(50, true);
  EXPECT_DOUBLE_EQ(chip->time_left_s(), 3.5);
  EXPECT_TRUE(chip->locked());
  run(1.0);
  EXPECT_FLOAT_EQ(chip->opacity(), 1.0f);
}

TEST_F(CoinChipTest, TheShownNumberNeverPassesTheBalance) {
  // Frames from a smooth one to a stall of seconds: the number lands on the balance, never beyond it.
  for (double dt : {1.0 / 60, 0.2, 0.34, 1.0, 5.0}) {
    // The order makes the number go up, up and then down; later rounds start from the 3 that the
    // round before left.
    for (int target : {7, 1000, 3}) {
      chip->set_balance(target, false);
      double last = chip->shown_number();
      const bool rising = target > last;
      // The frame limit ends the loop if the number stalls, and the check after it then fails.
      for (int frame = 0; frame < 400 && chip->shown_number() != target; ++frame) {
        tree.step(dt);
        const double now = chip->shown_number();
        EXPECT_TRUE(rising ? now <= target && now > last : now >= target && now < last)
            << "dt " << dt << " toward " << target << ": " << last << " -> " << now;
        last = now;
      }
      EXPECT_EQ(chip->shown_number(), target) << "dt " << dt;
    }
  }
}

TEST_F(CoinChipTest, ATapOnTheInvisibleCornerShowsItForThreeSeconds) {
  EXPECT_EQ(chip->opacity(), 0.0f);
  // This point is (10, 10) within the chip, 42.4 from the centre of a corner rounded by 40. It
  // lies outside the painted panel, so the tap is taken by the rectangle.
  EXPECT_TRUE(touch({30, 26}, true)) << "taken although invisible";
  touch({30, 26}, false);
  EXPECT_DOUBLE_EQ(chip->time_left_s(), 3.0);
  run(0.3);
  EXPECT_FLOAT_EQ(chip->opacity(), 1.0f);
}

TEST_F(CoinChipTest, APinnedChipNeverFades) {
  chip->set_pinned(true);
  // No time was ever added, so the pin alone holds the chip shown.
  run(10.0);
  EXPECT_FLOAT_EQ(chip->opacity(), 1.0f);
}

}  // namespace
}  // namespace qavrin
