// Test helpers: MP3 streams encoded in memory from generated tones, and what a test measures of mixed output.
#pragma once

#include <string>
#include <vector>

namespace qv::audio {

// A mono sine of `frequency_hz` at half of full scale, `samples` long at `rate_hz`, as the bytes of an MP3
// stream whose first frame tells the decoder the encoder's delay and padding (so it decodes to exactly
// `samples` samples).
std::string encode_sine_mp3(double frequency_hz, int rate_hz, int samples);

// The times, in frames, at which the left channel of interleaved stereo `frames` rises through 0 (linearly
// interpolated between samples).
std::vector<double> rising_zero_crossings(const std::vector<float>& frames);

// The frequency the crossings show at `rate_hz`: crossings counted over the span from the first to the last.
double frequency_hz(const std::vector<double>& crossings, int rate_hz);

}  // namespace qv::audio
