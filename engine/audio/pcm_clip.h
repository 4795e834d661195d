// PcmClip: a mono sound of 16-bit signed samples at any sample rate, made in code or decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::audio {

struct PcmClip {
  int rate_hz = 22050;
  std::vector<int16_t> samples;

  double duration_s() const { return rate_hz > 0 ? static_cast<double>(samples.size()) / rate_hz : 0.0; }
};

// The clip as the bytes of a canonical WAV file (RIFF, PCM, mono, 16-bit), for listening to what the code
// made and measuring it with outside tools.
std::string encode_wav(const PcmClip& clip);

}  // namespace qv::audio
