/*
 * Builds a publication in memory from a source catalogue, compares it with the one the tree
 * already holds, and writes once the catalogue and the sizes have been checked. read_previous
 * loads the tree's documents, read_catalogue merges their releases and histories with the new
 * catalogue into a Publication, render turns that into JSON text, and publish_content picks the
 * number and writes. No state is kept between calls: the tree is the state, and its head file is
 * the way into it.
 */
#include "tools/content_publish.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "engine/core/json.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "kit/live_format.h"

namespace qavrin::tools {

namespace fs = std::filesystem;
namespace lf = live_format;
using qv::Json;

namespace {

constexpr std::string_view MAIN = "";  // the part key of the main manifest

// One asset as it will be published.
struct Asset {
  std::string part;  // "" for the main manifest
  Json entry;        // {"cur", "hist"?}
};

// Everything one publication holds, keyed for a stable order.
struct Publication {
  std::map<std::string, Asset> assets;
  std::map<std::string, Json> releases;                                 // release id to record
  std::map<std::string, std::map<std::string, std::string>> pins;       // game to asset id to release id
  // The key is made from hash and extension, so two roles with the same bytes and extension share
  // one entry and are written once.
  std::map<std::string, std::pair<std::string, std::string>> contents;  // "f/..." to source path and hash
};

// What the tree already publishes.
struct Previous {
  std::int64_t n = 0;
  // Filled by read_previous with the full file name the head gives as the key, for the main
  // manifest as well as the parts; publish_content looks documents up by the same names.
  std::map<std::string, std::string> files;  // manifest and part names to their bytes ("" key: head's file)
  std::map<std::string, Json> assets;        // asset id to entry
  std::map<std::string, Json> releases;
};

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// "<kind>/<name>", each of letters, digits, '-', '_' and '.'.
bool is_asset_id(std::string_view id) {
  const auto slash = id.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == id.size()) return false;
  return std::all_of(id.begin(), id.begin() + slash, is_id_char) &&
         std::all_of(id.begin() + slash + 1, id.end(), is_id_char);
}

// A relative path that stays below the source folder.
bool is_inner_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // The path is judged by its text, piece by piece. A trailing slash yields an empty last piece,
  // so "t/" is refused like "../a.glb", while "t/start.qtrn" passes.
  for (const auto& piece : fs::path(path)) {
    if (piece == ".." || piece.empty()) return false;
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

std::string release_id(std::string_view asset, std::int64_t q) {
  return fmt::format("{}@{}", asset, q);
}

qv::Result<Json> read_json(const fs::path& path, std::size_t cap) {
  auto text = qv::io::read_file(path, cap);
  if (!text) return qv::fail(fmt::format("cannot read {}: {}", path.string(), text.error().message));
  auto json = qv::io::parse_json(*text, qv::io::MANIFEST_JSON_LIMITS);
  if (!json) return qv::fail(fmt::format("{}: {}", path.string(), json.error().message));
  return json;
}

// A manifest or part of the tree, checked as the client checks it.
qv::Result<Json> read_tree_manifest(const fs::path& tree, const std::string& name, std::int64_t n,
                                    std::string& bytes_out) {
  auto bytes = qv::io::read_file(tree / name, lf::MAX_MANIFEST_BYTES);
  if (!bytes) return qv::fail(fmt::format("cannot read {}: {}", name, bytes.error().message));
  if (qv::io::sha256_hex(*bytes).compare(0, 8, lf::name_hash8(name)) != 0)
    return qv::fail(fmt::format("{} does not hold what its name says", name));
  auto json = qv::io::parse_json(*bytes, qv::io::MANIFEST_JSON_LIMITS);
  // The fallback of -1 can't equal n, because read_previous has already refused negative numbers;
  // a document without a usable "n" therefore fails here.
  if (!json || !json->is_object() || qv::io::to_int64((*json)["n"], -1) != n)
    return qv::fail(fmt::format("{} is not a manifest of number {}", name, n));
  bytes_out = std::move(*bytes);
  return json;
}

// The tree's current publication, or an empty one for a tree without a head.
qv::Result<Previous> read_previous(const fs::path& tree) {
  Previous prev;
  std::error_code ec;
  if (!fs::exists(tree / lf::HEAD_FILE, ec)) return prev;
  auto head = read_json(tree / lf::HEAD_FILE, lf::MAX_MANIFEST_BYTES);
  if (!head) return qv::fail(head.error().message);
  const Json& file = qv::io::get_path(*head, "file");
  prev.n = qv::io::to_int64(qv::io::get_path(*head, "n"), -1);
  if (prev.n < 0 || !file.is_string() || !lf::is_manifest_name(file.get<std::string>()))
    return qv::fail("m/head.json is not a head file");
  std::vector<std::string> names = {file.get<std::string>()};
  if (const Json& parts = qv::io::get_path(*head, "parts"); parts.is_object()) {
    for (const auto& [part, name] : parts.items()) {
      if (!name.is_string() || !lf::is_part_file_of(name.get<std::string>(), prev.n, part))
        return qv::fail(fmt::format("m/head.json names a broken part \"{}\"", part));
      names.push_back(name.get<std::string>());
    }
  }
  // Assets and releases of the manifest and its parts are merged into one flat view. An asset that
  // the new catalogue moves to another part therefore still finds its history and its fixed
  // releases.
  for (const std::string& name : names) {
    std::string bytes;
    auto m = read_tree_manifest(tree, name, prev.n, bytes);
    if (!m) return qv::fail(m.error().message);
    prev.files[name] = std::move(bytes);
    for (const auto& [id, entry] : qv::io::get_path(*m, "assets").items())
      prev.assets[id] = entry;
    for (const auto& [id, record] : qv::io::get_path(*m, "releases").items())
      prev.releases[id] = record;
  }
  return prev;
}

// Checks the catalogue entry by entry and returns at the first error. It hashes source files but
// writes nothing, so a refused catalogue leaves the tree as it was. prev supplies the published
// records that new ones are held against, and the histories to carry on.
qv::Result<Publication> read_catalogue(const fs::path& source, const Previous& prev) {
  auto catalogue = read_json(source / "catalogue.json", lf::MAX_MANIFEST_BYTES);
  if (!catalogue) return qv::fail(catalogue.error().message);
  const Json& assets = qv::io::get_path(*catalogue, "assets");
  if (!assets.is_object()) return qv::fail("catalogue.json: \"assets\" must be an object");

  Publication pub;
  for (const auto& [id, given] : assets.items()) {
    auto refuse = [&](std::string_view why) {
      return qv::fail(fmt::format("catalogue.json: {}: {}", id, why));
    };
    if (!is_asset_id(id)) return refuse("an asset id is a kind, a slash and a name");
    if (!given.is_object()) return refuse("must be an object");
    const Json& contract = qv::io::get_path(given, "contract");
    if (!contract.is_string() || !lf::is_known_contract(contract.get<std::string>()))
      return refuse("\"contract\" must be one of the known contracts");
    const Json& q = qv::io::get_path(given, "q");
    if (!q.is_number_integer() || q.get<std::int64_t>() < 1 ||
        q.get<std::int64_t>() > lf::MAX_MANIFEST_NUMBER)
      return refuse("\"q\" must be a whole number from 1 to 999999999");
    const Json& files = qv::io::get_path(given, "files");
    if (!files.is_object() || files.empty()) return refuse("\"files\" must name at least one role");
    const Json& part = qv::io::get_path(given, "part");
    if (!part.is_null() && !(part.is_string() && lf::is_part_name(part.get<std::string>())))
      return refuse("\"part\" must be 2 to 12 lower-case letters");
    const Json& meta = qv::io::get_path(given, "meta");
    if (!meta.is_null() && !meta.is_object()) return refuse("\"meta\" must be an object");

    Json roles = Json::object();
    for (const auto& [role, path] : files.items()) {
      if (role.empty() || !path.is_string() || !is_inner_path(path.get<std::string>()))
        return refuse(fmt::format("role \"{}\" must name a file below the source folder", role));
      const fs::path file = source / path.get<std::string>();
      // extension() keeps its dot, which substr(1) drops: "A.WebP" gives "webp". For a file
      // without an extension the start is 0, because substr(1) on an empty string would throw; the
      // empty result then goes to is_extension.
      const std::string ext = lower(file.extension().string().substr(file.extension().empty() ? 0 : 1));
      if (!lf::is_extension(ext))
        return refuse(
            fmt::format("{}: the extension must be 2 to 5 letters or digits", path.get<std::string>()));
      auto bytes = qv::io::read_file(file, lf::MAX_FILE_BYTES);
      if (!bytes)
        return refuse(fmt::format("cannot read {}: {}", path.get<std::string>(), bytes.error().message));
      const std::string hash = qv::io::sha256_hex(*bytes);
      roles[role] = {{"h", hash}, {"e", ext}};
      pub.contents[lf::file_path(hash, ext)] = {file.string(), hash};
    }

    const std::string rid = release_id(id, q.get<std::int64_t>());
    Json record = {{"a", id}, {"c", contract}, {"f", roles}, {"q", q}};
    if (qv::io::to_bool(qv::io::get_path(given, "review"), false)) record["rv"] = 1;
    if (meta.is_object()) record["m"] = meta;
    // Compares the contract and the roles with their hashes and extensions. Source paths are not
    // part of the record, so moving a file within the source folder is fine, while a renamed role
    // or extension counts as a change. "rv" and "m" are not compared, which is what lets them
    // change under the same number.
    if (auto old = prev.releases.find(rid); old != prev.releases.end()) {
      if (qv::io::get_path(old->second, "c") != record["c"] ||
          qv::io::get_path(old->second, "f") != record["f"])
        return refuse(fmt::format("release {} was published with other files; give it a new number", rid));
    }

    Json entry = {{"cur", rid}};
    std::vector<std::string> hist;
    if (auto old = prev.assets.find(id); old != prev.assets.end()) {
      const Json& cur = qv::io::get_path(old->second, "cur");
      if (cur.is_string()) hist.push_back(cur.get<std::string>());
      if (const Json& h = qv::io::get_path(old->second, "hist"); h.is_array()) {
        for (const Json& r : h) {
          if (r.is_string()) hist.push_back(r.get<std::string>());
        }
      }
    }
    std::vector<std::string> kept;
    for (const std::string& r : hist) {
      // The candidates run newest first. Dropping rid itself makes a repeated publication stable:
      // with cur @2 and hist [@1], publishing 2 again gives the candidates @2, @1 and keeps [@1],
      // while publishing 3 keeps [@2, @1]. Going back to 1 keeps [@2], so the current release is
      // not in its own history.
      if (r == rid || std::find(kept.begin(), kept.end(), r) != kept.end()) continue;
      // A release enters the history only together with its record, which keeps render's
      // releases.at() lookups from throwing.
      if (auto old = prev.releases.find(r); old != prev.releases.end()) {
        kept.push_back(r);
        pub.releases[r] = old->second;
      }
    }
    if (!kept.empty()) entry["hist"] = kept;
    pub.releases[rid] = std::move(record);
    pub.assets[id] = Asset{part.is_string() ? part.get<std::string>() : std::string(MAIN), std::move(entry)};
  }

  // Pins are read after the assets because they are checked against the finished releases, history
  // included: with 4 current and 3 in the history, a pin to 3 is still accepted.
  const Json& pins = qv::io::get_path(*catalogue, "pins");
  if (!pins.is_null() && !pins.is_object()) return qv::fail("catalogue.json: \"pins\" must be an object");
  if (pins.is_object()) {
    for (const auto& [game, game_pins] : pins.items()) {
      if (!game_pins.is_object())
        return qv::fail(fmt::format("catalogue.json: pins of {} must be an object", game));
      for (const auto& [id, q] : game_pins.items()) {
        auto asset = pub.assets.find(id);
        // A value that is no integer gives an empty release id, which no release has, so it meets
        // the same refusal as an unknown number.
        const std::string rid = q.is_number_integer() ? release_id(id, q.get<std::int64_t>()) : std::string();
        if (asset == pub.assets.end() || !pub.releases.contains(rid) ||
            qv::io::get_path(pub.releases.at(rid), "a") != id) {
          return qv::fail(
              fmt::format("catalogue.json: the pin of {} for {} names no published release", id, game));
        }
        pub.pins[game][id] = rid;
      }
    }
  }
  return pub;
}

// The manifest and its parts as compact JSON, keyed by part name ("" for the manifest). Every object is
// written in key order, so the bytes depend on nothing but the publication.
std::map<std::string, std::string> render(const Publication& pub, std::int64_t n) {
  struct Doc {
    std::map<std::string, Json> assets;
    std::map<std::string, Json> releases;
    std::map<std::string, std::map<std::string, std::string>> pins;
  };
  std::map<std::string, Doc> docs;
  // Creates the main manifest even when each asset belongs to a part; publish_content relies on it
  // with docs.at().
  docs[std::string(MAIN)];
  for (const auto& [id, asset] : pub.assets) {
    Doc& doc = docs[asset.part];
    doc.assets[id] = asset.entry;
    const std::string cur = asset.entry["cur"].get<std::string>();
    doc.releases[cur] = pub.releases.at(cur);
    for (const Json& r : qv::io::get_path(asset.entry, "hist"))
      doc.releases[r.get<std::string>()] = pub.releases.at(r.get<std::string>());
  }
  for (const auto& [game, game_pins] : pub.pins) {
    for (const auto& [id, rid] : game_pins)
      docs[pub.assets.at(id).part].pins[game][id] = rid;
  }
  std::map<std::string, std::string> out;
  for (const auto& [part, doc] : docs) {
    Json assets = Json::object(), releases = Json::object(), pins = Json::object();
    for (const auto& [id, entry] : doc.assets)
      assets[id] = entry;
    for (const auto& [id, record] : doc.releases)
      releases[id] = record;
    for (const auto& [game, game_pins] : doc.pins) {
      for (const auto& [id, rid] : game_pins)
        pins[game][id] = rid;
    }
    // The number goes into each document, so a new number changes the bytes, and with them the
    // hash in the name, even of parts whose assets did not change.
    out[part] = qv::io::dump_json({{"v", 1},
                                   {"n", n},
                                   {"assets", std::move(assets)},
                                   {"releases", std::move(releases)},
                                   {"pins", std::move(pins)}});
  }
  return out;
}

std::string hash8_of(std::string_view bytes) {
  return qv::io::sha256_hex(bytes).substr(0, 8);
}

std::string name_of(std::int64_t n, const std::string& part, std::string_view bytes) {
  return part.empty() ? lf::manifest_name(n, hash8_of(bytes)) : lf::part_name(n, part, hash8_of(bytes));
}

qv::Result<void> write(const fs::path& path, std::string_view bytes) {
  if (auto made = qv::io::make_folders(path.parent_path()); !made) return made;
  return qv::io::write_file_atomic(path, bytes);
}

}  // namespace

// Runs in three stages: read and check, choose the number, write. Failures before the writing
// stage leave the tree untouched. A failure during it can leave new files behind, but the old head
// still names the old documents.
qv::Result<PublishSummary> publish_content(const fs::path& source, const fs::path& tree) {
  auto prev = read_previous(tree);
  if (!prev) return qv::fail(fmt::format("the tree's current publication: {}", prev.error().message));
  auto pub = read_catalogue(source, *prev);
  if (!pub) return qv::fail(pub.error().message);

  // Unchanged when the documents rendered under the current number are the ones the tree holds.
  auto docs = render(*pub, prev->n);
  // An empty files map means there is no head, so a first publication counts as changed whatever
  // it holds. Equal counts catch a part that has disappeared, which the loop over the new
  // documents alone would not notice.
  bool same = !prev->files.empty() && docs.size() == prev->files.size();
  for (const auto& [part, bytes] : docs) {
    if (!same) break;
    auto it = prev->files.find(name_of(prev->n, part, bytes));
    same = it != prev->files.end() && it->second == bytes;
  }
  PublishSummary summary;
  summary.changed = !same;
  // With 5 current, an identical publication stays at 5 and a different one becomes 6; a tree
  // without a head starts at 1.
  summary.n = same ? prev->n : (prev->files.empty() ? 1 : prev->n + 1);
  if (summary.n > lf::MAX_MANIFEST_NUMBER) return qv::fail("the manifest number would pass 999999999");
  if (!same) docs = render(*pub, summary.n);
  for (const auto& [part, bytes] : docs) {
    // Checked before the first write. The same limit applies when read_previous loads the
    // documents, so a larger one would also block the next publication.
    if (bytes.size() > lf::MAX_MANIFEST_BYTES)
      return qv::fail(fmt::format("the {} would be larger than the client takes",
                                  part.empty() ? std::string("manifest") : "part " + part));
  }

  // This runs for an unchanged publication too, which restores content files that are missing or
  // damaged: files_written can be above 0 while changed is false.
  for (const auto& [name, from] : pub->contents) {
    const fs::path target = tree / name;
    if (auto have = qv::io::sha256_file_hex(target); have && *have == from.second) continue;
    auto bytes = qv::io::read_file(from.first, lf::MAX_FILE_BYTES);
    if (!bytes) return qv::fail(fmt::format("cannot read {}: {}", from.first, bytes.error().message));
    if (auto w = write(target, *bytes); !w) return qv::fail(fmt::format("{}: {}", name, w.error().message));
    summary.files_written++;
  }

  summary.assets = static_cast<int>(pub->assets.size());
  summary.manifest = name_of(summary.n, std::string(MAIN), docs.at(std::string(MAIN)));
  for (const auto& [part, bytes] : docs) {
    if (!part.empty()) summary.parts.push_back(part);
  }
  if (same) return summary;

  Json head = {{"n", summary.n}, {"file", summary.manifest}, {"parts", Json::object()}};
  // Parts before the manifest, and the head last, so the tree is whole at every moment.
  for (const auto& [part, bytes] : docs) {
    if (part.empty()) continue;
    const std::string name = name_of(summary.n, part, bytes);
    if (auto w = write(tree / name, bytes); !w)
      return qv::fail(fmt::format("{}: {}", name, w.error().message));
    head["parts"][part] = name;
  }
  if (auto w = write(tree / summary.manifest, docs.at(std::string(MAIN))); !w)
    return qv::fail(fmt::format("{}: {}", summary.manifest, w.error().message));
  // This write makes the publication current, since read_previous starts from the head. If the run
  // stops before it, the previous head and its documents remain in place, as the new documents
  // have names with another number.
  if (auto w = write(tree / lf::HEAD_FILE, qv::io::dump_json(head)); !w)
    return qv::fail(fmt::format("m/head.json: {}", w.error().message));
  return summary;
}

// Uses the same checks as a publication, so a damaged manifest or part is an error here and not an
// empty map.
qv::Result<std::map<std::string, Json>> published_releases(const fs::path& tree) {
  auto prev = read_previous(tree);
  if (!prev) return qv::fail(prev.error().message);
  return std::move(prev->releases);
}

}  // namespace qavrin::tools
