// CourseView: one lava level in play, the course model and its queries (Course) together with the 3D scene
// made of them.
//
// build() lays out, from the course data alone, an endless-looking lava plane (LavaView), one glowing column
// per drawn stone (one instance set in the stone material), the road strip over the path stones, the
// crater's fallback lava disc, an exit portal behind the goal of a level without a crater, drifting embers
// and a splash for falls. The level is playable from then on. Three dressings then replace parts of it
// with live assets, each on its own and each either whole or not at all: the crater model (else the crater
// stones stay columns under a portal near the crater's top), sculpted rocks for the columns and a textured
// road with curbs and pillars.
//
// The stone material colours every stone, rock, curb and pillar: near the lava it turns orange and glows,
// 0.25 m above it it shows its own colour. Its lava height follows the lava as it rises, outside the crater
// (covering) and inside it (the rising lava), so a stone the lava reaches glows where it stands.
//
// The game makes a CourseView under the level's world node, calls build(), starts the three dressings
// without awaiting them and frees the view with the level. Each frame: update_hazard() with the characters,
// follow() with the player; the view's own process() moves a rise of the lava on, pulses the portal and
// runs the particles.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/task.h"
#include "engine/render/instance_set.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/omni_light3d.h"
#include "engine/scene3d/particles3d.h"
#include "games/lava/course.h"

namespace qavrin {
class Live;
class LavaView;
}  // namespace qavrin

namespace qavrin::lava {

class CourseView : public qv::scene3d::Node3D, public Course {
 public:
  // The stone material's source: a lit opaque surface with the parameters "lava_y" (the lava height
  // outside the crater, default -0.45) and "crater_lava" (x, z of the crater's centre, the zone's radius
  // and the crater's lava height; a height under -999 leaves the crater out).
  static const std::string_view STONE_SHADER;

  static constexpr float PLANE_SIZE = 500;
  // The stone column: a cylinder of unit top radius this tall, reaching at least COLUMN_FOOT under the lava.
  static constexpr float COLUMN_H = 1.7f;
  static constexpr float COLUMN_FOOT = 0.4f;
  static constexpr float COLUMN_TURN = 1.7f;  // radians per stone index
  // Where the crater's fallback portal stands: above the crater's origin, toward -z, and its stone radius.
  static constexpr float FALLBACK_PORTAL_DZ = -3.5f;
  static constexpr float FALLBACK_PORTAL_R = 3.4f;
  // Half the road's width for the curbs, whatever the strip's own width.
  static constexpr float ROAD_HALF = 1.4f;
  static constexpr float CURB_STEP = 1.0f;
  static constexpr float PILLAR_STEP = 5.0f;
  // The live pieces of the crater, in the order they are fetched.
  static constexpr std::array<std::string_view, 13> CRATER_PIECES = {
      "lava-crater-gate",       "lava-crater-wall-b", "lava-crater-wall-a", "lava-crater-cone",
      "lava-crater-skirt-gate", "lava-vent-rim",      "lava-ledge-m",       "lava-ledge-l",
      "lava-sun-shaft",         "lava-exit-beacon",   "lava-sky-disc",      "lava-crater-pool",
      "lava-crater-band"};

  // Where a drawn stone's copy is: its instance set and index there; a rock's mesh has its origin at the
  // stone's top, a column's at its middle.
  struct InstRef {
    std::shared_ptr<qv::render::InstanceSet> set;
    int index = -1;
    bool rock = false;
  };

  CourseView();
  ~CourseView() override;

  // Takes the level into the course model (Course::build) and builds the scene. Fails, in Hebrew, only when
  // the lava plane's shader cannot be read; the model is taken even then. Once per view.
  qv::Result<void> build(const CourseLevel& level, float lava_y);

  // Advances the crater's rising lava for these characters and shows it (the crater model's lava, else the
  // fallback disc). Nothing without a rising lava.
  void update_hazard(float dt, const std::vector<HazardPlayer>& players);
  // Plays the splash at the lava's surface at (x, z).
  void splash_at(float x, float z);
  // Centres the lava plane on (x, z), where the player is.
  void follow(float x, float z);
  // The camera that the embers and the splash face.
  void set_camera(qv::scene3d::Camera3D* camera) { _camera = camera; }

  // The live dressings; each does nothing while `live` is missing or offline, and nothing once the view is
  // freed under it.
  qv::Task<void> attach_crater(qv::Weak<Live> live);
  qv::Task<void> attach_rock_stones(qv::Weak<Live> live);
  qv::Task<void> attach_road_assets(qv::Weak<Live> live);

  bool crater_loaded() const { return _crater.is_alive(); }
  // The height the crater's lava is drawn at (world), or NaN without a rising lava.
  float drawn_crater_lava() const { return _drawn_crater_y; }
  // The stone material's parameter values now.
  float glow_lava_y() const;

  // The scene. Nodes are children of the view.
  qv::Weak<LavaView> lava_view;
  qv::Weak<qv::scene3d::MeshInstance3D> lava;  // the plane "Lava"
  std::shared_ptr<qv::render::InstanceSet> stone_mmi;
  qv::Weak<qv::scene3d::MeshInstance3D> stone_node;  // "Stones", drawing stone_mmi
  std::shared_ptr<qv::render::ShaderMaterial> stone_mat;
  std::vector<InstRef> inst_map;  // by stone index; set null for a stone not drawn
  qv::Weak<qv::scene3d::MeshInstance3D> road_node;
  qv::Weak<qv::scene3d::MeshInstance3D> pool;
  std::array<std::shared_ptr<qv::render::StandardMaterial>, 2> exit_beams;
  std::array<qv::Weak<qv::scene3d::MeshInstance3D>, 2> exit_spin;
  std::shared_ptr<qv::render::StandardMaterial> exit_spot_mat;
  qv::Weak<qv::scene3d::OmniLight3D> exit_lamp;
  qv::Weak<qv::scene3d::Particles3D> embers;
  qv::Weak<qv::scene3d::Particles3D> splash;
  // The rock instance sets that replaced the columns, and the curbs and pillars of the road.
  std::vector<qv::Weak<qv::scene3d::MeshInstance3D>> rock_nodes;
  std::vector<qv::Weak<qv::scene3d::MeshInstance3D>> road_extras;

 protected:
  void process(double dt_s) override;

 private:
  void _build_stones(bool crater_only);
  glm::mat4 _stone_transform(int i, bool rock) const;
  void _build_exit_at(glm::vec3 place, float stone_r);
  void _build_particles();
  void _build_road();
  void _refresh_instances();
  void _update_glow();
  void _fall_back_crater();

  qv::Weak<qv::scene3d::Node3D> _crater;  // the crater model's root, once loaded
  qv::Weak<qv::scene3d::Camera3D> _camera;
  std::shared_ptr<qv::render::Texture> _dot;
  float _drawn_crater_y;
  double _time_s = 0;
  bool _built = false;
};

}  // namespace qavrin::lava
