// SeaView: the sea of a world, one flat grid mesh (the node "Sea") that the sea shader (kit/shaders/sea.glsl)
// raises to the water surface.
//
// The grid is finest in its middle and its cells widen fourfold toward the rim; every frame it moves under
// the camera in steps of one central cell, so the vertices stay put on the water while the camera moves.
// The shader gets the terrain's heights as a texture (to colour the water by its depth and meet the shore),
// the wave set's arrays with the looping sea clock, the sea look, the fog, the sun and an edge fade. It
// repeats the wave set's sum and its four rounds of inversion, so what is drawn is what the hero floats on.
#pragma once

#include <glm/vec3.hpp>

#include <memory>

#include "engine/core/error.h"
#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/qtrn.h"
#include "kit/waves.h"

namespace qavrin {

enum class EdgeFade { Off, On };

class SeaView : public qv::Object {
 public:
  static constexpr float WA = 0.5f;  // the linear share of the grid's warp
  static constexpr int MIN_CELLS = 60;
  static constexpr int MAX_CELLS = 512;
  static constexpr int DEFAULT_CELLS = 84;
  static constexpr float MAX_SPAN_M = 300.0f;

  SeaView() = default;
  ~SeaView() override;

  // Makes the node "Sea" under `parent` (cells: segments per side, clamped to MIN_CELLS..MAX_CELLS), bakes
  // the height texture and hands the shader the field, the waves and the look. Fails, adding nothing, when
  // the sea shader cannot be read.
  qv::Result<void> build(qv::Node& parent, std::shared_ptr<const Qtrn> field, const Waves& waves,
                         const qv::Json& look, int cells = DEFAULT_CELLS);
  void set_waves(const Waves& waves);
  // A sea look from SeaParams::parse; what it lacks takes the defaults.
  void set_look(const qv::Json& look);
  void set_edge_fade(EdgeFade fade);
  void set_fog(glm::vec3 linear_color, float density);
  // Toward the sun; normalised here.
  void set_sun(glm::vec3 direction);
  // Once a frame: the sea clock, and the grid moved under the camera.
  void update(double t, glm::vec3 camera_position);

  qv::scene3d::MeshInstance3D* node() const { return _node.get(); }
  const std::shared_ptr<qv::render::ShaderMaterial>& material() const { return _material; }
  float span() const { return _span; }
  float cell_w() const { return _cell_w; }
  int segments() const { return _segments; }
  int tri_count() const { return _tri_count; }

  // The field's heights as n x n half floats, in the field's order.
  static qv::render::TextureImage bake_heights(const Qtrn& field);

 private:
  std::shared_ptr<qv::render::ShaderMaterial> _material;
  qv::Weak<qv::scene3d::MeshInstance3D> _node;
  std::shared_ptr<qv::render::Texture> _height_texture;
  float _span = 0;
  float _cell_w = 1;
  int _segments = 0;
  int _tri_count = 0;
};

}  // namespace qavrin
