// LinearResampler: turns a stream of mono or stereo frames at one rate into stereo frames at another, by
// straight-line interpolation between neighbouring input frames. It keeps its place across calls, so a stream
// can be fed in chunks of any size.
#pragma once

#include <vector>

namespace qv::audio {

class LinearResampler {
 public:
  LinearResampler(int from_rate_hz, int to_rate_hz);

  int from_rate_hz() const { return _from_hz; }
  int to_rate_hz() const { return _to_hz; }

  // Forgets the stream so far; the next frame fed is the first.
  void reset();

  // Appends to `out` (interleaved stereo) what `frames` more input frames of `channels` (1 or 2) give. A mono
  // frame goes to both sides.
  void process(const float* in, int frames, int channels, std::vector<float>& out);

 private:
  int _from_hz;
  int _to_hz;
  double _step;
  double _t = 0;  // where the next output lies, in input frames after _prev
  float _prev[2] = {0, 0};
  bool _started = false;
};

}  // namespace qv::audio
