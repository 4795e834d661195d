// Eight walking figures (60 bones, about 10k triangles each) drawn offscreen at 1280x720 with their shadows:
// skinned against the same meshes drawn unskinned (ms per frame of real time; the rasteriser's own threads
// aside the CPU time is the main thread's), and the CPU time of one animation update of the eight players
// (the clips sampled and blended, the bone poses set and the skeletons' global poses made). Runs with
// SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/frame_bench.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/test_figure.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace {

namespace s3 = qv::scene3d;

constexpr int FIGURES = 8;
const s3::test_figure::Options FIGURE{.fingers = true, .braid = 13, .segments = 12};

struct Crowd {
  qv::Node world{"World"};
  std::vector<s3::Skeleton3D*> skeletons;
  std::vector<s3::AnimationPlayer*> players;
  std::vector<s3::MeshInstance3D*> bodies;
  int bones = 0;
};

enum class Skinning { On, Off };

void build(Crowd& crowd, Skinning skinning) {
  auto* sun = crowd.world.add_child(std::make_unique<s3::DirectionalLight3D>("Sun"));
  sun->set_shadows(s3::Shadows::On);
  (void)sun->set_direction(glm::normalize(glm::vec3(-0.5f, -0.8f, -0.35f)));
  auto ground = crowd.world.add_child(std::make_unique<s3::MeshInstance3D>("Ground"));
  ground->set_mesh(*qv::render::Mesh::create(qv::render::plane_mesh({.size = {12, 8}})));
  ground->set_material(std::make_shared<qv::render::StandardMaterial>());
  for (int i = 0; i < FIGURES; ++i) {
    s3::test_figure::Figure f = s3::test_figure::walking_figure(FIGURE);
    f.root->set_position({static_cast<float>(i % 4) * 1.2f - 1.8f, 0, static_cast<float>(i / 4) * -1.5f});
    f.root->set_rotation_y(0.4f);
    if (skinning == Skinning::Off) f.body->set_skin(nullptr);
    f.player->set_update_mode(s3::UpdateMode::Manual);
    (void)f.player->play("walk");
    f.player->advance(0.13 * i);  // each in its own phase
    crowd.bones = f.skeleton->bone_count();
    crowd.skeletons.push_back(f.skeleton);
    crowd.players.push_back(f.player);
    crowd.bodies.push_back(f.body);
    crowd.world.add_child(std::move(f.root));
  }
  auto* camera = crowd.world.add_child(std::make_unique<s3::Camera3D>());
  camera->set_position({0, 1.8f, 5.2f});
  (void)camera->look_at({0, 0.7f, -0.7f});
}

void animate(Crowd& crowd, double dt) {
  for (s3::AnimationPlayer* p : crowd.players)
    p->advance(dt);
  for (s3::Skeleton3D* s : crowd.skeletons)
    benchmark::DoNotOptimize(s->global_poses().data());
}

void figures_frame(benchmark::State& state, Skinning skinning) {
  auto frame = qavrin::bench::open_offscreen_view(state);
  if (!frame) return;
  auto& view = frame->view;
  {
    Crowd crowd;
    build(crowd, skinning);
    for (auto _ : state) {
      // Both ways the clips move on, so the frames differ only in how the bodies are drawn.
      animate(crowd, 1.0 / 60);
      (void)view->render(crowd.world);
      qavrin::bench::finish_frame(*view);
    }
    const auto& stats = view->stats();
    state.counters["draw_calls"] = stats.draw_calls;
    state.counters["skinned_draws"] = stats.skinned_draws;
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["tris_per_figure"] = crowd.bodies[0]->mesh()->triangle_count();
    state.counters["bones_per_figure"] = crowd.bones;
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
}

void BM_FiguresSkinned(benchmark::State& state) {
  figures_frame(state, Skinning::On);
}
BENCHMARK(BM_FiguresSkinned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiguresUnskinned(benchmark::State& state) {
  figures_frame(state, Skinning::Off);
}
BENCHMARK(BM_FiguresUnskinned)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's animation update of the eight players, without drawing: no GL needed.
void BM_AnimationUpdate8Players(benchmark::State& state) {
  Crowd crowd;
  build(crowd, Skinning::On);
  for (auto _ : state)
    animate(crowd, 1.0 / 60);
  state.counters["bones_per_figure"] = crowd.bones;
  state.counters["tracks_per_clip"] = crowd.players[0]->animation("walk")->track_count();
}
BENCHMARK(BM_AnimationUpdate8Players)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
