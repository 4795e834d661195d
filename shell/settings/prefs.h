// Prefs: the child's on-off preferences in "prefs.cfg" (section "p"), and the speech preference applied to
// the shell's voice. Nothing is kept in memory: every read opens the file, every write keeps the file's other
// keys. A missing or broken file reads as all defaults; a broken one is kept aside as "prefs.cfg.bad" before
// the next write replaces it.
//
//   Prefs::set_bool(Prefs::SPEECH, false);
//   if (Prefs::speech_on()) ...
#pragma once

#include <string_view>

#include "shell/services.h"

namespace qavrin::Prefs {

inline constexpr std::string_view FILE_NAME = "prefs.cfg";
inline constexpr std::string_view SECTION = "p";
// The app speaks its texts with the server voice.
inline constexpr std::string_view SPEECH = "speech";
// Only stored: no part of the app plays music.
inline constexpr std::string_view MUSIC = "music";

// The key of section "p" as a boolean; `def` when the file, the key or a boolean there is missing.
bool get_bool(std::string_view key, bool def = true);
// Failures are logged, not reported.
void set_bool(std::string_view key, bool on);

bool speech_on();
bool music_on();

// Sets the shell's voice on or off by the speech preference; nothing when the shell has no voice. The shell
// calls it once at start-up, right after making its voice.
void apply(const ServiceHost& shell);

}  // namespace qavrin::Prefs
