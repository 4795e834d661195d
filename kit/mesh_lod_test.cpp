/*
 * Steps a small scene tree by hand and checks which level, mesh and animation mode a model ends up
 * with. World supplies the view, a camera at the origin and models at a chosen z, so z is the
 * camera distance. Reductions are made on a worker pool, so a test that needs one waits in
 * run_until_built before it looks at the result. The counts of built meshes and started tasks run
 * on from test to test, so they are read before a model is added and only the difference is
 * compared.
 */
#include "kit/mesh_lod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/os/args.h"
#include "engine/render/mesh.h"
#include "engine/scene3d/animation.h"
#include "engine/scene3d/animation_library.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/world_view3d.h"

namespace qavrin {
namespace {

using qv::scene3d::AnimationPlayer;
using qv::scene3d::Camera3D;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;
using qv::scene3d::UpdateMode;
using qv::scene3d::WorldView3D;

// A bumpy n x n grid of quads (2 n² triangles) in two surfaces, the halves of its rows.
std::shared_ptr<qv::render::Mesh> grid(int n) {
  // For n = 40 this gives 41 x 41 = 1681 vertices and 1600 quads, so 3200 triangles, the figure
  // the tests below compare with.
  qv::render::MeshData data;
  for (int z = 0; z <= n; ++z) {
    for (int x = 0; x <= n; ++x) {
      const float h = 0.02f * std::sin(x * 0.3f) * std::cos(z * 0.2f);
      data.positions.push_back({x / float(n), h, z / float(n)});
      data.normals.push_back({0, 1, 0});
    }
  }
  for (int z = 0; z < n; ++z) {
    for (int x = 0; x < n; ++x) {
      // Rows are n + 1 vertices long. With n = 40, the quad at x = 0, z = 1 has a = 41, b = 42, c
      // = 82 and d = 83. The order a, c, b turns the face towards +y, as the normals say.
      const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + (n + 1), d = c + 1;
      data.indices.insert(data.indices.end(), {a, c, b, b, c, d});
    }
  }
  // Counting in whole quads of 6 indices keeps the split from cutting a quad in two. For n = 40,
  // 9600 indices are 1600 quads, so half is 4800; for n = 3, 9 quads split into 4 and 5.
  const uint32_t half = static_cast<uint32_t>(data.indices.size() / 6 / 2 * 6);
  data.surfaces.push_back({.name = "a", .first = 0, .count = half});
  data.surfaces.push_back(
      {.name = "b", .first = half, .count = static_cast<uint32_t>(data.indices.size()) - half});
  auto mesh = qv::render::Mesh::create(std::move(data));
  EXPECT_TRUE(mesh.has_value());
  return mesh ? *mesh : nullptr;
}

// The clip is long enough that no test plays it to its loop point, so the difference of two
// positions is the time the player advanced.
qv::scene3d::AnimationLibrary one_clip() {
  qv::scene3d::Animation clip;
  clip.set_length_s(100.0f);
  clip.set_loop_mode(qv::scene3d::LoopMode::Loop);
  qv::scene3d::AnimationLibrary lib;
  EXPECT_TRUE(lib.add_animation("idle", clip).has_value());
  return lib;
}

// A world view with a camera at the origin and models placed along +z.
struct World {
  // Declared first because the initialisers of view and camera below use it. The tree owns the
  // nodes; the pointers here and in Model only refer to them.
  qv::SceneTree tree;
  WorldView3D* view = tree.root()->add_child(std::make_unique<WorldView3D>());
  Camera3D* camera = view->add_child(std::make_unique<Camera3D>());

  struct Model {
    Node3D* root;
    MeshInstance3D* body;
    AnimationPlayer* player;
    MeshLod* lod;
  };

  // The MeshLod is attached last, since attach collects the meshes and the player it finds below
  // the root at that moment. With shadow_only the model gets its level only for the shadow map.
  Model add_model(std::shared_ptr<qv::render::Mesh> mesh, float z, bool shadow_only = false) {
    auto* root = view->add_child(std::make_unique<Node3D>("Model"));
    root->set_position({0, 0, z});
    auto* body = root->add_child(std::make_unique<MeshInstance3D>("Body"));
    body->set_mesh(std::move(mesh));
    auto* player = root->add_child(std::make_unique<AnimationPlayer>("Player"));
    EXPECT_TRUE(player->add_clip_set("", one_clip()).has_value());
    EXPECT_TRUE(player->play("idle").has_value());
    return {root, body, player, shadow_only ? MeshLod::attach_shadow(*root) : MeshLod::attach(*root)};
  }

