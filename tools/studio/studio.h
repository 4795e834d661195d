// qavrin-studio: the content tool. Each generator makes one kind of content (the island, the lava course,
// ...) and writes it as a source folder for qavrin-publish: asset files below <out>/<generator>/, their
// catalogue entries, and the files that go into the app's packs below <out>/pack/<app path>. The program
// merges the catalogue entries of every generator into <out>/catalogue.json (see tools/content_publish.h).
//
// Everything a generator writes follows from its seed alone: the same seed gives the same bytes, whatever
// the machine, the thread count or the order in which generators run.
//
// Adding a generator: write `qv::Result<void> generate_<name>(Output&)` in its own file under tools/studio/,
// add one line for it to GENERATORS in tools/studio/generators.cpp and its file to the studio library's
// sources in tools/studio/CMakeLists.txt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::studio {

// One catalogue entry.
struct Asset {
  std::string contract = "v1";               // one of live_format::KNOWN_CONTRACTS
  int q = 1;                                 // the release number; raise it when the files change
  std::map<std::string, std::string> files;  // role to the path that Output::file returned
  qv::Json meta;                             // null, or the release's meta object
  std::string part;                          // "" for the main manifest, else a part name ("terrain")
  bool review = false;
};

// What one generator writes. Safe to call from several threads at once.
class Output {
 public:
  Output(std::filesystem::path root, std::string generator, std::uint32_t seed);

  const std::string& generator() const { return _generator; }
  // The generator's own seed, derived from the program's seed and the generator's name.
  std::uint32_t seed() const { return _seed; }
  // A seed for one named piece of the generator's work, so that pieces stay independent of each other.
  std::uint32_t seed_of(std::string_view piece) const;

  // Writes an asset file to <root>/<generator>/<path> and returns the path to name in Asset::files.
  std::string file(std::string_view path, std::string_view bytes);
  // A catalogue entry; an id given twice is an error.
  void asset(const std::string& id, Asset asset);
  // A file of the app's packs: <root>/pack/<app_path> ("worlds/start/data/start-style.json").
  void pack_file(std::string_view app_path, std::string_view bytes);
  // Records a failure; the first one is what the generator's run reports.
  void fail(std::string message);

  // After the run: the first failure, the catalogue entries and the pack files written.
  qv::Result<void> status() const;
  qv::Json fragment() const;

 private:
  void write(const std::filesystem::path& path, std::string_view bytes);

  std::filesystem::path _root;
  std::string _generator;
  std::uint32_t _seed;
  mutable std::mutex _mutex;
  std::map<std::string, qv::Json> _assets;
  std::vector<std::string> _pack_files;
  std::string _error;
};

struct Generator {
  std::string_view name;
  std::string_view help;  // one line for --help
  qv::Result<void> (*run)(Output&);
};

// Every generator, in the order --help lists them.
std::span<const Generator> generators();

struct RunOptions {
  std::uint32_t seed = 1;
  int threads = 0;  // 0: one per hardware thread, at most 8
  // A content host's tree that this folder is published into: an asset whose files differ from every release
  // the tree holds of it gets the next release number, one with the same files keeps that release's number.
  std::filesystem::path against;
};

struct RunSummary {
  int generators = 0;
  int assets = 0;  // in the merged catalogue
};

// Runs the named generators (all of them when `names` is empty) into `root`, each replacing what it wrote
// before, then merges the catalogue from every generator's entries that the folder holds.
qv::Result<RunSummary> run(const std::filesystem::path& root, std::span<const std::string> names,
                           const RunOptions& options);

// Runs body(i) for i in [0, count) on up to `threads` threads (see RunOptions::threads). Each call must
// write only its own results, so the outcome does not depend on the scheduling.
void parallel_for(int count, const std::function<void(int)>& body, int threads = 0);

// A small, fast generator of random numbers; the same seed gives the same sequence everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : _s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  std::uint64_t next() {
    std::uint64_t z = (_s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // In [-1, 1], roughly normal (the sum of three uniforms).
  double bell() { return (uniform() + uniform() + uniform()) * (2.0 / 3.0) - 1.0; }

 private:
  std::uint64_t _s;
};

// FNV-1a of a text mixed into a seed.
std::uint32_t mix_seed(std::uint32_t seed, std::string_view text);

}  // namespace qavrin::studio
