// SceneCollector: turns a 3D world in a scene tree into one frame for the renderer.
//
// It walks the subtree once, carrying world transforms down: every surface of a visible MeshInstance3D that
// has a material becomes a draw (a skinned one in its skeleton's space, with its bone matrices), every
// visible DirectionalLight3D, AmbientLight3D or OmniLight3D a light, and the first WorldEnvironment gives the
// environment (a default one otherwise). Its arrays are kept between frames, so a steady world is collected
// without allocating.
#pragma once

#include <vector>

#include "engine/core/node.h"
#include "engine/render/renderer3d.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"

namespace qv::scene3d {

class SceneCollector {
 public:
  // The frame borrows from the collector and from the tree until the next collect() or a change to the tree.
  // camera null: the first Camera3D under root, or one at the origin when there is none.
  // fov_scale: see Camera3D::projection.
  const render::Frame3D& collect(const Node& root, const Camera3D* camera, float aspect, double time_s,
                                 float fov_scale = 1.0f);

  // The first Camera3D under root in tree order, or null.
  static const Camera3D* find_camera(const Node& root);

 private:
  void walk(const Node& node, const glm::mat4& parent_world);
  // Appends the bone matrices of a skinned instance and gives the box its vertices can reach, in the
  // skeleton's space; false when the skin does not fit the mesh (it is drawn unskinned then).
  bool add_bones(const MeshInstance3D& instance, const render::Mesh& mesh, render::Aabb& box);

  struct BoneRange {
    std::size_t first_item, items;  // the draws of one instance
    std::size_t first_bone, bones;
  };

  std::vector<render::DrawItem> _items;
  std::vector<glm::mat4> _bones;
  std::vector<BoneRange> _bone_ranges;
  std::vector<render::DirectionalLight> _lights;
  std::vector<render::AmbientLight> _ambient_lights;
  std::vector<render::PointLight> _point_lights;
  const render::Environment* _environment = nullptr;
  render::Frame3D _frame;
};

}  // namespace qv::scene3d
