// CoinChip: the child's coin balance (lumi) in a small gold-rimmed chip at the top-left corner of its layer,
// with a padlock while the wallet is locked. It stays invisible and shows itself for a few seconds only when
// the balance grows, when coins are gained (they fly into it) or when the child taps its corner; the shown
// number counts toward the balance.
//
// The Shell makes one at start-up on canvas layer 95 and feeds it the family hub's wallet messages.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/render/geometry.h"
#include "engine/ui/control.h"
#include "engine/ui/text_block.h"

namespace qavrin {

class CoinChip : public qv::ui::Control {
 public:
  static constexpr qv::render::Vec2 SIZE{220, 80};
  static constexpr qv::render::Vec2 MARGIN{20, 16};  // from the layer's left and top edges
  static constexpr double GROW_REVEAL_S = 3.5;       // after a balance that grew, and after coins
  static constexpr double TAP_REVEAL_S = 3.0;
  static constexpr float FADE_PER_S = 5;         // of opacity: a whole fade takes 0.2 s
  static constexpr double COUNT_MIN_PER_S = 20;  // the shown number moves at least this fast
  static constexpr double COUNT_GAP_PER_S = 3;   // and closes this share of the gap each second
  static constexpr int MAX_COINS = 8;
  static constexpr float COIN_SCATTER = 30;     // each coin starts this far off `from`, at most, per axis
  static constexpr float COIN_STAGGER = 0.06f;  // of progress between one coin and the next
  static constexpr float COIN_SPEED = 1.6f;     // progress per second: a coin flies 0.625 s
  static constexpr qv::render::Vec2 COIN_CENTER{40, 40};

  struct Coin {
    qv::render::Vec2 from;  // in the chip's own coordinates
    float progress = 0;     // below 0 it waits; at 1 it has landed
  };

  CoinChip();

  // -1 until a balance has arrived (shown as "?").
  int balance() const { return _balance; }
  bool locked() const { return _locked; }
  // Shows the chip for GROW_REVEAL_S when a known balance grows; a first, smaller or equal one does not.
  void set_balance(int b, bool is_locked);
  // The time left to stay shown becomes at least `seconds`.
  void reveal(double seconds = TAP_REVEAL_S);
  // `from` is a point of the chip's layer. Plays "coin" and launches `amount` coins, clamped to 1..MAX_COINS.
  void gained(int amount, qv::render::Vec2 from);

  // Kept shown (the picture mode of the chip).
  bool pinned() const { return _pinned; }
  void set_pinned(bool pinned) { _pinned = pinned; }

  double time_left_s() const { return _time_left_s; }
  double shown_number() const { return _shown; }
  const std::vector<Coin>& flying() const { return _flying; }

 protected:
  void process(double dt_s) override;
  void draw(qv::render::Canvas& canvas) override;
  void gui_input(qv::InputEvent& event) override;

 private:
  int _balance = -1;
  bool _locked = false;
  bool _pinned = false;
  double _time_left_s = 0;
  double _shown = 0;
  std::vector<Coin> _flying;
  std::minstd_rand _random{std::random_device{}()};

  // The text of the shown number, remade only when the number it shows changes.
  long _text_of = -2;
  std::string _text;
  qv::ui::TextBlock _block;
};

}  // namespace qavrin