  // `built` is a total for the whole run, not a number of new meshes, so callers pass the earlier
  // count plus one. The result is false when the 20 s limit passes first.
  bool run_until_built(int built) {
    return tree.run_until_realtime([&] { return MeshLod::built() >= built; }, 20.0);
  }
};

// The limits themselves don't move a level: 2.5 stays at 0 and 9.0 at 1. Going down, level 2 holds
// to 9.0 - 0.6 = 8.4 and level 1 to 2.5 - 0.6 = 1.9. A jump from 0 to 2 in one call needs 9.0 +
// 0.6 = 9.6, so 9.3 gives 1 and 9.7 gives 2.
TEST(MeshLod, ChoosesTheLevelWithHysteresis) {
  struct Case {
    int from;
    float distance_m;
    int want;
  } cases[] = {
      {0, 2.5f, 0},  {0, 2.6f, 1},  {1, 9.0f, 1}, {1, 9.1f, 2}, {2, 8.5f, 2},  {2, 8.4f, 2},
      {2, 8.3f, 1},  {1, 1.95f, 1}, {1, 1.9f, 1}, {1, 1.8f, 0}, {0, 9.3f, 1},  {0, 9.7f, 2},
      {0, 10.0f, 2}, {2, 1.0f, 0},  {2, 5.0f, 1}, {0, 0.0f, 0}, {2, 40.0f, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeshLod::choose_level(c.from, c.distance_m), c.want) << c.from << " at " << c.distance_m;
}

// The whole value must be a number from 0 to 2, so "1x" and an empty value force nothing. When the
// option is given twice, the last one wins.
TEST(MeshLod, ReadsTheForcedLevelFromItsOption) {
  struct Case {
    std::vector<std::string> args;
    int want;
  } cases[] = {
      {{}, -1},
      {{"--lodforce=0"}, 0},
      {{"--lodforce=2"}, 2},
      {{"--lodforce=3"}, -1},
      {{"--lodforce=-1"}, -1},
      {{"--lodforce=1x"}, -1},
      {{"--lodforce="}, -1},
      {{"--lodforce"}, -1},
      {{"--lodforce=2", "--lodforce=1"}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeshLod::forced_level(qv::os::Args::parse(c.args)), c.want) << ::testing::PrintToString(c.args);
}

TEST(MeshLod, ASharedMeshIsReducedOnceAndShownByEveryModel) {
  World world;
  auto mesh = grid(40);
  const int tasks = MeshLod::tasks_started();
  const int built = MeshLod::built();
  auto a = world.add_model(mesh, 20.0f);
  auto b = world.add_model(mesh, 30.0f);
  // The second model finds the entry of the first still pending, so two models add one task.
  EXPECT_EQ(MeshLod::tasks_started(), tasks + 1);
  EXPECT_EQ(MeshLod::state_of(*mesh), MeshLod::PENDING);
  EXPECT_EQ(a.lod->base_tris(), 3200);

  ASSERT_TRUE(world.run_until_built(built + 1));
  // One model finishes the reduction, and the other may have had its turn earlier in that frame.
  // One more step lets both show it.
  world.tree.step(1.0 / 60);
  EXPECT_EQ(MeshLod::built(), built + 1);
  EXPECT_EQ(MeshLod::state_of(*mesh), MeshLod::READY);
  for (const auto& model : {a, b}) {
    EXPECT_EQ(model.lod->level(), 2);
    EXPECT_NE(model.body->mesh(), mesh);
    EXPECT_EQ(model.body->mesh(), a.body->mesh()) << "both show the one reduced mesh";
    // The bound is 2240 triangles, a loose one, so the test doesn't depend on the exact result of
    // the reduction.
    EXPECT_LT(MeshLod::tris_of(*model.root), 3200 * 7 / 10);
    // Only triangle lists change: the vertices, surfaces and their names stay.
    EXPECT_EQ(model.body->mesh()->data().positions, mesh->data().positions);
    EXPECT_EQ(model.body->mesh()->surface_count(), 2);
    EXPECT_EQ(model.body->mesh()->surface(1).name, "b");
  }
  // Coming close swaps the base back; a third model of the mesh starts no task.
  a.root->set_position({0, 0, 1.0f});
  // At 1.0 m the model is below both 8.4 and 1.9, so it drops from level 2 to 0 in a single frame.
  world.tree.step(1.0 / 60);
  EXPECT_EQ(a.lod->level(), 0);
  EXPECT_EQ(a.body->mesh(), mesh);
  EXPECT_EQ(MeshLod::tris_of(*a.root), 3200);
  world.add_model(mesh, 5.0f);
  EXPECT_EQ(MeshLod::tasks_started(), tasks + 1);
}

TEST(MeshLod, ShowsTheBaseWhilePendingAndTheReductionOnceFinished) {
  World world;
  auto mesh = grid(40);
  const int built = MeshLod::built();
  auto model = world.add_model(mesh, 5.0f);
  model.lod->set_force_level(1);
  // The first frame cannot have finished the task: its result comes back at the next frame's start.
  world.tree.step(1.0 / 60);
  // The level changes at once although its mesh isn't there yet; until then the model keeps
  // showing the base.
  EXPECT_EQ(model.lod->level(), 1);
  EXPECT_EQ(model.body->mesh(), mesh);
  ASSERT_TRUE(world.run_until_built(built + 1));
  // The node that finished the reduction shows it in that same frame.
  EXPECT_NE(model.body->mesh(), mesh);
  EXPECT_LT(MeshLod::tris_of(*model.root), 3200);
}

// A model always near (the hero): the picture keeps its full mesh and animation at any distance, the
// shadow map gets the coarsest level, and the shadow goes where the picture already shows that level.
TEST(MeshLod, AShadowLodKeepsThePictureFullAndGivesTheShadowTheCoarsestLevel) {
  World world;
  auto mesh = grid(40);
  const int built = MeshLod::built();
  // At 30 m a model attached the usual way would go to level 2, so level 0 below shows that
  // distance is ignored here.
  auto model = world.add_model(mesh, 30.0f, true);
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.body->shadow_mesh(), nullptr) << "nothing while the reduction is pending";
  ASSERT_TRUE(world.run_until_built(built + 1));
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.lod->level(), 0);
  EXPECT_EQ(model.body->mesh(), mesh);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Frame) << "the animation is not thinned";
  const auto shadow = model.body->shadow_mesh();
  ASSERT_NE(shadow, nullptr);
  // Fewer than 1600 of the 3200 triangles may be left, and below fewer than 840 of the 1681
  // vertices.
  EXPECT_LT(MeshLod::tris_of_mesh(*shadow), 3200 / 2);
  EXPECT_EQ(shadow->surface_count(), mesh->surface_count());
  // Only the vertices its triangles use, each one of the base's.
  const auto& base = mesh->data().positions;
  EXPECT_LT(shadow->vertex_count(), mesh->vertex_count() / 2);
  for (const glm::vec3& p : shadow->data().positions)
    EXPECT_NE(std::ranges::find(base, p), base.end());

