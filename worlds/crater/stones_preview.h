// StonesPreview: the lava course's stone and road pieces in the course's glowing stone material over a lava
// plane: a group of stones, or ("road") a 30 m winding road with curbs and pillars; it shoots the scene's
// named views to PNG files and quits ("out"), or shows one view and stays open.
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/task.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/world_view3d.h"
#include "worlds/crater/crater_tools.h"

namespace qavrin {

class StonesPreview : public qv::scene3d::WorldView3D {
 public:
  static constexpr float ROAD_W = 2.8f;
  static constexpr float ROAD_LEN = 30.0f;

  struct RoadPoint {
    glm::vec3 p, t, right;
  };
  struct RoadLine {
    std::vector<glm::vec3> points;
    std::vector<float> lengths;  // arc length at each point
    float total() const { return lengths.empty() ? 0 : lengths.back(); }
    RoadPoint at(float s) const;
  };

  explicit StonesPreview(crater_tools::Options options);

  // The road's centre line for lava height L and a climb of `rise` metres.
  static RoadLine road_line(float lava_y, float rise);
  // The vertical stretch of a stone, curb or pillar whose top is at y over lava at L.
  static float stretch(float y, float lava_y);
  // The course's stone shader source with its glow band reaching `glow` metres over the lava (default 0.25).
  static std::string stone_shader_source(float glow = 0.25f);

  float lava_y() const { return _lava_y; }
  const std::vector<std::string>& log_lines() const { return _lines; }
  // Placed stones, curbs and pillars, for a look from a test.
  int placed() const { return _placed; }

 protected:
  void ready() override;

 private:
  struct View {
    std::string name;
    glm::vec3 from, to;
    float fov_deg;
  };
  void _say(std::string line);
  std::shared_ptr<qv::render::ShaderMaterial> _stone_material();
  void _place(int piece, int variant, float x, float z, float y, float r, float yaw);
  void _figure(glm::vec3 spot);
  void _group();
  void _road();
  std::vector<View> _views() const;
  qv::Task<void> _series();

  crater_tools::Options _options;
  std::vector<std::string> _lines;
  float _lava_y = -0.9f;
  std::vector<std::vector<std::shared_ptr<qv::render::Mesh>>> _meshes;  // per piece
  std::shared_ptr<qv::render::Shader> _stone_shader;
  RoadLine _line;
  int _placed = 0;
  qv::Weak<qv::scene3d::Camera3D> _camera;
};

}  // namespace qavrin
