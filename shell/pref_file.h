// PrefFile: the small key-value files in the user-data folder that hold the child's switches ("prefs.cfg",
// "captions.cfg"). Every read opens the file anew; every write reads it, sets one key and writes it back
// atomically, so the other keys stay.
//
// A file that cannot be parsed reads as empty (every switch at its default), and before the next write
// replaces it, it is kept aside as "<name>.bad", so whatever it held can still be recovered by hand.
#pragma once

#include <string_view>

#include "engine/core/json.h"
#include "engine/io/config_file.h"

namespace qavrin::PrefFile {

// The file `name` of the user-data folder; empty when it is missing or broken.
qv::io::ConfigFile read(std::string_view name);

// The flag at section/key, or `fallback` when the file, the key or a boolean value there is missing.
bool flag(std::string_view name, std::string_view section, std::string_view key, bool fallback);

// Sets one key and writes the file; false (logged) when the write failed.
bool set(std::string_view name, std::string_view section, std::string_view key, qv::Json value);

}  // namespace qavrin::PrefFile
