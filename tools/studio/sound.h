// Sound synthesis for the studio: noise through simple filters under envelopes, mixed into a mono buffer and
// encoded as MP3. Deterministic: the same seed gives the same samples and the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "tools/studio/studio.h"

namespace qavrin::studio {

inline constexpr int SOUND_RATE_HZ = 44100;
inline constexpr int SOUND_KBPS = 96;

struct Sound {
  std::vector<float> samples;  // mono at SOUND_RATE_HZ, about -1..1

  explicit Sound(double seconds);
  int size() const { return static_cast<int>(samples.size()); }
  double seconds() const { return static_cast<double>(samples.size()) / SOUND_RATE_HZ; }
};

// A two-pole state-variable filter; cutoff in Hz, q about 0.5 (soft) to 10 (ringing).
class Svf {
 public:
  Svf(double cutoff_hz, double q);
  void set(double cutoff_hz, double q);
  // One sample in; the low-, band- and high-pass outputs stay readable until the next call.
  void step(double in);
  double low = 0, band = 0, high = 0;

 private:
  double _f = 0, _damp = 1;
};

// An envelope: rises linearly over `attack` seconds, then falls as exp(-t / decay).
double envelope(double t, double attack, double decay);

// Adds a burst of filtered noise to the sound from `at` seconds: white noise through a band-pass whose
// centre glides from f0 to f1 over the burst, shaped by envelope(attack, decay), at `gain`.
void add_noise_burst(Sound& s, Rng& rng, double at, double attack, double decay, double f0, double f1,
                     double q, double gain);
// A bubble: a sine whose pitch rises from f0 by `rise` (a factor) as it fades, as air in water does.
void add_bubble(Sound& s, double at, double f0, double rise, double decay, double gain);

// Scales the sound so that its peak is `peak` and fades the last `fade_s` seconds to silence.
void finish(Sound& s, double peak, double fade_s);
// Makes the sound loop without a click: its last `blend_s` seconds are cross-faded into its start.
void make_loop(Sound& s, double blend_s);

qv::Result<std::string> encode(const Sound& s);

}  // namespace qavrin::studio
