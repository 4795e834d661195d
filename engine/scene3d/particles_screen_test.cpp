// A burst of glowing particles over dark ground, saved as particles.png in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/particles3d.h"
#include "engine/scene3d/test_scene.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

using render::Color;

// Renders one additive spark burst in a hidden window and judges the picture by sampled
// brightness. The test builds a small tree, steps the emitter by hand, aims a camera, draws
// through a viewport and then reads pixels back. Each fallible step is asserted before its result
// is dereferenced, so a failure ends the test there. Brightness is the plain sum of the first
// three bytes of a four-byte pixel, from 0 to 765.
int luminance(const render::Image& image, int x, int y) {
  const uint8_t* px = image.row(y) + x * 4;
  return px[0] + px[1] + px[2];
}

TEST(ParticlesScreen, ABurstGlowsInOneDraw) {
  auto window = test_scene::hidden_window();
  ASSERT_TRUE(window.has_value()) << window.error().message;

  Node root("Root");
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("101418");

  auto spark_mesh = render::Mesh::create(
      render::sphere_mesh({.radius = 0.05f, .height = 0.1f, .radial_segments = 8, .rings = 4}));
  ASSERT_TRUE(spark_mesh.has_value());
  auto glow = std::make_shared<render::StandardMaterial>();
  glow->set_shading(render::Shading::Unshaded);
  glow->set_blend_mode(render::BlendMode::Add);
  // Sparks that wrote depth could hide those drawn after them; without it, overlapping sparks add
  // up whatever their order.
  glow->set_depth_write(render::DepthWrite::Off);

  auto* burst = root.add_child(std::make_unique<Particles3D>("Burst"));
  burst->set_mesh(std::move(*spark_mesh));
  burst->set_material(glow);
  burst->set_amount(300);
  burst->set_one_shot(true);
  burst->set_lifetime(1.2f);
  burst->set_spread(0.7f);
  burst->set_speed(2.0f, 4.0f);
  burst->set_gravity({0, -6.0f, 0});
  burst->set_seed(19);
  burst->set_color_ramp(render::Gradient({{0, Color::from_hex("fff2a0")},
                                          {0.5f, Color::from_hex("ff7a20")},
                                          {1, Color::from_hex("a01800").with_alpha(0.0f)}}));
  burst->set_size(1.4f, 0.4f);
  // 24 steps of 1/60 s make 0.4 s, a third of the 1.2 s lifetime, so the whole burst must still be
  // alive below.
  for (int i = 0; i < 24; ++i)
    burst->update(1.0f / 60.0f);
  ASSERT_EQ(burst->alive_count(), 300);

  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 1.0f, 4.5f});
  camera->set_fov_y(50.0f * std::numbers::pi_v<float> / 180.0f);
  ASSERT_TRUE(camera->look_at({0, 1.0f, 0}).has_value());

  auto view = Viewport3D::create({480, 360});
  ASSERT_TRUE(view.has_value()) << view.error().message;
  auto image = test_scene::picture(**view, root, "particles.png");
  ASSERT_TRUE(image.has_value()) << image.error().message;
  EXPECT_EQ((*view)->stats().draw_calls, 1);  // every spark in one draw
  // The burst rises from the emitter at the bottom centre into a fan; the corners stay sky.
  int lit = 0;
  // Every fourth pixel both ways gives 120 x 90 = 10800 samples, so more than 150 lit ones is
  // about 1.4% of the picture.
  for (int y = 0; y < 360; y += 4)
    for (int x = 0; x < 480; x += 4)
      lit += luminance(*image, x, y) > 200 ? 1 : 0;
  EXPECT_GT(lit, 150);
  // The sky colour 101418 sums to 16 + 20 + 24 = 60, which leaves a margin of 20 under the limit.
  EXPECT_LT(luminance(*image, 4, 4), 80);
  EXPECT_LT(luminance(*image, 475, 4), 80);
}

}  // namespace
}  // namespace qv::scene3d
