// The options of the qavrin binary: the app's own and those of every module it runs. Each module that reads
// options declares them in a function of its own, and app_options() is the one place that calls them all, so
// the usage lists every option the binary reads and main() refuses any other.
#pragma once

#include <optional>
#include <string_view>

#include "engine/os/args.h"
#include "engine/os/options.h"

namespace qavrin {

inline constexpr std::string_view USAGE_HEAD = "Usage: qavrin [options]\n\n";

qv::os::OptionRegistry app_options();

// The frames a second of "--fps=N" (a whole number in FrameLimiter's range); nullopt for any other text.
std::optional<int> parse_frame_limit(std::string_view text);
// The app's frame limit where the display does not pace the frames: --fps=N, else FrameLimiter::DEFAULT_FPS.
double frame_limit(const qv::os::Args& args);
// The seconds of "--quit-after=S" (see App::set_quit_after); nullopt when it is not given, or not a number of
// seconds (which app_options() refuses before the app starts).
std::optional<double> quit_after(const qv::os::Args& args);

}  // namespace qavrin
