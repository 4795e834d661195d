/*
 * Lays figures out in a grid of cells inside one 3D scene and renders that scene to a PNG and an
 * image. The constructor sets up light, background and optional floor strips, add puts the pieces
 * of a figure into a cell, and render places a camera that frames the whole grid. All three share
 * the scene root, so pieces must be added before render is called. The grid is centred on the
 * origin, with row 0 at the top.
 */
#include "tools/studio/contact_sheet.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>

#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/render/texture.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"

namespace qavrin::studio {

using qv::render::Color;

ContactSheet::ContactSheet(int columns, int rows, glm::vec2 cell_m, bool floors)
    : _columns(columns), _rows(rows), _cell(cell_m) {
  auto* env = _root.add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
  env->environment().sky_color = Color::from_hex("eef1f5");
  env->environment().ambient_energy = 0.45f;
  auto* sun = _root.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
  (void)sun->set_direction(glm::normalize(glm::vec3(-0.35f, -0.8f, -0.55f)));
  sun->set_energy(1.0f);
  sun->set_shadows(qv::scene3d::Shadows::On);
  for (int r = 0; floors && r < rows; ++r) {
    auto floor = qv::render::Mesh::create(qv::render::plane_mesh({.size = {cell_m.x * 0.9f, 0.6f}}));
    if (!floor) continue;
    auto* node = _root.add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Floor"));
    node->set_mesh(std::move(*floor));
    node->set_material(plain(Color::from_hex("d9dde3"), 0.9f));
    // One strip serves a whole row: a plane 0.9 cells wide, stretched by the number of columns.
    // Its height uses the same formula as add, so the two must change together for figures to
    // stand on it.
    node->set_scale({static_cast<float>(columns), 1, 1});
    node->set_position({0,
                        (static_cast<float>(rows - 1 - r) - 0.5f * static_cast<float>(rows - 1)) * cell_m.y -
                            0.5f * cell_m.y + 0.06f,
                        0});
  }
}

void ContactSheet::add(int column, int row, std::vector<SheetPiece> pieces, float yaw, glm::vec3 offset) {
  const float x = (static_cast<float>(column) - 0.5f * static_cast<float>(_columns - 1)) * _cell.x;
  // The ground line lies 0.06 above the cell's lower edge. With two rows of height 1.5, row 0
  // stands at 0.75 - 0.75 + 0.06 = 0.06 and row 1 at -1.44.
  const float y = (static_cast<float>(_rows - 1 - row) - 0.5f * static_cast<float>(_rows - 1)) * _cell.y -
                  0.5f * _cell.y + 0.06f;
  for (SheetPiece& p : pieces) {
    qv::render::MeshData data;
    data.positions = p.mesh.positions;
    data.normals = p.mesh.normals;
    data.uvs = p.mesh.uvs;
    data.indices = p.mesh.indices;
    // UVs and colours are used when there is one per vertex; otherwise the piece is built without
    // them.
    if (data.uvs.size() != data.positions.size()) data.uvs.clear();
    if (p.colors.size() == data.positions.size()) data.colors = p.colors;
    auto mesh = qv::render::Mesh::create(std::move(data));
    if (!mesh) continue;
    auto* node = _root.add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Piece"));
    node->set_mesh(std::move(*mesh));
    node->set_material(p.material);
    node->set_position(glm::vec3(x, y, 0) + offset);
    // The piece turns about its own origin, so yaw does not rotate the offset.
    node->set_rotation(glm::angleAxis(yaw, glm::vec3(0, 1, 0)));
  }
}

qv::Result<qv::render::Image> ContactSheet::render(int pixels_per_cell, const std::filesystem::path& png) {
  const float width = _cell.x * static_cast<float>(_columns), height = _cell.y * static_cast<float>(_rows);
  const float fov = 8.0f * 3.14159265f / 180.0f;
  // The narrow 8° view keeps perspective slight, which puts the camera far away: a grid 3 high
  // needs 1.5 / tan(4°) + 1, about 22.5. The clip planes scale with this distance.
  const float distance = 0.5f * height / std::tan(0.5f * fov) + 1.0f;
  auto* camera = _root.add_child(std::make_unique<qv::scene3d::Camera3D>());
  camera->set_fov_y(fov);
  camera->set_clip(distance * 0.5f, distance * 2.0f);
  camera->set_position({0, height * 0.08f, distance});
  if (auto looked = camera->look_at({0, 0, 0}); !looked) return std::unexpected(looked.error());
  // Both sides use the same pixels per unit, so cells are not stretched: four columns of 1 x 1.5
  // cells at 300 pixels give a width of 800.
  const qv::render::Vec2i size{
      static_cast<int>(std::lround(width / _cell.y * static_cast<float>(pixels_per_cell))),
      pixels_per_cell * _rows};
  auto view = qv::scene3d::Viewport3D::create(size);
  if (!view) return std::unexpected(view.error());
  (*view)->set_samples(2);
  if (auto r = (*view)->render(_root); !r) return std::unexpected(r.error());
  if (auto s = (*view)->save_png(png); !s) return std::unexpected(s.error());
  return (*view)->read_pixels();
}

std::shared_ptr<qv::render::StandardMaterial> ContactSheet::plain(Color srgb, float roughness) {
  auto m = std::make_shared<qv::render::StandardMaterial>();
  m->set_albedo(srgb);
  m->set_roughness(roughness);
  // Drawing both faces keeps open surfaces visible from behind.
  m->set_cull_mode(qv::render::CullMode::Disabled);
  return m;
}

std::shared_ptr<qv::render::StandardMaterial> ContactSheet::textured(const std::vector<std::uint8_t>& rgba,
                                                                     int width, int height, Color tint,
                                                                     bool vertex_colors) {
  qv::render::Image image(width, height, qv::render::PixelFormat::Rgba8);
  // Replaces the whole pixel buffer, so rgba must hold width x height x 4 bytes.
  image.pixels = rgba;
  auto m = plain(tint);
  m->set_albedo_texture(qv::render::Texture::create(qv::render::TextureImage::from_image(image)));
  if (vertex_colors) m->set_vertex_color(qv::render::VertexColor::AsSrgbAlbedo);
  return m;
}

}  // namespace qavrin::studio
