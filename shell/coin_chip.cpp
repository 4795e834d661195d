/*
 * Balance messages, gained coins and taps do not show the chip directly: they raise a countdown,
 * and coins also enter a list. Each process() step turns that state into an opacity, a counting
 * number and coin positions, and draw() paints what it finds. The coins are decoration, so the
 * number moves only toward what set_balance() stored.
 */
#include "shell/coin_chip.h"

#include <algorithm>
#include <cmath>

#include "engine/render/canvas.h"
#include "kit/icons.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

constexpr qv::render::Color FACE{0.2f, 0.08f, 0.35f, 0.85f};
// Half of the chip's height of 80, so its short ends are half circles.
constexpr float CORNER_RADIUS = 40;
constexpr float COIN_RADIUS = 27.2f;
constexpr float TEXT_X = 76;
constexpr float TEXT_BASELINE = 52.8f;
constexpr float TEXT_WIDTH = 116;
constexpr Vec2 LOCK_CENTER{192, 40};
constexpr float LOCK_RADIUS = 14;
constexpr float FLYING_RADIUS_START = 24;
constexpr float FLYING_RADIUS_END = 16;

}  // namespace

CoinChip::CoinChip() : qv::ui::Control("CoinChip") {
  set_theme(Ui::theme());
  set_anchors_preset(qv::ui::Preset::TopLeft);
  set_offset(qv::ui::Side::Left, MARGIN.x);
  set_offset(qv::ui::Side::Top, MARGIN.y);
  set_offset(qv::ui::Side::Right, MARGIN.x + SIZE.x);
  set_offset(qv::ui::Side::Bottom, MARGIN.y + SIZE.y);
  set_custom_minimum_size(SIZE);
  // Invisible, yet a tap on its corner still finds it.
  set_opacity(0);
}

void CoinChip::set_balance(int b, bool is_locked) {
  // Compared before the new value overwrites the old one. Going from 40 to 50 reveals; going from
  // -1 (unknown) to 42 does not.
  if (_balance >= 0 && b > _balance) reveal(GROW_REVEAL_S);
  _balance = b;
  _locked = is_locked;
}

void CoinChip::reveal(double seconds) {
  // The longer time wins and times never add up: a tap's 3 s leaves a fresh 3.5 s untouched.
  _time_left_s = std::max(_time_left_s, seconds);
}

void CoinChip::gained(int amount, Vec2 from) {
  reveal(GROW_REVEAL_S);
  Sfx::say("coin");
  // `from` is a point of the layer; the coins fly in the chip's own coordinates.
  const Vec2 start = from - global_position();
  std::uniform_real_distribution<float> scatter(-COIN_SCATTER, COIN_SCATTER);
  const int n = std::clamp(amount, 1, MAX_COINS);
  for (int i = 0; i < n; ++i) {
    const Vec2 offset{scatter(_random), scatter(_random)};
    // Negative progress serves as the delay. Coin 7 starts at -0.42, waits 0.42 / 1.6 = 0.2625 s
    // and lands after 0.8875 s.
    _flying.push_back({start + offset, -COIN_STAGGER * static_cast<float>(i)});
  }
}

void CoinChip::process(double dt_s) {
  // Read before the countdown drops, so the frame that uses up the last of the time still counts
  // as shown.
  const bool wanted = _pinned || _time_left_s > 0 || !_flying.empty();
  _time_left_s = std::max(0.0, _time_left_s - dt_s);

  const float fade = FADE_PER_S * static_cast<float>(dt_s);
  const float alpha = opacity();
  // Moves on from the present opacity, so a reveal halfway through a fade-out turns it round
  // without a jump.
  set_opacity(wanted ? std::min(1.0f, alpha + fade) : std::max(0.0f, alpha - fade));

  // NOTE: on a long frame the step can pass the balance (3 x dt above 1 once dt > 1/3 s); it lands on it.
  const double target = _balance < 0 ? 0.0 : static_cast<double>(_balance);
  const double gap = target - _shown;
  // The share of the gap rules above a gap of 20 / 3, the fixed speed below it. At 1/60 s a gap of
  // 1000 moves by 50, a gap of 3 by 0.33. Without the fixed speed the number would only creep
  // closer and not arrive.
  const double step = std::max(COUNT_MIN_PER_S * dt_s, COUNT_GAP_PER_S * dt_s * std::abs(gap));
  _shown = step >= std::abs(gap) ? target : _shown + std::copysign(step, gap);

  for (Coin& coin : _flying)
    coin.progress += COIN_SPEED * static_cast<float>(dt_s);
  std::erase_if(_flying, [](const Coin& coin) { return coin.progress >= 1; });
}

void CoinChip::draw(qv::render::Canvas& canvas) {
  qv::ui::StyleBox panel = Ui::box(FACE, palette::TITLE_GOLD);
  panel.corner_radius = qv::render::CornerRadii::all(CORNER_RADIUS);
  panel.draw(canvas, {0, 0, SIZE.x, SIZE.y});
  Icons::coin(canvas, COIN_CENTER, COIN_RADIUS);

  const long shown = _balance < 0 ? -1 : std::lround(_shown);
  // -1 stands for the unknown balance and _text_of begins at -2, so the first draw makes a text in
  // either case.
  if (shown != _text_of) {
    _text_of = shown;
    _text = shown < 0 ? "?" : std::to_string(shown);
  }
  qv::text::LayoutOptions options;
  options.direction = qv::text::Direction::Ltr;
  options.align = qv::text::Align::Left;
  options.width = TEXT_WIDTH;
  _block.update(shaper(), theme(), text_size::coin_chip::COUNT, 0, _text, options);
  const auto& lines = _block.layout().lines;
  const float baseline = lines.empty() ? 0 : lines.front().baseline;
  // Moved up by the first line's own baseline, so the digits stand on TEXT_BASELINE whatever the
  // font's height above it.
  _block.draw_fill(canvas, {TEXT_X, TEXT_BASELINE - baseline}, palette::WHITE);

  if (_locked) Icons::lock(canvas, LOCK_CENTER, LOCK_RADIUS, palette::TITLE_GOLD);

  for (const Coin& coin : _flying) {
    if (coin.progress < 0) continue;
    const float t = std::min(coin.progress, 1.0f);
    // Slow at first, then fast: the coin is drawn into the chip.
    const Vec2 at = coin.from + (COIN_CENTER - coin.from) * (t * t);
    // Size shrinks evenly while the way is squared: at t = 0.5 the radius is 20, with a quarter of
    // the way done.
    Icons::coin(canvas, at, FLYING_RADIUS_START + (FLYING_RADIUS_END - FLYING_RADIUS_START) * t);
  }
}

void CoinChip::gui_input(qv::InputEvent& event) {
  const bool touch_down = event.type == qv::InputEvent::Type::Touch && event.pressed;
  const bool mouse_down = event.type == qv::InputEvent::Type::MouseButton && event.pressed;
  // Releases and movements pass on unhandled; only a press is taken.
  if (!touch_down && !mouse_down) return;
  reveal(TAP_REVEAL_S);
  event.handled = true;
}

}  // namespace qavrin
