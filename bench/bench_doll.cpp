// The doll, side by side in one run, on the studio's own figures served from memory (a warm live cache
// without its disk reads):
//   ImportFilesAlone  import_gltf of every file one doll reads (body, tee, pants, shoes, base and style
//                     hair, the two clip files) and the face atlas decoded: the floor.
//   DollBuildWarm     Doll::build of that look: the same files plus fingerprints, rebinding, hide masks, hair
//                     dye, body rebuild and clip adaptation. "x import" is its time over the floor (goal at
//                     most 1.5).
//   EightDolls        the resident memory that 8 built dolls add ("MB for 8").
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/studio_doll.h"
#include "engine/core/scene_tree.h"
#include "engine/scene3d/gltf_scene.h"

namespace {

using qavrin::bench::build_doll;
using qavrin::bench::host;

double& import_s() {
  static double seconds = 0.0;
  return seconds;
}

void BM_ImportFilesAlone(benchmark::State& state) {
  qavrin::bench::Host& h = host();
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& glb : h.glbs) {
      auto scene =
          qv::scene3d::import_gltf(std::span(reinterpret_cast<const uint8_t*>(glb.data()), glb.size()));
      if (!scene) {
        state.SkipWithError("a file did not import");
        return;
      }
      benchmark::DoNotOptimize(scene);
    }
    auto image =
        qv::render::decode_image(std::span(reinterpret_cast<const uint8_t*>(h.atlas.data()), h.atlas.size()));
    benchmark::DoNotOptimize(image);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  import_s() = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImportFilesAlone)->Unit(benchmark::kMillisecond);

void BM_DollBuildWarm(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto doll = build_doll();
    if (!doll) {
      state.SkipWithError("the doll did not build");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(doll);
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (import_s() > 0) state.counters["x import"] = mean / import_s();
}
BENCHMARK(BM_DollBuildWarm)->Unit(benchmark::kMillisecond);

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

void BM_EightDolls(benchmark::State& state) {
  (void)build_doll();  // the shared parts (clip tables, shader sources) are made before measuring
  for (auto _ : state) {
    const double before = resident_mb();
    std::vector<std::unique_ptr<qv::scene3d::Node3D>> dolls;
    for (int i = 0; i < 8; ++i)
      dolls.push_back(build_doll());
    state.counters["MB for 8"] = resident_mb() - before;
    benchmark::DoNotOptimize(dolls);
  }
}
BENCHMARK(BM_EightDolls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
