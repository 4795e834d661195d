// Thumbs: one PNG picture of every GLB piece in a folder, each framed by its own bounds, and "_info.json"
// (the framing box and triangle count of every piece rendered) beside them; then it quits.
#pragma once

#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/task.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/world_view3d.h"
#include "worlds/crater/crater_tools.h"

namespace qavrin {

class Thumbs : public qv::scene3d::WorldView3D {
 public:
  explicit Thumbs(crater_tools::Options options);

  // The ".glb" files of `dir` without that ending, sorted.
  static std::vector<std::string> piece_names(std::string_view dir);
  // The framing box of a subtree under the parent transform `t` (empty boxes of children skipped).
  static qv::render::Aabb framing_box(const qv::Node& node, const glm::mat4& t);

  const qv::Json& info() const { return _info; }

 protected:
  void ready() override;

 private:
  qv::Task<void> _run();

  crater_tools::Options _options;
  qv::Json _info = qv::Json::object();
  qv::Weak<qv::scene3d::Camera3D> _camera;
};

}  // namespace qavrin
