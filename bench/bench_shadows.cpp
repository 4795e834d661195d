// One island frame at 1280x720 in the sun, drawn offscreen: the ground, the sea, the sky pass with clouds and
// fog, a few shapes and 200 stones drawn as copies, with the sun's shadow map on (arg 1) against the same
// frame with it off (arg 0), side by side in one run. Real time is the frame's time with the rasteriser
// finished (one pixel read back); CPU time is the main thread's share of it. Runs with
// SDL_VIDEODRIVER=offscreen when no display is set.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/ground_view.h"
#include "kit/sea_view.h"
#include "kit/test_island.h"

namespace {

using namespace qavrin;
using qv::scene3d::MeshInstance3D;

MeshInstance3D* add_shape(qv::Node& world, qv::render::MeshData data, glm::vec3 at) {
  auto mesh = qv::render::Mesh::create(std::move(data));
  if (!mesh) return nullptr;
  auto* node = world.add_child(std::make_unique<MeshInstance3D>());
  node->set_mesh(*mesh);
  node->set_material(std::make_shared<qv::render::StandardMaterial>());
  node->set_position(at);
  return node;
}

void BM_IslandFrame(benchmark::State& state) {
  const bool shadows = state.range(0) != 0;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  auto window = qv::render::Window::create({.size = {64, 64},
                                            .vsync = qv::render::Vsync::Off,
                                            .visibility = qv::render::WindowVisibility::Hidden});
  if (!window) return state.SkipWithError(window.error().message.c_str());
  auto view = qv::scene3d::Viewport3D::create({1280, 720});
  if (!view) return state.SkipWithError(view.error().message.c_str());
  (*view)->set_render_settings({.shadows = shadows});
  {
    auto field = Qtrn::from_bytes(test_island::make_island(129, 128).bytes());
    if (!field) return state.SkipWithError("no field");
    qv::Node world("World");
    auto* env = world.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
    qv::render::Environment& e = env->environment();
    e.background = qv::render::Background::Sky;
    e.sky.clouds = 0.45f;
    e.tone_mapping = qv::render::ToneMapping::Aces;
    auto* sun = world.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
    (void)sun->set_direction({0.45f, -0.62f, 0.64f});
    sun->set_shadows(qv::scene3d::Shadows::On);
    GroundView ground;
    Waves waves;
    SeaView sea;
    if (!ground.build(world, *field) || !sea.build(world, *field, waves, qv::Json::object()))
      return state.SkipWithError("shaders missing");
    ground.set_fog({0.6f, 0.75f, 0.9f}, 0.0065f);
    sea.set_fog({0.6f, 0.75f, 0.9f}, 0.0065f);
    // What a world frame holds near the hero: a few actors' worth of shapes and a field of props.
    auto ground_at = [&](float x, float z, float up) {
      return glm::vec3(x, (*field)->height_at(x, z) + up, z);
    };
    add_shape(world, qv::render::capsule_mesh({.radius = 0.3f, .height = 1.5f}), ground_at(36, -12, 0.75f));
    add_shape(world, qv::render::box_mesh({.size = {1, 1, 1}}), ground_at(40, -8, 0.5f));
    add_shape(world, qv::render::sphere_mesh({}), ground_at(33, -6, 0.5f));
    auto* stones = add_shape(
        world, qv::render::sphere_mesh({.radius = 0.3f, .height = 0.4f, .radial_segments = 12, .rings = 6}),
        {0, 0, 0});
    auto copies = std::make_shared<qv::render::InstanceSet>();
    copies->resize(200);
    for (std::size_t k = 0; k < 200; ++k) {
      float x = 26.0f + static_cast<float>(k % 20) * 1.1f, z = -22.0f + static_cast<float>(k / 20) * 2.2f;
      copies->set_transform(k, glm::translate(glm::mat4(1.0f), ground_at(x, z, 0.1f)));
    }
    if (stones) stones->set_instances(copies);
    // The hero's view: a follow camera a few metres behind and above, over the beach toward the sea.
    auto* camera = world.add_child(std::make_unique<qv::scene3d::Camera3D>());
    camera->set_position({30, 4.5f, -20});
    (void)camera->look_at({45, 0, 5});
    (*view)->set_camera(camera);
    double t = 0;
    uint8_t pixel[4];
    for (auto _ : state) {
      t += 1.0 / 60;
      sea.update(t, camera->global_position());
      ground.flush_imprints({30, -20}, t);
      (void)(*view)->render(world, t);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, (*view)->target().framebuffer());
      glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      benchmark::DoNotOptimize(pixel[0]);
    }
    state.counters["draw_calls"] = (*view)->stats().draw_calls;
    state.counters["shadow_draws"] = (*view)->stats().shadow_draws;
    state.counters["triangles"] = static_cast<double>((*view)->stats().triangles);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  }
  view->reset();
}
BENCHMARK(BM_IslandFrame)->ArgName("shadows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
