// CraterPreview: builds the lava crater from a folder of GLB pieces with the crater builder (the tools' band
// shader), prints what the build gives, and either shoots its 21 named views to PNG files and quits ("out")
// or shows one view and stays open. Options: "dir" (the pieces), "out" (the pictures' folder), "only".
#pragma once

#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/task.h"
#include "engine/scene3d/node3d.h"
#include "games/lava/crater/crater_plan.h"
#include "kit/world_env.h"
#include "worlds/crater/crater_tools.h"

namespace qavrin {

class CraterPreview : public crater_tools::ToolScene {
 public:
  struct View {
    std::string name;
    glm::vec3 from, to;
    float fov_deg;
    float lava;  // crater-local
  };

  explicit CraterPreview(crater_tools::Options options);

  // The 21 views of the series, in order, for this plan.
  static std::vector<View> views(const lava::CraterPlan& plan);
  // The largest edge-to-edge gap between the standing discs of consecutive ledges (never below 0).
  static float widest_gap(const lava::CraterPlan& plan);

  qv::scene3d::Node3D* crater() const { return _crater.get(); }
  // The views shot so far, in order.
  const std::vector<std::string>& shot_names() const { return _shot; }

 protected:
  void ready() override;

 private:
  void _extras();
  qv::Task<void> _series();

  lava::CraterPlan _plan;
  WorldEnv _env;
  qv::Weak<qv::scene3d::Node3D> _crater;
  std::vector<std::string> _shot;
  std::optional<qv::Task<void>> _running;
};

}  // namespace qavrin
