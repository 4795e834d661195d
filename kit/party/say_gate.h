// SayGate: the receiving side's limit on quick phrases, per sender. A child tapping phrases fast would
// otherwise fill every other screen with bubbles and every speaker with voices: each sender may say BURST
// phrases at once and then one every REFILL_S seconds; the rest are dropped. It remembers at most
// MAX_SENDERS senders (a room has eight seats), forgetting the one heard from longest ago.
//
//   if (_say_gate.allow(player_id, tree()->time())) SayBubble::show_on(actor, text);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qavrin {

class SayGate {
 public:
  static constexpr double BURST = 2;
  static constexpr double REFILL_S = 1.5;
  static constexpr std::size_t MAX_SENDERS = 16;
  static constexpr std::size_t MAX_ID = 64;  // longer sender ids are refused

  // Whether a phrase from `sender` at `now_s` (a clock that never goes back) is to be shown.
  bool allow(std::string_view sender, double now_s);
  std::size_t senders() const { return _senders.size(); }

 private:
  struct Sender {
    std::string id;
    double tokens = 0;
    double at_s = 0;
  };
  std::vector<Sender> _senders;
};

}  // namespace qavrin
