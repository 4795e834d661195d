/*
 * Runs the chosen generators side by side and merges what they made into one catalogue. run clears
 * each generator's earlier files, gives it an Output of its own, and saves that Output's entries
 * and pack paths as a fragment once the generator has succeeded. The catalogue is then rebuilt
 * from all fragments in the folder, with releases renumbered if a published tree is given. Within
 * an Output, a mutex guards the entries, the pack list and the first error, while file writes
 * happen outside it. Errors there are stored rather than returned, so they surface only when run
 * asks for status.
 */
#include "tools/studio/studio.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <set>
#include <thread>

#include "engine/io/files.h"
#include "engine/io/fnv1a.h"
#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "kit/live_format.h"
#include "tools/content_publish.h"

namespace qavrin::studio {

namespace fs = std::filesystem;
using qv::Json;

namespace {

constexpr std::string_view PARTS_DIR = ".parts";  // one fragment per generator: its entries and pack files
constexpr std::string_view PACK_DIR = "pack";

// Accepts relative paths with forward steps only: "a/b.png" passes, while "", "/a", "a/" and
// "a/../b" do not. Paths are joined to the output root and, for pack files, later used for
// deletion, so a path that climbed out would reach other folders.
bool is_plain_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (const auto& piece : fs::path(path)) {
    if (piece == ".." || piece == "." || piece.empty()) return false;
  }
  return true;
}

// A role's file as a release names it: its SHA-256 and extension.
std::map<std::string, std::pair<std::string, std::string>> roles_of(const Json& f) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  if (!f.is_object()) return out;
  for (const auto& [role, e] : f.items())
    out[role] = {qv::io::to_text(qv::io::get_path(e, "h")), qv::io::to_text(qv::io::get_path(e, "e"))};
  return out;
}

// Gives each asset that the tree already knows its release number there, in two passes: first the
// numbers, then the meta texts that refer to them. An asset the tree has no release of keeps the
// number its generator gave.
qv::Result<void> number_releases(const fs::path& root, const fs::path& tree,
                                 std::map<std::string, Json>& assets) {
  auto releases = tools::published_releases(tree);
  if (!releases) return qv::fail(fmt::format("{}: {}", tree.string(), releases.error().message));
  // Points into the records of releases, which must therefore stay alive and unchanged while this
  // map is used.
  std::map<std::string, std::vector<const Json*>> by_asset;
  std::map<std::string, std::string> renumbered;  // the release id a generator gave to the one it gets
  for (const auto& [rid, record] : *releases)
    by_asset[qv::io::to_text(qv::io::get_path(record, "a"))].push_back(&record);
  for (auto& [id, entry] : assets) {
    auto known = by_asset.find(id);
    if (known == by_asset.end()) continue;
    std::map<std::string, std::pair<std::string, std::string>> mine;
    for (const auto& [role, path] : entry["files"].items()) {
      auto hash = qv::io::sha256_file_hex(root / path.get<std::string>());
      if (!hash) return qv::fail(hash.error().message);
      std::string ext = fs::path(path.get<std::string>()).extension().string();
      if (!ext.empty()) ext.erase(0, 1);
      // Brought to the form the records are compared in, without the dot and in lower case:
      // "rock.PNG" gives "png".
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      mine[role] = {*hash, ext};
    }
    // top is the highest number published for this asset; same is the number of a release with
    // equal contract and files, 0 if there is none.
    std::int64_t top = 0, same = 0;
    for (const Json* record : known->second) {
      const std::int64_t q = qv::io::to_int64(qv::io::get_path(*record, "q"), 0);
      top = std::max(top, q);
      if (qv::io::get_path(*record, "c") == entry["contract"] &&
          roles_of(qv::io::get_path(*record, "f")) == mine)
        same = q;
    }
    const std::int64_t made = entry["q"].get<std::int64_t>();
    // If the tree holds releases 1 to 3 and the files equal those of release 2, the entry gets 2.
    // If they equal none, it gets 4, or the generator's own number when that is higher.
    entry["q"] = same > 0 ? same : std::max<std::int64_t>(made, top + 1);
    if (entry["q"].get<std::int64_t>() != made) {
      renumbered[fmt::format("{}@{}", id, made)] = fmt::format("{}@{}", id, entry["q"].get<std::int64_t>());
    }
  }
  // A meta text that names a release of this run (a garment's "forBody") follows that release's number.
  std::function<void(Json&)> follow = [&](Json& j) {
    if (j.is_string()) {
      if (auto it = renumbered.find(j.get<std::string>()); it != renumbered.end()) j = it->second;
    } else if (j.is_structured()) {
      for (Json& e : j)
        follow(e);
    }
  };
  // A separate pass, because a meta text may name an asset that comes later in the map, whose new
  // number is known only once the first loop has ended. Only a text that equals the whole old id
  // changes, such as "body@1" to "body@4".
  for (auto& [id, entry] : assets) {
    if (entry.contains("meta")) follow(entry["meta"]);
  }
  return {};
}

}  // namespace

