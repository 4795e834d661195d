/*
 * Passes each read and write straight to PrefFile under one file name and section, holding no
 * state itself; speech and music both count as on until stored otherwise.
 */
#include "shell/settings/prefs.h"

#include "shell/pref_file.h"
#include "shell/voice.h"

namespace qavrin::Prefs {

bool get_bool(std::string_view key, bool def) {
  return PrefFile::flag(FILE_NAME, SECTION, key, def);
}

void set_bool(std::string_view key, bool on) {
  PrefFile::set(FILE_NAME, SECTION, key, on);
}

bool speech_on() {
  return get_bool(SPEECH, true);
}

bool music_on() {
  return get_bool(MUSIC, true);
}

void apply(const ServiceHost& shell) {
  if (Voice* voice = shell.services().voice.get()) voice->set_enabled(speech_on());
}

}  // namespace qavrin::Prefs
