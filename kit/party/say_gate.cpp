/*
 * Keeps a token bucket per sender: allow() finds or creates the bucket, refills it for the time
 * since its last call, then spends one token or refuses.
 */
#include "kit/party/say_gate.h"

#include <algorithm>

namespace qavrin {

bool SayGate::allow(std::string_view sender, double now_s) {
  if (sender.size() > MAX_ID) return false;
  auto it = std::find_if(_senders.begin(), _senders.end(), [&](const Sender& s) { return s.id == sender; });
  if (it == _senders.end()) {
    if (_senders.size() >= MAX_SENDERS) {
      _senders.erase(std::min_element(_senders.begin(), _senders.end(),
                                      [](const Sender& a, const Sender& b) { return a.at_s < b.at_s; }));
    }
    _senders.push_back({std::string(sender), BURST, now_s});
    it = _senders.end() - 1;
  }
  Sender& s = *it;
  // A clock read from elsewhere may step back; time never refills backwards.
  const double elapsed = std::max(0.0, now_s - s.at_s);
  s.tokens = std::min(BURST, s.tokens + elapsed / REFILL_S);
  // Also runs before a refusal, so time already credited is not counted twice. After a step back
  // the later time stays.
  s.at_s = std::max(s.at_s, now_s);
  if (s.tokens < 1) return false;
  s.tokens -= 1;
  return true;
}

}  // namespace qavrin
