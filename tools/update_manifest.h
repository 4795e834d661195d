// The update manifest ("update.json") that the server hands out next to its packs, made from the packs
// themselves: each pack's SHA-256, the engine in its header, and whether it holds a game's pack info.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::tools {

struct ManifestPack {
  std::string id;              // "kit", "lava", "start"
  std::filesystem::path file;  // its "pck" is this file's name
};

struct ManifestOptions {
  int min_apk = 1;                 // the lowest build number that may use these packs
  std::string apk = "qavrin.apk";  // the installer's file name under the app path
};

// {"packs": {id: {"pck", "sha256", "v", and "game": {"name"} when the pack holds games/<id>/pack.json}},
// "min_apk", "engine", "apk"}, with the packs in the order given. Fails on a file that is not a pack, on
// packs of different engines, on an id or file name that the app would refuse, and on an id given twice.
qv::Result<qv::Json> make_update_manifest(const std::vector<ManifestPack>& packs,
                                          const ManifestOptions& options = {});

}  // namespace qavrin::tools