// Unsigned arithmetic wraps the same way on every machine. Each step can be undone (odd
// multipliers, xor with a shifted copy), so for one text two different seeds never give the same
// result.
std::uint32_t mix_seed(std::uint32_t seed, std::string_view text) {
  std::uint32_t h = qv::io::fnv1a32(text) ^ (seed * 0x9E3779B1u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  return h;
}

// The seed is computed from the member _generator, as the parameter has been moved from by then.
// This relies on _generator being declared before _seed.
Output::Output(fs::path root, std::string generator, std::uint32_t seed)
    : _root(std::move(root)), _generator(std::move(generator)), _seed(mix_seed(seed, _generator)) {}

std::uint32_t Output::seed_of(std::string_view piece) const {
  return mix_seed(_seed, piece);
}

// Must be called without holding _mutex: fail locks it, and a std::mutex cannot be locked twice by
// one thread.
void Output::write(const fs::path& path, std::string_view bytes) {
  if (auto made = qv::io::make_folders(path.parent_path()); !made) return fail(made.error().message);
  if (auto w = qv::io::write_file_unsynced(path, bytes); !w)
    fail(fmt::format("{}: {}", path.string(), w.error().message));
}

// A refused path or size returns an empty string; a failed write still returns the path. Either
// way the failure is recorded, so a generator may carry on and status reports it.
std::string Output::file(std::string_view path, std::string_view bytes) {
  if (!is_plain_path(path)) {
    fail(fmt::format("\"{}\" is not a path below the generator's folder", path));
    return {};
  }
  if (bytes.size() > live_format::MAX_FILE_BYTES) {
    fail(fmt::format("{}: larger than the content host serves", path));
    return {};
  }
  const std::string rel = _generator + "/" + std::string(path);
  write(_root / rel, bytes);
  return rel;
}

void Output::asset(const std::string& id, Asset asset) {
  Json files = Json::object();
  for (const auto& [role, path] : asset.files)
    files[role] = path;
  Json entry = {{"contract", asset.contract}, {"q", asset.q}, {"files", std::move(files)}};
  if (!asset.meta.is_null()) entry["meta"] = std::move(asset.meta);
  if (!asset.part.empty()) entry["part"] = asset.part;
  if (asset.review) entry["review"] = true;
  if (!live_format::is_known_contract(asset.contract)) return fail(fmt::format("{}: unknown contract", id));
  // The duplicate error is stored directly, since calling fail here would lock the mutex a second
  // time.
  std::lock_guard lock(_mutex);
  if (!_assets.emplace(id, std::move(entry)).second && _error.empty())
    _error = fmt::format("the asset {} is made twice", id);
}

void Output::pack_file(std::string_view app_path, std::string_view bytes) {
  if (!is_plain_path(app_path)) return fail(fmt::format("\"{}\" is not an app path", app_path));
  write(_root / PACK_DIR / app_path, bytes);
  std::lock_guard lock(_mutex);
  // All generators share the pack folder, so it cannot be cleared as a whole; this list tells the
  // next run which files there belong to this generator.
  _pack_files.emplace_back(app_path);
}

void Output::fail(std::string message) {
  std::lock_guard lock(_mutex);
  if (_error.empty()) _error = std::move(message);
}

qv::Result<void> Output::status() const {
  std::lock_guard lock(_mutex);
  if (!_error.empty()) return qv::fail(fmt::format("{}: {}", _generator, _error));
  return {};
}

Json Output::fragment() const {
  std::lock_guard lock(_mutex);
  Json assets = Json::object();
  for (const auto& [id, entry] : _assets)
    assets[id] = entry;
  std::vector<std::string> pack = _pack_files;
  // Threads append pack paths in whatever order they finish, so sorting is what keeps the
  // fragment's bytes the same from run to run.
  std::sort(pack.begin(), pack.end());
  return {{"assets", std::move(assets)}, {"pack", std::move(pack)}};
}

void parallel_for(int count, const std::function<void(int)>& body, int threads) {
  if (count <= 0) return;
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into 1.
  if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  threads = std::min(threads, count);
  if (threads == 1) {
    for (int i = 0; i < count; ++i)
      body(i);
    return;
  }
  // Each thread takes the next free index until none is left, so uneven pieces balance out. The
  // counter is declared before the pool because the jthreads join when the pool is destroyed,
  // which is also what makes the function wait. A body that throws on a pool thread ends the
  // program.
  std::atomic<int> next{0};
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int i = next++; i < count; i = next++)
        body(i);
    });
  }
}

