/*
 * Copies a doll into a private world with two lights and a camera, poses the copy when it has a
 * "stand" animation, renders it over several frames and returns the pixels as a shared image. The
 * coroutine frame owns the world and the viewport, so an early return frees both.
 */
#include "kit/party/portrait.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <numbers>

#include "engine/core/scene_tree.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/deep_copy.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/viewport3d.h"

namespace qavrin::Portrait {
namespace {

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// Searches depth first in child order, so a player deep under the first child wins over one
// directly under the second. `node` itself is not tested.
qv::scene3d::AnimationPlayer* first_player(qv::Node& node) {
  for (const auto& child : node.children()) {
    if (auto* player = dynamic_cast<qv::scene3d::AnimationPlayer*>(child.get())) return player;
    if (auto* deeper = first_player(*child)) return deeper;
  }
  return nullptr;
}

}  // namespace

qv::Task<PtDraw::Tex> from_doll(qv::Node* host, const qv::scene3d::Node3D* doll, int size) {
  if (!host || !doll || !host->is_inside_tree() || size < 1 || size > MAX_SIZE) co_return nullptr;
  co_await qv::bind(*host);
  qv::SceneTree* tree = host->tree();

  auto copied = qv::scene3d::deep_copy(*doll);
  if (!copied || !*copied) co_return nullptr;
  auto world = std::make_unique<qv::scene3d::Node3D>("PortraitWorld");
  qv::Node* figure = world->add_child(std::move(*copied));
  if (auto* player = first_player(*figure); player && player->has_animation("stand")) {
    if (player->play("stand")) player->seek(STAND_POSE_S);
  }

  auto* ambient = world->add_child(std::make_unique<qv::scene3d::AmbientLight3D>("Ambient"));
  ambient->set_color({1, 0.97f, 0.94f, 1});
  ambient->set_energy(0.9f);
  auto* sun = world->add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Light"));
  sun->set_energy(0.9f);
  sun->set_rotation(glm::angleAxis(25 * DEG, glm::vec3{0, 1, 0}) *
                    glm::angleAxis(-35 * DEG, glm::vec3{1, 0, 0}));
  auto* camera = world->add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  camera->set_fov_y(FOV_DEG * DEG);
  camera->set_position({0, EYE_Y, EYE_Z});
  (void)camera->look_at({0, EYE_Y, 0});

  // Declared after `world`, so it is destroyed first, while the camera it was given still exists.
  auto view = qv::scene3d::Viewport3D::create({size, size});
  if (!view) co_return nullptr;
  (*view)->set_transparent_background(true);
  (*view)->set_samples(2);
  (*view)->set_camera(camera);
  for (int i = 0; i < FRAMES; ++i) {
    co_await tree->next_frame();
    if (!(*view)->render(*world, 0.0)) co_return nullptr;
  }
  auto image = (*view)->read_pixels();
  if (!image || image->width <= 0 || image->height <= 0) co_return nullptr;
  // The transparent render is premultiplied; pictures are straight alpha.
  bool any = false;
  // Dividing by alpha undoes the premultiplying, and a / 2 rounds to nearest: 64 at alpha 128
  // gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, so both
  // are skipped. The min keeps a channel larger than its alpha from wrapping in the byte cast.
  for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
    const int a = image->pixels[i + 3];
    if (a == 0) continue;
    any = true;
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c)
      image->pixels[i + c] = static_cast<uint8_t>(std::min(255, (image->pixels[i + c] * 255 + a / 2) / a));
  }
  // With no pixel above alpha 0 the caller gets null instead of an invisible picture.
  if (!any) co_return nullptr;
  image->touch();
  co_return std::make_shared<const qv::render::Image>(std::move(*image));
}

}  // namespace qavrin::Portrait
