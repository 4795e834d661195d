/*
 * Builds sounds by adding bursts and bubbles into a float buffer, which can then be levelled,
 * looped and encoded. The add functions mix onto what is already there and drop samples outside
 * the buffer. Levels may pass 1 while mixing: finish scales by the peak afterwards, and encode
 * clips what is still out of range.
 */
#include "tools/studio/sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/mp3_encoder.h"

namespace qavrin::studio {

Sound::Sound(double seconds)
    : samples(static_cast<std::size_t>(std::lround(seconds * SOUND_RATE_HZ)), 0.0f) {}

Svf::Svf(double cutoff_hz, double q) {
  set(cutoff_hz, q);
}

void Svf::set(double cutoff_hz, double q) {
  // The Chamberlin form is stable below about a sixth of the rate.
  const double fc = std::clamp(cutoff_hz, 10.0, SOUND_RATE_HZ / 6.0);
  // At the upper clamp, a sixth of the rate, this is 2 * sin(pi / 6) = 1.
  _f = 2 * std::sin(std::numbers::pi * fc / SOUND_RATE_HZ);
  _damp = 1 / std::max(0.3, q);
}

void Svf::step(double in) {
  // The order matters: low takes the band of the previous sample, high the new low, and band the
  // new high.
  low += _f * band;
  high = in - low - _damp * band;
  band += _f * high;
}

double envelope(double t, double attack, double decay) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

void add_noise_burst(Sound& s, Rng& rng, double at, double attack, double decay, double f0, double f1,
                     double q, double gain) {
  const int start = static_cast<int>(std::lround(at * SOUND_RATE_HZ));
  const double length = attack + decay * 7;  // the envelope is below 0.1 % past this
  const int count = static_cast<int>(length * SOUND_RATE_HZ);
  Svf filter(f0, q);
  for (int i = 0; i < count && start + i < s.size(); ++i) {
    const double t = static_cast<double>(i) / SOUND_RATE_HZ;
    // Retuned every 32 samples (about 0.7 ms), which spares a sine and a power on the others. The
    // glide is geometric: from 400 to 1600 Hz it passes 800 at half the length.
    if (i % 32 == 0) filter.set(f0 * std::pow(f1 / f0, std::min(1.0, t / length)), q);
    filter.step(rng.uniform(-1, 1));
    if (start + i >= 0)
      s.samples[start + i] += static_cast<float>(filter.band * gain * envelope(t, attack, decay));
  }
}

void add_bubble(Sound& s, double at, double f0, double rise, double decay, double gain) {
  const int start = static_cast<int>(std::lround(at * SOUND_RATE_HZ));
  const int count = static_cast<int>(decay * 6 * SOUND_RATE_HZ);
  double phase = 0;
  for (int i = 0; i < count && start + i < s.size(); ++i) {
    const double t = static_cast<double>(i) / SOUND_RATE_HZ;
    const double f = f0 * (1 + (rise - 1) * (1 - std::exp(-t / decay)));
    // Summing the phase step by step keeps the sine continuous while its frequency changes.
    phase += 2 * std::numbers::pi * f / SOUND_RATE_HZ;
    if (start + i >= 0)
      s.samples[start + i] += static_cast<float>(std::sin(phase) * gain * envelope(t, 0.002, decay));
  }
}

void finish(Sound& s, double peak, double fade_s) {
  float top = 0;
  for (float v : s.samples)
    top = std::max(top, std::abs(v));
  const float k = top > 0 ? static_cast<float>(peak / top) : 0.0f;
  const int fade = std::min(s.size(), static_cast<int>(fade_s * SOUND_RATE_HZ));
  for (int i = 0; i < s.size(); ++i) {
    float g = k;
    const int left = s.size() - i;
    // The last sample has left = 1, so the fade ends at exactly 0.
    if (left <= fade) g *= static_cast<float>(left - 1) / std::max(1, fade);
    s.samples[i] *= g;
  }
}

void make_loop(Sound& s, double blend_s) {
  const int blend = std::min(s.size() / 2, static_cast<int>(blend_s * SOUND_RATE_HZ));
  const int keep = s.size() - blend;
  for (int i = 0; i < blend; ++i) {
    // At i = 0 the weight is 0 and the result is samples[keep], the sample that followed the last
    // one kept, so the wrap is continuous. One second with a 0.25 s blend keeps 33075 of 44100
    // samples.
    const float w = static_cast<float>(i) / blend;
    s.samples[i] = s.samples[i] * w + s.samples[keep + i] * (1 - w);
  }
  s.samples.resize(keep);
}

qv::Result<std::string> encode(const Sound& s) {
  std::vector<std::int16_t> pcm(s.samples.size());
  for (std::size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(s.samples[i], -1.0f, 1.0f) * 32767.0f));
  return qv::audio::encode_mp3(pcm, SOUND_RATE_HZ, SOUND_KBPS);
}

}  // namespace qavrin::studio
