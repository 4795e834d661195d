// Loading a lava level, as the game does at each start: the course file read and parsed, one level taken into
// the course model, and the whole course scene built from it (lava plane with its noise textures, columns,
// road, portal or pool, embers). The course file is the one the build's studio made for the lava pack.
//
// BM_LoadCourse: read through the app files and parsed (ms, "kb" the file's size).
// BM_CourseModel/level: the course model and its rising lava (Course::build) of level 0, 1 or 2.
// BM_CourseScene/level: CourseView::build of that level, without the live dressing ("stones" drawn).
// BM_CourseTotal/level: all three, one level start as a child sees it before the dressing arrives.
// BM_LavaNoise: the lava plane's two 256 x 256 noise textures alone, which every scene build makes anew.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "games/lava/course.h"
#include "games/lava/course_view.h"
#include "kit/lava_view.h"

namespace {

using qavrin::lava::CourseData;

const CourseData& shipped() {
  static const CourseData data = [] {
    qv::io::mount(
        std::make_shared<qv::io::FolderSource>(std::filesystem::path(QV_BENCH_BUILD_DIR) / "studio/pack"),
        "lava");
    auto loaded = qavrin::lava::load_course();
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  return data;
}

void BM_LoadCourse(benchmark::State& state) {
  shipped();
  for (auto _ : state) {
    auto data = qavrin::lava::load_course();
    benchmark::DoNotOptimize(data);
  }
  state.counters["kb"] = static_cast<double>(qv::io::read_app_file(qavrin::lava::COURSE_PATH)->size()) / 1024;
}

void BM_CourseModel(benchmark::State& state) {
  const CourseData& data = shipped();
  const auto& level = data.levels[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    qavrin::lava::Course course;
    course.build(level, data.lava_y);
    benchmark::DoNotOptimize(course.sy.data());
  }
}

void BM_CourseScene(benchmark::State& state) {
  const CourseData& data = shipped();
  const auto& level = data.levels[static_cast<std::size_t>(state.range(0))];
  std::size_t drawn = 0;
  for (auto _ : state) {
    qv::SceneTree tree;
    auto* view = tree.root()->add_child(std::make_unique<qavrin::lava::CourseView>());
    if (!view->build(level, data.lava_y)) state.SkipWithError("the course scene was not built");
    drawn = view->stone_mmi ? view->stone_mmi->count() : 0;
  }
  state.counters["stones"] = static_cast<double>(drawn);
}

void BM_CourseTotal(benchmark::State& state) {
  shipped();
  for (auto _ : state) {
    auto data = qavrin::lava::load_course();
    qv::SceneTree tree;
    auto* view = tree.root()->add_child(std::make_unique<qavrin::lava::CourseView>());
    if (!data || !view->build(data->levels[static_cast<std::size_t>(state.range(0))], data->lava_y))
      state.SkipWithError("the level did not load");
  }
}

void BM_LavaNoise(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(qavrin::LavaView::make_textures());
}

BENCHMARK(BM_LoadCourse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseModel)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CourseScene)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseTotal)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LavaNoise)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
