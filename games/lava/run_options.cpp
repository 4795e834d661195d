/*
 * Turns the command line into a RunOptions value and later checks its level and stone against the
 * course. parse() never fails: it knows no counts yet, so a level or stone out of range is kept as
 * given and reported by start_level() or start_stone(). The registry at the end lists the same
 * options without their dashes, so a new option has to be added both there and in parse().
 */
#include "games/lava/run_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qavrin::lava {

// from_chars stops at the first character it can't use, so "12x" is caught by stop != end, and a
// number too large for int by the error code. "-3" reads, while "+3" and " 3" do not.
std::optional<int> parse_int(std::string_view text) {
  int v = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, v);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return v;
}

std::optional<double> parse_real(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, v);
  // The finite check is needed because from_chars also accepts "inf" and "nan".
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

RunOptions RunOptions::parse(const std::vector<std::string>& args) {
  RunOptions o;
  for (const std::string& arg : args) {
    const std::string_view a = arg;
    // The returned view points into the current argument, which is why the shot path is copied
    // into a string.
    auto value_of = [&](std::string_view prefix) -> std::optional<std::string_view> {
      if (!a.starts_with(prefix)) return std::nullopt;
      return a.substr(prefix.size());
    };
    if (a == "--autotest") {
      o.autotest = true;
    } else if (a == "--walktest") {
      o.walktest = true;
      o.bots_n = MAX_BOTS;
    } else if (a == "--drive") {
      o.drive = true;
    } else if (a == "--fp") {
      o.fp = true;
    } else if (a == "--look_down") {
      o.look_down = true;
    } else if (auto v = value_of("--shot_t=")) {
      // A negative time is dropped like an unreadable one, leaving the earlier value. "--shot="
      // can't catch this option, since the two differ at the character after "shot".
      if (auto s = parse_real(*v); s && *s >= 0) o.shot_after = *s;
    } else if (auto v = value_of("--shot=")) {
      o.shot_path = std::string(*v);
    } else if (auto v = value_of("--level=")) {
      if (auto n = parse_int(*v)) o.level = *n;
    } else if (auto v = value_of("--at=")) {
      if (auto n = parse_int(*v)) o.at = *n;
    } else if (auto v = value_of("--bots=")) {
      // Out-of-range counts are pulled in rather than dropped: 12 gives 7 and -3 gives 0.
      if (auto n = parse_int(*v)) o.bots_n = std::clamp(*n, 0, MAX_BOTS);
    } else if (auto v = value_of("--gap=")) {
      if (auto g = parse_real(*v)) o.gap = *g;
    }
  }
  return o;
}

std::string_view RunOptions::verdict_word() const {
  if (autotest) return "AUTOTEST";
  if (walktest) return "WALKTEST";
  return {};
}

qv::Result<int> RunOptions::start_level(int level_count) const {
  // With "--level=-2" the autotest starts level 0, while the shot mode fails. With no level given
  // they start 0 and 1.
  const int i = (autotest || walktest) ? std::max(level.value_or(0), 0) : level.value_or(1);
  if (i < 0 || i >= level_count)
    return qv::fail(fmt::format("אין שלב {} במסלול (יש {} שלבים)", i, level_count));
  return i;
}

qv::Result<std::optional<int>> RunOptions::start_stone(int stone_count) const {
  // A success that holds no stone, which callers must tell apart from a failure.
  if (at == 0) return std::optional<int>();
  // With 20 stones, -1 gives 19, -20 gives 0 and -21 gives -1, which fails. Since 0 means off, the
  // first stone can only be reached by counting back.
  const int i = at < 0 ? stone_count + at : at;
  if (i < 0 || i >= stone_count)
    return qv::fail(fmt::format("אין אבן {} בשלב (יש {} אבנים)", at, stone_count));
  return std::optional<int>(i);
}

// The ranges and defaults in the help texts are written out by hand, so a change to MAX_BOTS,
// DEFAULT_SHOT_AFTER, GAP_KEEP or the default bot count must be repeated here.
void declare_lava_game_options(qv::os::OptionRegistry& options) {
  using qv::os::OptionValue;
  options.add(
      {.name = "autotest", .help = "lava: play a level with the bot steering, end with a verdict line"});
  options.add({.name = "walktest", .help = "lava: walk into the crater ahead of the rising lava (7 bots)"});
  options.add({.name = "shot",
               .value = OptionValue::Required,
               .value_name = "PNG",
               .help = "lava: save a picture of the level in play and quit"});
  options.add({.name = "shot_t",
               .value = OptionValue::Required,
               .value_name = "S",
               .help = "lava: seconds of play before the picture (default 2.5)"});
  options.add({.name = "level",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = "lava: the level a run mode starts (0 easy, 1 medium, 2 hard)"});
  options.add({.name = "at",
               .value = OptionValue::Required,
               .value_name = "I",
               .help = "lava: the picture's start stone (negative: from the end)"});
  options.add({.name = "bots",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = "lava: bots of a run mode's level (0 to 7, default 2)"});
  options.add({.name = "gap",
               .value = OptionValue::Required,
               .value_name = "M",
               .help = "lava: the walktest's lava gap in metres (below 90)"});
  options.add({.name = "drive", .help = "lava: the bot steering plays for the player"});
  options.add({.name = "fp", .help = "lava: every level starts in first person"});
  options.add({.name = "look_down", .help = "lava: with --fp, the view starts looking down"});
}

}  // namespace qavrin::lava
