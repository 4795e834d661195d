// StonesPreview: the lava course's stone and road pieces in the course's glowing stone material over a lava
// plane: a group of stones, or ("road") a 30 m winding road with curbs and pillars. It shoots the scene's
// named views to PNG files and quits ("out"), or shows one view and stays open. Options: "dir", "lava_y",
// "glow", "road", "rise", "tex", "out", "only".
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/task.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "kit/world_env.h"
#include "worlds/crater/crater_tools.h"

namespace qavrin {

class StonesPreview : public crater_tools::ToolScene {
 public:
  static constexpr float ROAD_W = 2.8f;
  static constexpr float ROAD_LEN = 30.0f;
  static constexpr float DEFAULT_LAVA_Y = -0.9f;
  // The pieces, in the order they are read.
  static constexpr std::string_view PIECES[] = {"lava-stone",       "lava-stone-start", "lava-stone-goal",
                                                "lava-road-curb-a", "lava-road-curb-b", "lava-road-curb-c",
                                                "lava-road-pillar"};

  struct RoadPoint {
    glm::vec3 p{}, t{0, 0, -1}, right{1, 0, 0};
  };
  // The road's centre line: samples every 0.05 of t with their arc lengths.
  struct RoadLine {
    std::vector<glm::vec3> points;
    std::vector<float> lengths;
    float total() const { return lengths.empty() ? 0 : lengths.back(); }
    // The road at arc length s, by bisection over the samples.
    RoadPoint at(float s) const;
  };
  struct View {
    std::string name;
    glm::vec3 from, to;
    float fov_deg;
  };

  explicit StonesPreview(crater_tools::Options options);

  static RoadLine road_line(float lava_y, float rise);
  // The vertical stretch of a stone, curb or pillar whose top is at y over lava at L.
  static float stretch(float y, float lava_y) { return std::max(1.0f, (y - lava_y + 0.4f) / 1.7f); }
  // The course's stone shader source, its glow band reaching `glow` metres over the lava when given.
  static std::string stone_source(std::optional<float> glow);
  // The views of the group scene (road false) or the road scene.
  static std::vector<View> views(bool road, float lava_y, const RoadLine& line);

  float lava_y() const { return _lava_y; }
  const RoadLine& line() const { return _line; }
  // How many meshes each piece holds, in PIECES order.
  std::vector<int> mesh_counts() const;
  // Stones, curbs and pillars placed.
  int placed() const { return _placed; }

 protected:
  void ready() override;

 private:
  std::shared_ptr<qv::render::ShaderMaterial> _stone_material();
  // Places mesh v of piece `piece` turned by `yaw`, `r` across and stretched to reach under the lava.
  void _place(int piece, int v, float x, float z, float y, float r, float yaw);
  void _figure(glm::vec3 spot);
  void _group();
  void _road();
  qv::Task<void> _series();

  float _lava_y = DEFAULT_LAVA_Y;
  WorldEnv _env;
  std::vector<std::vector<std::shared_ptr<qv::render::Mesh>>> _meshes;
  std::shared_ptr<qv::render::Shader> _stone_shader;
  RoadLine _line;
  int _placed = 0;
  std::optional<qv::Task<void>> _running;
};

}  // namespace qavrin
