// Contact sheets of the studio's figures for its screen tests: figures posed on the CPU, laid out in a grid
// and photographed from the front by one long lens, so every cell is drawn at the same scale.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/node.h"
#include "engine/render/color.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "tools/studio/figure_mesh.h"

namespace qavrin::studio {

struct SheetPiece {
  FigureMesh mesh;  // metres, posed
  std::shared_ptr<qv::render::ShaderMaterial> material;
  std::vector<glm::vec4> colors{};  // per vertex, for a material that reads vertex colours
};

class ContactSheet {
 public:
  // cell_m: the width and height of a cell in metres.
  ContactSheet(int columns, int rows, glm::vec2 cell_m, bool floors = true);

  // Places a figure in a cell, turned about y by yaw (0 faces the camera), its feet on the cell's floor.
  void add(int column, int row, std::vector<SheetPiece> pieces, float yaw = 0.0f,
           glm::vec3 offset = glm::vec3(0));
  // Renders at pixels_per_cell and writes the PNG; the picture is returned for checks.
  qv::Result<qv::render::Image> render(int pixels_per_cell, const std::filesystem::path& png);

  static std::shared_ptr<qv::render::StandardMaterial> plain(qv::render::Color srgb, float roughness = 0.7f);
  static std::shared_ptr<qv::render::StandardMaterial> textured(const std::vector<std::uint8_t>& rgba,
                                                                int width, int height, qv::render::Color tint,
                                                                bool vertex_colors = false);

 private:
  int _columns, _rows;
  glm::vec2 _cell;
  qv::Node _root{"Sheet"};
};

}  // namespace qavrin::studio
