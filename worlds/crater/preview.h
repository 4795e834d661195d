// CraterPreview: builds the lava crater from a folder of GLB pieces with the crater builder, prints what the
// build gives, and either shoots its 21 named views to PNG files and quits ("out") or shows one view and
// stays open.
#pragma once

#include <string>
#include <vector>

#include "engine/core/task.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/world_view3d.h"
#include "games/lava/crater/crater_plan.h"
#include "worlds/crater/crater_tools.h"

namespace qavrin {

class CraterPreview : public qv::scene3d::WorldView3D {
 public:
  struct View {
    std::string name;
    glm::vec3 from, to;
    float fov_deg;
    float lava;
  };

  explicit CraterPreview(crater_tools::Options options);

  // The 21 views of the series, in order, for this plan.
  static std::vector<View> views(const lava::CraterPlan& plan);
  // The largest edge-to-edge gap between the standing discs of consecutive ledges (never below 0).
  static float widest_gap(const lava::CraterPlan& plan);

  const std::vector<std::string>& log_lines() const { return _lines; }

 protected:
  void ready() override;

 private:
  void _say(std::string line);
  void _set_view(glm::vec3 from, glm::vec3 to, float fov_deg);
  qv::Task<void> _series();

  crater_tools::Options _options;
  std::vector<std::string> _lines;
  lava::CraterPlan _plan;
  qv::Weak<qv::scene3d::Node3D> _crater;
  qv::Weak<qv::scene3d::Camera3D> _camera;
};

}  // namespace qavrin
