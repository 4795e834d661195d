// MeshLod: distance level of detail for an animated character model.
//
// A MeshLod lives as a child of the model it serves. It swaps each mesh under the model for a reduced one
// when the camera is far (level 1 past DIST[0], level 2 past DIST[1], with HYST metres of hysteresis), and
// thins the model's animation at the same levels (every 1/30 s, then every 1/15 s). The reduced meshes are
// made once per mesh on the worker pool and shared by every model that shows that mesh: a second model
// that asks for a mesh already queued starts no second task. The reductions keep every vertex array as it
// is and only replace triangle index lists, so skinning, materials and per-instance overrides stay valid.
//
//   auto* lod = MeshLod::attach(*doll);   // under the doll, set up; freed with it
//   ...
//   MeshLod::tris_of(*doll);               // triangles shown now
//
// The camera is the one of the nearest WorldView3D above the model (its set camera, else the first
// Camera3D below the view); without one the level stays. "--lodforce=N" (0, 1 or 2) forces every model to
// level N whatever the distance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/os/args.h"
#include "engine/os/options.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/world_view3d.h"

namespace qv {
class WorkerPool;
}

namespace qavrin {

// Declares "--lodforce=N" in the app's option registry.
void declare_mesh_lod_options(qv::os::OptionRegistry& options);

class MeshLod : public qv::Node {
 public:
  // Camera distances (m) at which a model moves from level 0 to 1 and from 1 to 2.
  static constexpr std::array<float, 2> DIST = {2.5f, 9.0f};
  static constexpr float HYST = 0.6f;
  // The animation step (s) at levels 0, 1 and 2; 0 means every frame.
  static constexpr std::array<double, 3> ANIM_STEP = {0.0, 1.0 / 30.0, 1.0 / 15.0};
  // Meshes with fewer triangles are never reduced (a garment or a pair of shoes is reduced: a character's
  // clothes together hold about as many triangles as its body).
  static constexpr int MIN_TRIS = 400;
  // The states of a cache entry.
  static constexpr int PENDING = 0, READY = 1, SKIP = 2;

  MeshLod();
  ~MeshLod() override;

  // A new MeshLod added under `model` and set up: "--lodforce=" read from the user arguments, every mesh
  // instance below the model (any depth) with a mesh becomes an item, and a reduction is requested for each
  // item's mesh; the model's first animation player (any depth) is kept.
  static MeshLod* attach(qv::Node& model);
  // A MeshLod for a model always seen near (the hero): the picture keeps full detail whatever the distance
  // ("--lodforce=" still forces it) and the animation runs every frame, while the shadow map draws level
  // `shadow_level` (1 or 2) of each mesh once it is made, as a copy over only the vertices it uses.
  static MeshLod* attach_shadow(qv::Node& model, int shadow_level = 2);

  // The level to take from `level` at camera distance `distance_m`: climbs past DIST of each level (HYST
  // more for every step beyond the first in one call), then steps down below DIST of the level beneath minus
  // HYST. Pure; what each frame uses.
  static int choose_level(int level, float distance_m);

  // The forced level of "--lodforce=N" in `args`: N when it is 0, 1 or 2, else -1 (no force). Another
  // number, or text, forces nothing.
  static int forced_level(const qv::os::Args& args);

  // Triangles of the items' base meshes (full detail).
  int base_tris() const;
  // Triangles of the meshes the mesh instances under `node` (itself included, any depth) show now.
  static int64_t tris_of(const qv::Node& node);
  // Triangles of a mesh: each surface's corners / 3 (a mesh drawn without an index list counts 0).
  static int64_t tris_of_mesh(const qv::render::Mesh& mesh);

  int level() const { return _level; }
  // The level the shadow map draws when the picture's is lower; 0: the picture's.
  int shadow_level() const { return _shadow_level; }
  int force_level() const { return _force_level; }
  // -1 lifts the force; other values than 0, 1 or 2 are taken as -1.
  void set_force_level(int level);
  // Meshes whose reduced levels were made, over the whole run; it only grows.
  static int built();
  // The state of the cache entry of `mesh` (PENDING, READY, SKIP), or -1 when none was requested.
  static int state_of(const qv::render::Mesh& mesh);
  // Reduction tasks started over the whole run (one per distinct reduced mesh).
  static int tasks_started();

  // Whether the animation is thinned at levels 1 and 2 (the default). Off for the model the camera follows
  // (the player's): its meshes still go by distance, but it moves every frame, where a stutter would show.
  bool thins_animation() const { return _thins_animation; }
  void set_thins_animation(bool on);

  // While false the node does nothing each frame: no reduction is finished, and the level, the meshes shown
  // and the animation's processing stay as they are.
  bool enabled() const { return _enabled; }
  void set_enabled(bool on) { _enabled = on; }

  // The pool the reductions run on; made on first use for the tree of the first node that asks, and made
  // anew for another tree (entries still pending on the old pool are then never reduced).
  static qv::WorkerPool& pool(qv::SceneTree& tree);

 protected:
  void enter_tree() override;
  void exit_tree() override;
  void process(double dt_s) override;

 private:
  struct Item {
    qv::Weak<qv::scene3d::MeshInstance3D> instance;
    std::shared_ptr<qv::render::Mesh> base;
  };

  void collect(qv::Node& node);
  void request_all();
  void request(const std::shared_ptr<qv::render::Mesh>& mesh);
  void finish_one();
  void apply();
  void thin_animation(double dt_s);
  qv::scene3d::Camera3D* camera();

  std::vector<Item> _items;
  qv::Weak<qv::scene3d::AnimationPlayer> _anim;
  qv::Weak<qv::scene3d::WorldView3D> _view;
  qv::Weak<qv::scene3d::Camera3D> _found_camera;  // the first camera below the view, when it sets none
  int _level = 0;
  int _applied = -1;  // the level last applied; -1 before the first
  bool _applied_pending = false;
  double _anim_gathered_s = 0.0;
  bool _enabled = true;
  bool _requested = false;
  int _force_level = -1;
  int _shadow_level = 0;
  bool _by_distance = true;  // false: the picture's level moves only by "--lodforce="
  bool _thins_animation = true;
};

}  // namespace qavrin
