#include "engine/audio/linear_resampler.h"

namespace qv::audio {

LinearResampler::LinearResampler(int from_rate_hz, int to_rate_hz)
    : _from_hz(from_rate_hz > 0 ? from_rate_hz : 1),
      _to_hz(to_rate_hz > 0 ? to_rate_hz : 1),
      _step(static_cast<double>(_from_hz) / _to_hz) {}

void LinearResampler::reset() {
  _t = 0;
  _prev[0] = _prev[1] = 0;
  _started = false;
}

void LinearResampler::process(const float* in, int frames, int channels, std::vector<float>& out) {
  for (int i = 0; i < frames; ++i) {
    const float left = in[i * channels];
    const float right = channels >= 2 ? in[i * channels + 1] : left;
    if (!_started) {
      // Outputs between two input frames need both; the first frame is output once the second arrives.
      _started = true;
      _prev[0] = left;
      _prev[1] = right;
      continue;
    }
    // Every output that lies between the previous input frame and this one.
    while (_t < 1.0) {
      const auto t = static_cast<float>(_t);
      out.push_back(_prev[0] + (left - _prev[0]) * t);
      out.push_back(_prev[1] + (right - _prev[1]) * t);
      _t += _step;
    }
    _t -= 1.0;
    _prev[0] = left;
    _prev[1] = right;
  }
}

}  // namespace qv::audio
