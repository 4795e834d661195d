// What the 3D screen tests share: a hidden window for the GL context, a sky with a sun, a plain coloured
// mesh, and the picture rendered, saved for a look and read back.
#pragma once

#include <glm/geometric.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/os/test_home.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/render/window.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d::test_scene {

inline Result<std::unique_ptr<render::Window>> hidden_window() {
  return render::Window::create(
      {.size = {64, 64}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden});
}

// A sky of `sky` (hex) with `ambient` light, and a sun "Sun" shining along `travel` (any length).
inline Result<DirectionalLight3D*> add_sky_and_sun(Node& root, std::string_view sky, float ambient,
                                                   glm::vec3 travel, Shadows shadows = Shadows::Off) {
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().sky_color = render::Color::from_hex(sky);
  env->environment().ambient_energy = ambient;
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  sun->set_shadows(shadows);
  auto aimed = sun->set_direction(glm::normalize(travel));
  if (!aimed) return std::unexpected(aimed.error());
  return sun;
}

// A mesh of `data` in a plain material of `albedo` (hex), named `name`, under `parent`.
inline Result<MeshInstance3D*> add_mesh(Node& parent, std::string name, render::MeshData data,
                                        std::string_view albedo) {
  auto mesh = render::Mesh::create(std::move(data));
  if (!mesh) return std::unexpected(mesh.error());
  auto material = std::make_shared<render::StandardMaterial>();
  material->set_albedo(render::Color::from_hex(albedo));
  auto* node = parent.add_child(std::make_unique<MeshInstance3D>(std::move(name)));
  node->set_mesh(std::move(*mesh));
  node->set_material(std::move(material));
  return node;
}

// `root` rendered into `view`, saved as `png_name` among the test outputs, and read back.
inline Result<render::Image> picture(Viewport3D& view, const Node& root, std::string_view png_name) {
  auto drawn = view.render(root);
  if (!drawn) return std::unexpected(drawn.error());
  const auto path = qv::os::test_output_path(png_name);
  auto saved = view.save_png(path);
  if (!saved) return fail(path.string() + ": " + saved.error().message);
  return view.read_pixels();
}

}  // namespace qv::scene3d::test_scene
