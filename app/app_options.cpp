/*
 * Declares the command-line options the binary accepts and turns the two numeric ones, --fps and
 * --quit-after, into values. Each number parser here serves twice: in the check of its option in
 * app_options(), where a refused value becomes an error text, and in frame_limit() or
 * quit_after(), which main() calls once the check has passed. Sharing the parser keeps the check
 * and the reading agreed on which texts are numbers.
 */
#include "app/app_options.h"

#include <fmt/format.h>

#include <charconv>
#include <string>

#include "engine/core/frame_limiter.h"
#include "games/lava/run_options.h"
#include "kit/lava_view.h"
#include "kit/mesh_lod.h"
#include "shell/shell_options.h"

namespace qavrin {
namespace {

std::optional<double> seconds_of(std::string_view text) {
  double seconds = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // from_chars stops at the first character it cannot use, so end must be the end of the text:
  // "2s" reads 2, stops at the s and gives nullopt. Writing !(seconds >= 0) refuses NaN along with
  // negatives; seconds < 0 would let NaN through.
  if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0)) return std::nullopt;
  return seconds;
}

}  // namespace

std::optional<double> quit_after(const qv::os::Args& args) {
  auto text = args.value("quit-after");
  return text ? seconds_of(*text) : std::nullopt;
}

qv::os::OptionRegistry app_options() {
  qv::os::OptionRegistry options;
  declare_shell_options(options);
  declare_lava_view_options(options);
  lava::declare_lava_game_options(options);
  declare_mesh_lod_options(options);
  options.add({.name = "fps",
               .value = qv::os::OptionValue::Required,
               .value_name = "N",
               .help = fmt::format(
                   "at most N frames a second where the display does not pace them ({} to {}, default {})",
                   qv::FrameLimiter::MIN_FPS, qv::FrameLimiter::MAX_FPS, qv::FrameLimiter::DEFAULT_FPS),
               .check = [](std::string_view value) -> std::string {
                 // An empty string accepts the value; any other text is the complaint.
                 if (parse_frame_limit(value)) return "";
                 return fmt::format("is not a whole number from {} to {}", qv::FrameLimiter::MIN_FPS,
                                    qv::FrameLimiter::MAX_FPS);
               }});
  options.add({.name = "quit-after",
               .value = qv::os::OptionValue::Required,
               .value_name = "S",
               .help = "quit S seconds after the home screen's first frame (0: right after it)",
               .check = [](std::string_view value) {
                 // The optional is tested for holding a value, not for being nonzero, so
                 // --quit-after=0 passes.
                 return seconds_of(value) ? std::string() : std::string("is not a number of seconds");
               }});
  // The harness's own options are named only in this help text, not added as entries beside it,
  // hence leaves_the_rest.
  options.add({.name = "islanddev",
               .help =
                   "run the island's developer harness in place of the launcher; it reads its own options\n"
                   "(--stub, --look=school, --nonet, --mock=DIR, --shots=DIR, --dollshots=DIR, --perf, ...)",
               .leaves_the_rest = true});
  options.add({.name = "craterpreview",
               .help = "show the lava crater built from a folder of pieces, or shoot its views and quit\n"
                       "(--dir=DIR, --out=DIR, --only=NAMES)",
               .leaves_the_rest = true});
  options.add(
      {.name = "stonespreview",
       .help = "show the lava course's stones or its road over the lava, or shoot their views and\n"
               "quit (--dir=DIR, --road, --lava_y=M, --glow=M, --rise=M, --tex=DIR, --out=DIR, --only=NAMES)",
       .leaves_the_rest = true});
  options.add({.name = "piecethumbs",
               .help = "picture every piece of a folder with its bounds in _info.json, and quit\n"
                       "(--dir=DIR, --out=DIR)",
               .leaves_the_rest = true});
  options.add({.name = "help", .help = "print this text and exit"});
  return options;
}

std::optional<int> parse_frame_limit(std::string_view text) {
  int fps = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, fps);
  // "60.5" stops at the point and fails here, as do an empty text and a number too big for int;
  // "1001" parses and is left to the range test below.
  if (error != std::errc() || stop != end) return std::nullopt;
  if (fps < qv::FrameLimiter::MIN_FPS || fps > qv::FrameLimiter::MAX_FPS) return std::nullopt;
  return fps;
}

double frame_limit(const qv::os::Args& args) {
  const auto value = args.value("fps");
  const auto fps = value ? parse_frame_limit(*value) : std::nullopt;
  // A missing --fps and one that does not parse both end at DEFAULT_FPS.
  return fps ? *fps : qv::FrameLimiter::DEFAULT_FPS;
}

}  // namespace qavrin
