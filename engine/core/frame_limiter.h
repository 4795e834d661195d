// FrameLimiter: when the next frame of a loop may start, so that the loop never runs faster than its limit.
//
// Frame starts are spaced at least one period apart on the limiter's schedule. A frame that ends late lets
// the next one start at once and the schedule restarts from it: a stall is never made up with a burst of
// frames.
//
// Where a vsync'd swap paces the loop already, the limiter trusts it and never holds a frame back (two clocks
// pacing one loop would beat against each other and drop frames). It keeps counting, though: a driver that
// accepts a swap interval and ignores it shows as frames faster than the display refreshes, and from then on
// the limiter paces the loop itself.
//
// The limiter never reads a clock or sleeps: the loop passes the time in and waits until the time it gets
// back, which lets tests drive it with a made-up clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace qv {

class FrameLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr double DEFAULT_FPS = 60;
  // Frames a second the option accepts; 0 (no limit) is for the frame loop's own tests only.
  static constexpr double MIN_FPS = 1;
  static constexpr double MAX_FPS = 1000;
  // Frames faster than this many times the display's refresh rate, over a second, mean the swap does not
  // wait.
  static constexpr double VSYNC_SLACK = 1.5;

  // At most `fps` frames a second; 0 or less: no limit.
  explicit FrameLimiter(double fps = DEFAULT_FPS);

  double fps() const { return _fps; }
  // The swap waits for a display refreshing `refresh_hz` times a second (0 when the display does not say:
  // taken as 60).
  void trust_vsync(double refresh_hz);
  // False once the frames showed that the swap does not wait, or when vsync was never trusted.
  bool is_trusting_vsync() const { return _vsync; }

  // Call once per frame, before it begins, with the time now; returns when the frame may start (`now` or
  // later).
  Clock::time_point start_frame(Clock::time_point now);
  // The frame just run showed nothing new and did not swap, so no swap waited: the next frame waits its
  // period (a refresh, where vsync is trusted) all the same, and the vsync count leaves it out.
  void mark_unshown() { _unshown = true; }
  // While the app starts, before it has anything to show, its frames only poll for the replies it waits on:
  // they start at most QUICK_FPS a second, whatever the limit or the display, so a reply is acted on within a
  // millisecond instead of at the next frame of 60. Off again once there is a screen to show.
  static constexpr double QUICK_FPS = 1000;
  void set_quick(bool on) { _quick = on; }
  bool is_quick() const { return _quick; }

 private:
  bool _holds_frames() const;
  void _watch_vsync(Clock::time_point start);

  double _fps;
  Clock::duration _period{0};
  bool _started = false;
  bool _unshown = false;
  bool _quick = false;
  Clock::time_point _next{};
  Clock::time_point _next_refresh{};

  bool _vsync = false;
  double _refresh_hz = 0;
  Clock::duration _refresh_period{0};
  Clock::time_point _watch_start{};
  int64_t _watch_frames = 0;
};

}  // namespace qv
