// The lava game's own command-line options and run modes.
//
// Every user argument is compared in order; an option with "=" matches by prefix and takes the rest as its
// value, and a later argument overrides an earlier one. A number that does not read whole (or is not finite)
// keeps the option's default. "--walktest" also sets the bots to 7, so a later "--bots=" still wins.
//
// The autotest plays a whole level with the bot steering and ends with its verdict line, the walktest walks
// the player into the crater ahead of the rising lava, the shot mode saves one picture; each of the three
// ends the app by itself, within a wall-clock limit (so a load that never ends cannot hang a CI run).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/os/options.h"

namespace qavrin::lava {

struct RunOptions {
  static constexpr int MAX_BOTS = 7;
  static constexpr double DEFAULT_SHOT_AFTER = 2.5;
  static constexpr double DEFAULT_GAP = 99;
  // "--gap=" only counts below this.
  static constexpr double GAP_KEEP = 90;

  bool autotest = false;
  bool walktest = false;
  bool drive = false;
  bool fp = false;
  bool look_down = false;
  std::string shot_path;
  double shot_after = DEFAULT_SHOT_AFTER;
  std::optional<int> level;  // "--level=" as given
  int at = 0;                // 0: off; negative counts back from the stone count
  int bots_n = 2;
  double gap = DEFAULT_GAP;

  static RunOptions parse(const std::vector<std::string>& args);

  bool shot() const { return !shot_path.empty(); }
  // A mode that starts a level at once and ends the app by itself.
  bool ends_by_itself() const { return autotest || walktest || shot(); }
  // The mode word of the verdict line ("AUTOTEST", "WALKTEST"), or empty for the shot mode and normal play.
  std::string_view verdict_word() const;

  // The level a mode starts directly, checked against the course's level count: the larger of "--level="
  // and 0 for the autotest and walktest, "--level=" (1 when absent) for the shot mode. Fails, in Hebrew,
  // for a level the course does not have.
  qv::Result<int> start_level(int level_count) const;
  // The shot's start stone for a level of `stone_count` stones: nullopt while "--at=" is off; fails for a
  // stone the level does not have.
  qv::Result<std::optional<int>> start_stone(int stone_count) const;
};

// A whole number or a finite real number, read in full; nullopt for anything else.
std::optional<int> parse_int(std::string_view text);
std::optional<double> parse_real(std::string_view text);

// Declares the options above, so the app takes them; their values are judged by the game, never refused.
void declare_lava_game_options(qv::os::OptionRegistry& options);

}  // namespace qavrin::lava
