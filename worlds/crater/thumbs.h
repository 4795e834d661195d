// Thumbs: one PNG picture of every GLB piece in a folder ("dir"), each framed by its own bounds, and
// "_info.json" (the framing box and triangle count of every piece rendered) beside them in "out"; then it
// quits.
#pragma once

#include <glm/mat4x4.hpp>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/task.h"
#include "engine/render/environment.h"
#include "engine/render/mesh.h"
#include "worlds/crater/crater_tools.h"

namespace qv::scene3d {
class WorldEnvironment;
}

namespace qavrin {

class Thumbs : public crater_tools::ToolScene {
 public:
  explicit Thumbs(crater_tools::Options options);

  // The ".glb" files of `dir` without that ending, sorted.
  static std::vector<std::string> piece_names(std::string_view dir);
  // The framing box of a subtree under the parent transform `t`: each mesh's bounds under its transform,
  // merged over the children; empty boxes of children are skipped.
  static qv::render::Aabb framing_box(const qv::Node& node, const glm::mat4& t);
  // The camera's way out from the box's centre for a piece (unit).
  static glm::vec3 view_dir(std::string_view piece);

  const qv::Json& info() const { return _info; }

 protected:
  void ready() override;

 private:
  qv::Task<void> _run();

  qv::Json _info = qv::Json::object();
  qv::Weak<qv::scene3d::WorldEnvironment> _env;
  std::optional<qv::Task<void>> _running;
};

}  // namespace qavrin
