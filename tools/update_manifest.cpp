/*
 * Builds the manifest in one pass over the packs and stops at the first one it cannot accept. A
 * pack's id and file name are checked before its file is opened; then its header gives the engine
 * version, the whole file is hashed, and a game's info is looked up inside it. The first pack's
 * engine is the one that the rest must match. The options are joined in only after the loop, so a
 * failure returns an error and no partial manifest.
 */
#include "tools/update_manifest.h"

#include <fmt/format.h>

#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"

namespace qavrin::tools {
namespace {

// The app refuses ids and file names with these; a manifest that names one would be useless to it.
bool is_plain_name(std::string_view name) {
  // The ".." test looks anywhere in the name, so "a..b" is refused as well as "..", while
  // "kit.pck" passes.
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}

}  // namespace

qv::Result<qv::Json> make_update_manifest(const std::vector<ManifestPack>& packs,
                                          const ManifestOptions& options) {
  qv::Json entries = qv::Json::object();
  std::string engine;
  for (const auto& pack : packs) {
    std::string file_name = pack.file.filename().string();
    if (!is_plain_name(pack.id)) return qv::fail(fmt::format("pack id '{}' is not a plain name", pack.id));
    if (!is_plain_name(file_name))
      return qv::fail(fmt::format("pack file '{}' is not a plain name", file_name));
    // Without this check a repeated id would silently replace the entry stored under it at the end
    // of the loop.
    if (entries.contains(pack.id)) return qv::fail(fmt::format("pack id {} is given twice", pack.id));

    auto source = qv::io::PackSource::open(pack.file);
    if (!source) return std::unexpected(source.error());
    std::string version = (*source)->header().engine.text();
    if (engine.empty()) engine = version;
    if (version != engine) {
      return qv::fail(
          fmt::format("pack {} was built by engine {}, the others by {}", pack.id, version, engine));
    }
    auto sha = qv::io::sha256_file_hex(pack.file);
    if (!sha) return std::unexpected(sha.error());

    qv::Json entry = {{"pck", file_name}, {"sha256", *sha}, {"v", 1}};
    std::string info_path = fmt::format("games/{}/pack.json", pack.id);
    if ((*source)->has(info_path)) {
      // A failed read becomes empty text, so it is judged by the same object check as a malformed
      // file.
      auto info = qv::io::parse_json((*source)->read(info_path).value_or(""));
      if (!info || !info->is_object())
        return qv::fail(fmt::format("{} in {} is not a JSON object", info_path, file_name));
      std::string name = qv::io::to_text(qv::io::get_path(*info, "name"));
      entry["game"] = {{"name", name.empty() ? pack.id : name}};
    }
    entries[pack.id] = std::move(entry);
  }
  // With no packs `engine` is still empty, and ENGINE_VERSION fills the field.
  return qv::Json{{"packs", std::move(entries)},
                  {"min_apk", options.min_apk},
                  {"engine", engine.empty() ? qv::io::ENGINE_VERSION.text() : engine},
                  {"apk", options.apk}};
}

}  // namespace qavrin::tools