qv::Result<RunSummary> run(const fs::path& root, std::span<const std::string> names,
                           const RunOptions& options) {
  std::vector<const Generator*> chosen;
  for (const Generator& g : generators()) {
    if (names.empty() || std::find(names.begin(), names.end(), g.name) != names.end()) chosen.push_back(&g);
  }
  // Checked before anything is deleted, so a misspelt name leaves the folder as it was.
  for (const std::string& name : names) {
    if (std::none_of(generators().begin(), generators().end(),
                     [&](const Generator& g) { return g.name == name; }))
      return qv::fail(fmt::format("no generator is called \"{}\"", name));
  }

  // What each chosen generator wrote last time goes first, so nothing stale survives.
  for (const Generator* g : chosen) {
    const fs::path fragment = root / PARTS_DIR / (std::string(g->name) + ".json");
    // The pack list has to be read before the fragment is removed below. A fragment that is absent
    // or does not parse just means that no pack files are removed.
    if (auto old = qv::io::read_file(fragment, live_format::MAX_MANIFEST_BYTES); old) {
      auto json = qv::io::parse_json(*old, qv::io::MANIFEST_JSON_LIMITS);
      if (json && (*json)["pack"].is_array()) {
        for (const Json& p : (*json)["pack"]) {
          std::error_code ec;
          if (p.is_string() && is_plain_path(p.get<std::string>()))
            fs::remove(root / PACK_DIR / p.get<std::string>(), ec);
        }
      }
    }
    if (auto gone = qv::io::remove_tree(root / g->name); !gone) return qv::fail(gone.error().message);
    std::error_code ec;
    fs::remove(fragment, ec);
  }

  // Held by pointer because an Output contains a mutex and cannot be moved.
  std::vector<std::unique_ptr<Output>> outputs;
  for (const Generator* g : chosen)
    outputs.push_back(std::make_unique<Output>(root, std::string(g->name), options.seed));
  // One slot per generator, so the threads never write to the same element. The thread count
  // passed below equals the number of generators, which gives each its own thread even beyond the
  // default limit of 8.
  std::vector<qv::Result<void>> results(chosen.size());
  // Generators run side by side, and each may fan its own work out with parallel_for.
  parallel_for(
      static_cast<int>(chosen.size()), [&](int i) { results[i] = chosen[i]->run(*outputs[i]); },
      static_cast<int>(chosen.size()));
  // Goes in list order, not in the order of finishing, so with several failed generators the
  // reported one does not depend on timing.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!results[i]) return qv::fail(fmt::format("{}: {}", chosen[i]->name, results[i].error().message));
    if (auto s = outputs[i]->status(); !s) return qv::fail(s.error().message);
    const fs::path fragment = root / PARTS_DIR / (std::string(chosen[i]->name) + ".json");
    if (auto made = qv::io::make_folders(fragment.parent_path()); !made)
      return qv::fail(made.error().message);
    if (auto w = qv::io::write_file_atomic(fragment, qv::io::dump_json(outputs[i]->fragment(), 1) + "\n"); !w)
      return qv::fail(w.error().message);
  }

  // The catalogue: every fragment the folder holds, so that running one generator keeps the others' entries.
  std::map<std::string, Json> assets;
  auto listed = qv::io::list_folder(root / PARTS_DIR);
  if (!listed) return qv::fail(listed.error().message);
  for (const std::string& name : *listed) {
    if (!name.ends_with(".json")) continue;
    auto text = qv::io::read_file(root / PARTS_DIR / name, live_format::MAX_MANIFEST_BYTES);
    if (!text) return qv::fail(text.error().message);
    auto json = qv::io::parse_json(*text, qv::io::MANIFEST_JSON_LIMITS);
    if (!json || !(*json)["assets"].is_object()) return qv::fail(fmt::format("{}: not a fragment", name));
    for (const auto& [id, entry] : (*json)["assets"].items()) {
      if (!assets.emplace(id, entry).second)
        return qv::fail(fmt::format("the asset {} is made by two generators", id));
    }
  }
  // Only the merged catalogue is renumbered; the fragments keep the numbers their generators gave.
  if (!options.against.empty()) {
    if (auto numbered = number_releases(root, options.against, assets); !numbered)
      return qv::fail(numbered.error().message);
  }
  Json catalogue_assets = Json::object();
  for (auto& [id, entry] : assets)
    catalogue_assets[id] = std::move(entry);
  const Json catalogue = {{"assets", std::move(catalogue_assets)}};
  if (auto w = qv::io::write_file_atomic(root / "catalogue.json", qv::io::dump_json(catalogue, 1) + "\n"); !w)
    return qv::fail(w.error().message);
  // The entries were moved out above, but their keys remain in the map, so its size is still the
  // number of assets.
  return RunSummary{static_cast<int>(chosen.size()), static_cast<int>(assets.size())};
}

}  // namespace qavrin::studio