  model.lod->set_force_level(2);
  world.tree.step(1.0 / 60);
  EXPECT_NE(model.body->mesh(), mesh);
  // The picture's level 2 mesh keeps all the base vertices and the shadow copy only the used ones,
  // yet both hold the same number of triangles.
  EXPECT_EQ(MeshLod::tris_of(*model.root), MeshLod::tris_of_mesh(*shadow));
  EXPECT_EQ(model.body->shadow_mesh(), nullptr) << "the picture shows that level already";
  model.lod->set_force_level(-1);
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.body->mesh(), mesh);
  // The same pointer as before: the copy is kept while the picture stands in for it and isn't made
  // anew.
  EXPECT_EQ(model.body->shadow_mesh(), shadow);
  // Another mesh set from outside drops the shadow copy that stood for the old one.
  model.body->set_mesh(grid(2));
  // No step comes between, so the shadow mesh has to go within set_mesh itself and not at the next
  // frame.
  EXPECT_EQ(model.body->shadow_mesh(), nullptr);
}

TEST(MeshLod, ASmallMeshIsNeverReducedButItsAnimationIsThinned) {
  World world;
  auto mesh = grid(12);  // 288 triangles
  const int tasks = MeshLod::tasks_started();
  auto model = world.add_model(mesh, 20.0f);
  EXPECT_EQ(MeshLod::tasks_started(), tasks);
  // 288 is under MIN_TRIS, so the entry is settled at the request and there is nothing to wait
  // for.
  EXPECT_EQ(MeshLod::state_of(*mesh), MeshLod::SKIP);
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.lod->level(), 2);
  EXPECT_EQ(model.body->mesh(), mesh);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Manual);
  // At level 2 the clip moves only once 1/15 s has gathered, by all of it at once.
  const float start = model.player->current_position_s();
  // These two frames and the one before gather at most 3/60 s, less than the 4/60 s that level 2
  // waits for.
  for (int frame = 0; frame < 2; ++frame)
    world.tree.step(1.0 / 60);
  EXPECT_FLOAT_EQ(model.player->current_position_s(), start);
  for (int frame = 0; frame < 2; ++frame)
    world.tree.step(1.0 / 60);
  const float moved = model.player->current_position_s() - start;
  // The bounds admit an advance of four or five frames, so rounding in the sum of 1/60 s steps
  // can't fail the test.
  EXPECT_GT(moved, 3.5f / 60);
  EXPECT_LT(moved, 5.5f / 60);
  // Close again, the player runs by itself.
  model.root->set_position({0, 0, 1.0f});
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Frame);
}

