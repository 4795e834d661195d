#include "engine/core/frame_limiter.h"

#include <utility>

namespace qv {

namespace {

constexpr double ASSUMED_REFRESH_HZ = 60;

}  // namespace

FrameLimiter::FrameLimiter(double fps) : _fps(fps > 0 ? fps : 0) {
  // Rounded up, so that rounding never lets the loop run faster than the limit.
  if (_fps > 0) _period = std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(1.0 / _fps));
}

void FrameLimiter::trust_vsync(double refresh_hz) {
  _vsync = true;
  _refresh_hz = refresh_hz > 0 ? refresh_hz : ASSUMED_REFRESH_HZ;
  _refresh_period = std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(1.0 / _refresh_hz));
  _watch_frames = 0;
}

bool FrameLimiter::_holds_frames() const {
  return _period != Clock::duration::zero() && !_vsync;
}

FrameLimiter::Clock::time_point FrameLimiter::start_frame(Clock::time_point now) {
  Clock::time_point start = now;
  const bool unshown = std::exchange(_unshown, false);
  if (_quick) {
    static const Clock::duration QUICK_PERIOD =
        std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(1.0 / QUICK_FPS));
    const Clock::time_point quick_start = _started && _next > now ? _next : now;
    _started = true;
    _next = quick_start + QUICK_PERIOD;
    _next_refresh = quick_start + _refresh_period;
    _watch_frames = 0;
    return quick_start;
  }
  if (_vsync && unshown) {
    // Paced to the display's refresh in the swap's stead; the count of swapped frames starts again after it.
    if (_started && _next_refresh > now) start = _next_refresh;
    _watch_frames = 0;
  } else {
    if (_started && _holds_frames() && _next > now) start = _next;
    if (_vsync) _watch_vsync(start);
  }
  _started = true;
  _next = start + _period;
  _next_refresh = start + _refresh_period;
  return start;
}

void FrameLimiter::_watch_vsync(Clock::time_point start) {
  if (_watch_frames == 0) _watch_start = start;
  ++_watch_frames;
  const double elapsed_s = std::chrono::duration<double>(start - _watch_start).count();
  if (elapsed_s < 1.0) return;
  const double rate = static_cast<double>(_watch_frames - 1) / elapsed_s;
  if (rate > VSYNC_SLACK * _refresh_hz) _vsync = false;
  // The next second is counted from this frame.
  _watch_start = start;
  _watch_frames = 1;
}

}  // namespace qv
