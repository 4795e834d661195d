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

#include "engine/core/scene_tree.h"
#include "engine/scene3d/gltf_scene.h"
#include "kit/doll/doll.h"
#include "kit/live.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/figures.h"
#include "tools/studio/pixels.h"

namespace {

using qv::Json;
namespace st = qavrin::studio;

struct Host {
  qv::SceneTree tree;
  qavrin::Live* live = nullptr;
  std::map<std::string, std::string> files;
  std::vector<std::string> glbs;  // every model a build of the look reads
  std::string atlas;
  Json manifest = {{"v", 1}, {"n", 1}, {"assets", Json::object()}, {"releases", Json::object()}};

  Json file(const std::string& bytes, const char* ext) {
    const std::string hash = qavrin::Live::sha256_hex(bytes);
    files[hash] = bytes;
    return {{"h", hash}, {"e", ext}};
  }
  void add(const std::string& asset, const std::string& glb, Json meta, Json more = Json::object()) {
    Json f = {{"gd", file(glb, "glb")}};
    f.update(more);
    manifest["assets"][asset] = {{"cur", asset + "@1"}};
    manifest["releases"][asset + "@1"] = {{"a", asset}, {"c", "skel-1"}, {"q", 1}, {"f", f}, {"m", meta}};
    glbs.push_back(glb);
  }

  Host() {
    const auto body = st::make_body("ng9ze");
    const auto bm = st::body_model(body);
    atlas = st::encode_webp(st::face_atlas(), -1);
    add(st::body_asset_id("ng9ze"), bm.glb, {{"gd", bm.gd}}, {{"face", file(atlas, "webp")}});
    for (const char* key : {"tee", "pants", "shoes"}) {
      const auto gm = st::garment_model(body, st::make_garment(body, key));
      add("avatar-part/" + st::garment_node_name("ng9ze", key), gm.glb,
          {{"gd", gm.gd}, {"forBody", st::body_release_id("ng9ze")}});
    }
    for (const char* style : {"base", "bob"}) {
      const auto hm = st::hair_model(body, st::make_hair(body, style, 7));
      add("avatar-part/" + st::hair_asset_name("ng9ze", style), hm.glb, {{"gd", hm.gd}});
    }
    add("clips/clips-a", st::clip_file_model("clips-a", body.rig), Json::object());
    add("clips/clips-fix", st::clip_file_model("clips-fix", body.rig), Json::object());
    live = tree.root()->add_child(std::make_unique<qavrin::Live>());
    live->inject(manifest);
    live->mock_fetch = [this](const std::string& url) -> std::string {
      auto f = url.find("/f/");
      auto it = f == std::string::npos ? files.end() : files.find(url.substr(f + 3, 64));
      return it == files.end() ? "" : it->second;
    };
  }
};

Host& host() {
  static Host h;
  return h;
}

const Json LOOK = {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}};

qv::Task<void> build_into(qavrin::doll::Doll& doll, std::unique_ptr<qv::scene3d::Node3D>& out) {
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll.build(LOOK);
  out = co_await std::move(build);
}

std::unique_ptr<qv::scene3d::Node3D> build_doll() {
  qavrin::doll::Doll doll(host().live);
  std::unique_ptr<qv::scene3d::Node3D> node;
  qv::Task<void> t = build_into(doll, node);
  return node;
}

double& import_s() {
  static double seconds = 0.0;
  return seconds;
}

void BM_ImportFilesAlone(benchmark::State& state) {
  Host& h = host();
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