TEST(MeshLod, WithoutThinningTheAnimationRunsEveryFrameWhileTheMeshIsReduced) {
  World world;
  auto mesh = grid(40);
  const int built = MeshLod::built();
  auto model = world.add_model(mesh, 20.0f);
  // Set before the first step, so the player hasn't been switched to Manual at any time before the
  // check below.
  model.lod->set_thins_animation(false);
  ASSERT_TRUE(world.run_until_built(built + 1));
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.lod->level(), 2);
  EXPECT_NE(model.body->mesh(), mesh);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Frame);
  // Turned on later, the far model's animation is thinned from the next frame.
  model.lod->set_thins_animation(true);
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Manual);
}

TEST(MeshLod, LeavingTheTreeGivesTheAnimationBackToItsPlayer) {
  World world;
  auto model = world.add_model(grid(10), 20.0f);
  world.tree.step(1.0 / 60);
  ASSERT_EQ(model.player->update_mode(), UpdateMode::Manual);
  // `taken` holds the removed model, which keeps model.player valid for the check after it. No
  // step follows: leaving the tree must itself restore the mode, or the player would stand still
  // with nobody to advance it.
  auto taken = world.view->remove_child(model.root);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Frame);
}

TEST(MeshLod, ADisabledNodeChangesNothing) {
  World world;
  auto mesh = grid(10);
  auto model = world.add_model(mesh, 20.0f);
  model.lod->set_enabled(false);
  for (int frame = 0; frame < 5; ++frame)
    world.tree.step(1.0 / 60);
  EXPECT_EQ(model.lod->level(), 0);
  EXPECT_EQ(model.player->update_mode(), UpdateMode::Frame);
  model.lod->set_enabled(true);
  // One frame is enough to catch up, as 20 m is past 9.6 and the level goes from 0 straight to 2.
  world.tree.step(1.0 / 60);
  EXPECT_EQ(model.lod->level(), 2);
}

TEST(MeshLod, WithoutACameraTheLevelStays) {
  // A bare tree without a WorldView3D, so no camera can be found. At 50 m a measured distance
  // would give level 2, while a forced level needs no camera.
  qv::SceneTree tree;
  auto* root = tree.root()->add_child(std::make_unique<Node3D>("Model"));
  root->set_position({0, 0, 50});
  root->add_child(std::make_unique<MeshInstance3D>("Body"))->set_mesh(grid(10));
  auto* lod = MeshLod::attach(*root);
  tree.step(1.0 / 60);
  EXPECT_EQ(lod->level(), 0);
  lod->set_force_level(2);
  tree.step(1.0 / 60);
  EXPECT_EQ(lod->level(), 2);
}

}  // namespace
}  // namespace qavrin
