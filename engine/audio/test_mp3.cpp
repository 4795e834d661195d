/*
 * Encodes a generated sine with LAME in memory and estimates a tone's frequency from mixed
 * samples. The crossings from rising_zero_crossings() are the input of frequency_hz(). An encoding
 * error comes back as an empty string.
 */
#include "engine/audio/test_mp3.h"

#include <lame/lame.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace qv::audio {

std::string encode_sine_mp3(double frequency_hz, int rate_hz, int samples) {
  std::vector<short> pcm(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i)
    pcm[static_cast<size_t>(i)] = static_cast<short>(
        std::lround(16384.0 * std::sin(2 * std::numbers::pi * frequency_hz * i / rate_hz)));

  lame_global_flags* lame = lame_init();
  lame_set_in_samplerate(lame, rate_hz);
  lame_set_out_samplerate(lame, rate_hz);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_brate(lame, 128);
  lame_set_quality(lame, 2);
  std::string out;
  if (lame_init_params(lame) >= 0) {
    // LAME's worst case for one encode call is 1.25 * samples + 7200 bytes; the second 7200 is for
    // the flush. 44100 samples get 55125 + 14400 = 69525 bytes.
    std::vector<unsigned char> buffer(static_cast<size_t>(samples) * 5 / 4 + 7200 * 2);
    int size = lame_encode_buffer(lame, pcm.data(), pcm.data(), samples, buffer.data(),
                                  static_cast<int>(buffer.size()));
    if (size >= 0) {
      const int tail = lame_encode_flush(lame, buffer.data() + size, static_cast<int>(buffer.size()) - size);
      if (tail >= 0) {
        size += tail;
        // The first frame was left empty for the stream's info tag, which only now knows the whole stream.
        unsigned char tag[4096];
        const size_t tag_size = lame_get_lametag_frame(lame, tag, sizeof tag);
        if (tag_size > 0 && tag_size <= static_cast<size_t>(size)) std::memcpy(buffer.data(), tag, tag_size);
        out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size));
      }
    }
  }
  lame_close(lame);
  return out;
}

std::vector<double> rising_zero_crossings(const std::vector<float>& frames) {
  std::vector<double> at;
  for (size_t i = 2; i < frames.size(); i += 2) {
    const float a = frames[i - 2];
    const float b = frames[i];
    // A sample of exactly 0 ends a rise but never starts one, so it counts once. From -1 at frame
    // 4 to 3 at frame 5, the crossing is 4 + -1 / -4 = 4.25.
    if (a < 0 && b >= 0) at.push_back(static_cast<double>(i / 2 - 1) + a / (a - b));
  }
  return at;
}

double frequency_hz(const std::vector<double>& crossings, int rate_hz) {
  if (crossings.size() < 2) return 0;
  // Five crossings bound four periods: from frame 10 to 410 at 44100 Hz that is 4 * 44100 / 400 =
  // 441 Hz.
  return static_cast<double>(crossings.size() - 1) * rate_hz / (crossings.back() - crossings.front());
}

}  // namespace qv::audio
