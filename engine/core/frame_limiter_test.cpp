#include "engine/core/frame_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = FrameLimiter::Clock;
using Duration = Clock::duration;

// How long frame `i` takes once it has started at `t` (since the clock's epoch), swap included.
using Work = std::function<Duration(int i, Duration t)>;

Work busy(Duration d) {
  return [d](int, Duration) { return d; };
}
// A swap that returns at the next refresh of a display refreshing `hz` times a second.
Work vblank(double hz, Duration work = 1ms) {
  return [hz, work](int, Duration t) {
    const auto period = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / hz));
    const auto done = t + work;
    return (done / period + 1) * period - t;
  };
}

struct Loop {
  std::vector<Duration> starts;  // since the epoch
  int held_back = 0;             // frames the limiter asked to wait for
  bool trusting_vsync = false;
};

// Drives the limiter with a made-up clock for `length`: the loop sleeps exactly as long as it is told.
Loop drive(FrameLimiter& limiter, const Work& work, Duration length = 10s) {
  Loop run;
  Clock::time_point now{};
  for (int i = 0; now.time_since_epoch() < length; ++i) {
    const Clock::time_point start = limiter.start_frame(now);
    EXPECT_GE(start, now) << "a frame never starts in the past";
    if (start > now) ++run.held_back;
    run.starts.push_back(start.time_since_epoch());
    now = start + work(i, start.time_since_epoch());
  }
  run.trusting_vsync = limiter.is_trusting_vsync();
  return run;
}

// The most frame starts in any one second from `from` on.
int most_in_a_second(const Loop& run, Duration from = 0s) {
  int most = 0;
  for (size_t i = 0; i < run.starts.size(); ++i) {
    if (run.starts[i] < from) continue;
    const auto end = std::lower_bound(run.starts.begin() + i, run.starts.end(), run.starts[i] + 1s);
    most = std::max(most, static_cast<int>(end - (run.starts.begin() + i)));
  }
  return most;
}

TEST(FrameLimiter, NeverStartsMoreFramesThanTheLimitAllows) {
  struct Case {
    const char* what;
    double fps;
    Work work;
    double expected_rate;  // frames a second over the run
  };
  const Case cases[] = {
      {"idle frames", 60, busy(0ns), 60},
      {"light frames", 60, busy(3ms), 60},
      {"a thirty limit", 30, busy(2ms), 30},
      {"a fast display's limit", 144, busy(1ms), 144},
      {"frames longer than the period", 60, busy(25ms), 40},
      // Frame 100 stalls for two seconds: no burst afterwards to make the lost frames up.
      {"a stall", 60, [](int i, Duration) -> Duration { return i == 100 ? Duration(2s) : Duration(1ms); },
       48},
      // Every other frame is late: the next one starts at once, the one after it waits its period again.
      {"uneven frames", 60,
       [](int i, Duration) -> Duration { return i % 2 ? Duration(30ms) : Duration(0ms); },
       2000.0 / (1000.0 / 60 + 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameLimiter limiter(c.fps);
    const Loop run = drive(limiter, c.work);
    EXPECT_LE(most_in_a_second(run), static_cast<int>(c.fps) + 1);
    const double rate = static_cast<double>(run.starts.size()) / 10;
    EXPECT_NEAR(rate, c.expected_rate, c.expected_rate * 0.03) << "the limit paces, it does not slow down";
  }
}

TEST(FrameLimiter, TrustsASwapThatWaitsForTheDisplay) {
  FrameLimiter limiter(60);
  limiter.trust_vsync(60);
  const Loop run = drive(limiter, vblank(60));
  EXPECT_EQ(run.held_back, 0) << "vsync paces alone";
  EXPECT_TRUE(run.trusting_vsync);
  EXPECT_NEAR(static_cast<double>(run.starts.size()) / 10, 60, 1);

  // Frames that skip their swap (nothing new to show) are held to the refresh in its stead.
  FrameLimiter still(60);
  still.trust_vsync(60);
  Loop idle;
  Clock::time_point now{};
  while (now.time_since_epoch() < 10s) {
    const Clock::time_point start = still.start_frame(now);
    idle.starts.push_back(start.time_since_epoch());
    still.mark_unshown();
    now = start + 1ms;
  }
  EXPECT_LE(most_in_a_second(idle), 61);
  EXPECT_TRUE(still.is_trusting_vsync()) << "unshown frames say nothing of the swap";

  // A display faster than the limit runs at its own rate.
  FrameLimiter fast(60);
  fast.trust_vsync(144);
  EXPECT_NEAR(static_cast<double>(drive(fast, vblank(144)).starts.size()) / 10, 144, 2);
}

TEST(FrameLimiter, LimitsWithinASecondASwapThatDoesNotWait) {
  FrameLimiter limiter(60);
  limiter.trust_vsync(0);  // the display does not say: taken as 60
  const Loop run = drive(limiter, busy(1ms));
  EXPECT_FALSE(run.trusting_vsync);
  EXPECT_LE(most_in_a_second(run, 1s), 61) << "limited from the second second on";
  EXPECT_NEAR(static_cast<double>(run.starts.size()) / 10, (1000 + 9 * 60) / 10.0, 10);
}

TEST(FrameLimiter, QuickFramesWhileStartingThenTheLimitAgain) {
  FrameLimiter limiter(60);
  limiter.trust_vsync(60);
  limiter.set_quick(true);
  Loop run = drive(limiter, busy(100us), 1s);
  EXPECT_LE(most_in_a_second(run), static_cast<int>(FrameLimiter::QUICK_FPS) + 1)
      << "never faster than quick";
  EXPECT_GE(run.starts.size(), 900u) << "not held to the display's 60 while nothing is shown";
  EXPECT_TRUE(run.trusting_vsync) << "quick frames never count against the swap";

  limiter.set_quick(false);
  FrameLimiter plain(60);
  plain.set_quick(true);
  (void)drive(plain, busy(100us), 1s);
  plain.set_quick(false);
  run = drive(plain, busy(1ms), 3s);
  EXPECT_LE(most_in_a_second(run, 1s), 61) << "the limit holds again once quick is off";
}

TEST(FrameLimiter, NoLimitNeverHoldsAFrame) {
  FrameLimiter limiter(0);
  EXPECT_EQ(drive(limiter, busy(1ms), 1s).held_back, 0);
}

}  // namespace
}  // namespace qv
