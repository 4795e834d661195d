/*
 * Checks transforms, look_at, visibility, camera projection and scene collection on small trees
 * built in memory. Expected values follow by hand from the numbers each test sets, and vectors are
 * compared with a small tolerance. The local root owns its children through add_child, so the
 * pointers it returns are used only while that root is in scope.
 */
#include "engine/scene3d/node3d.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <memory>

#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/omni_light3d.h"
#include "engine/scene3d/scene_collector.h"
#include "engine/scene3d/world_environment.h"

namespace qv::scene3d {
namespace {

// Compares each component on its own, so a failure names the axis that is off.
void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Node3D, ChildTransformsComposeScaleRotationPosition) {
  Node3D parent;
  parent.set_position({10, 0, 0});
  parent.set_rotation_y(glm::half_pi<float>());  // -z turns to -x
  parent.set_scale(glm::vec3(2.0f));
  auto* child = parent.add_child(std::make_unique<Node3D>("Child"));
  child->set_position({0, 0, -1});
  // The child's (0, 0, -1) is scaled to (0, 0, -2), turned a quarter about +y to (-2, 0, 0), then
  // moved by the parent's 10 to x = 8.
  expect_near(child->global_position(), {8, 0, 0});
  // Still unit length under the parent's scale of 2, because forward() normalizes.
  expect_near(child->forward(), {-1, 0, 0});
}

TEST(Node3D, PlainNodeStartsANewWorldFrame) {
  Node3D outer;
  outer.set_position({5, 5, 5});
  auto* plain = outer.add_child(std::make_unique<Node>("Plain"));
  auto* inner = plain->add_child(std::make_unique<Node3D>("Inner"));
  inner->set_position({1, 2, 3});
  // The walk up from Inner stops at the plain node, so the outer (5, 5, 5) is not added; with it
  // the result would be (6, 7, 8).
  expect_near(inner->global_position(), {1, 2, 3});
}

TEST(Node3D, LookAtPointsMinusZAtTheTargetUnderATurnedParent) {
  Node3D parent;
  // With a turned parent, storing the world rotation directly as the local one would miss the
  // target; look_at has to undo this turn.
  parent.set_rotation_y(1.0f);
  parent.set_position({0, 1, 0});
  auto* camera = parent.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 0, 5});
  glm::vec3 target{3, -2, 1};
  ASSERT_TRUE(camera->look_at(target).has_value());
  expect_near(camera->forward(), glm::normalize(target - camera->global_position()));
  // Up leans toward +y: the camera's right axis stays level.
  glm::vec3 right = glm::normalize(glm::vec3(camera->global_transform()[0]));
  // The right axis comes from a cross product with up, so it is square to +y and has no height;
  // any roll would show here.
  EXPECT_NEAR(right.y, 0.0f, 1e-5f);
}

TEST(Node3D, LookAtRefusesWhatLeavesTheTurnUndefined) {
  // The node stays at the origin, so each target is also the view vector. The target is checked
  // before the up vector, so the zero-up row needs a target away from the node to reach its own
  // message.
  struct Case {
    glm::vec3 target;
    glm::vec3 up;
    const char* says;
  } cases[] = {
      {{0, 10, 0}, {0, 1, 0}, "parallel"},  // straight up with +y up
      {{0, -3, 0}, {0, 2, 0}, "parallel"},  // straight down, up of any length
      {{1, 1, 1}, {1, 1, 1}, "parallel"},   // up along the view, off-axis
      {{0, 0, 0}, {0, 1, 0}, "where the node is"}, {{0, 0, -1}, {0, 0, 0}, "zero"},
  };
  for (const Case& c : cases) {
    Node3D node;
    // Starts from a turn other than the identity, so that a refusal which reset the rotation would
    // be noticed.
    node.set_rotation_y(0.3f);
    glm::quat before = node.rotation();
    auto r = node.look_at(c.target, c.up);
    ASSERT_FALSE(r.has_value()) << c.says;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    // Exact equality holds because a refused call returns before it writes the rotation.
    EXPECT_EQ(node.rotation(), before);
  }
}

TEST(Node3D, HiddenAncestorHidesTheSubtree) {
  Node3D a;
  auto* b = a.add_child(std::make_unique<Node3D>("B"));
  EXPECT_TRUE(b->is_visible_in_tree());
  a.set_visible(false);
  // Hiding an ancestor leaves the child's own flag alone; only the walk up the tree sees the
  // difference.
  EXPECT_TRUE(b->is_visible());
  EXPECT_FALSE(b->is_visible_in_tree());
}

TEST(Camera3D, ProjectsOntoThePictureTopLeftOrigin) {
  Camera3D camera;
  camera.set_position({0, 0, 10});
  ASSERT_TRUE(camera.look_at({0, 0, 0}).has_value());
  glm::vec2 size{1280, 720};
  auto centre = camera.project({0, 0, 0}, size);
  ASSERT_TRUE(centre.has_value());
  // The origin lies on the view axis, so it lands at half of 1280 by 720.
  EXPECT_NEAR(centre->x, 640, 1e-3);
  EXPECT_NEAR(centre->y, 360, 1e-3);
  auto above = camera.project({0, 1, 0}, size);
  ASSERT_TRUE(above.has_value());
  // Picture y grows downward, so a point higher in the world has a smaller y.
  EXPECT_LT(above->y, 360);
  // From z = 10 the camera looks toward -z, which leaves z = 20 at its back.
  EXPECT_FALSE(camera.project({0, 0, 20}, size).has_value()) << "behind the camera";
}

TEST(SceneCollector, GathersVisibleDrawsLightsAndTheFirstEnvironment) {
  auto mesh = render::Mesh::create({.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  ASSERT_TRUE(mesh.has_value());
  auto material = std::make_shared<render::ShaderMaterial>(render::Shader::from_source("test", ""));

  Node root("Root");
  auto* world = root.add_child(std::make_unique<Node3D>("World"));
  // Raises the whole group by 5, so the model matrix and lamp position below show whether parent
  // transforms are applied.
  world->set_position({0, 5, 0});
  auto* shown = world->add_child(std::make_unique<MeshInstance3D>("Shown"));
  shown->set_mesh(*mesh);
  shown->set_material(material);
  shown->set_position({1, 0, 0});
  auto* hidden_group = world->add_child(std::make_unique<Node3D>("Hidden"));
  // Only the group is hidden; the mesh and lamp inside keep their own flags on and must drop out
  // through the ancestor.
  hidden_group->set_visible(false);
  auto* hidden = hidden_group->add_child(std::make_unique<MeshInstance3D>("Inside"));
  hidden->set_mesh(*mesh);
  hidden->set_material(material);
  auto* lamp = world->add_child(std::make_unique<OmniLight3D>("Lamp"));
  lamp->set_position({0, 2, 1});
  lamp->set_color(render::Color::from_hex("ff8000"));
  lamp->set_energy(0.7f);
  lamp->set_range(26.0f);
  lamp->set_cull_mask(4u);
  hidden_group->add_child(std::make_unique<OmniLight3D>("HiddenLamp"));
  // Visible and with a mesh but no material, so it must not add a second item.
  auto* bare = world->add_child(std::make_unique<MeshInstance3D>("NoMaterial"));
  bare->set_mesh(*mesh);
  auto* sun = root.add_child(std::make_unique<DirectionalLight3D>("Sun"));
  ASSERT_TRUE(sun->set_direction({0, -1, 0}).has_value());
  sun->set_energy(2.0f);
  auto* env = root.add_child(std::make_unique<WorldEnvironment>());
  env->environment().exposure = 0.5f;
  root.add_child(std::make_unique<WorldEnvironment>("Second"))->environment().exposure = 3.0f;
  auto* camera = root.add_child(std::make_unique<Camera3D>());
  camera->set_position({0, 0, 7});

  SceneCollector collector;
  const render::Frame3D& frame = collector.collect(root, nullptr, 16.0f / 9.0f, 2.5);
  ASSERT_EQ(frame.items.size(), 1u);
  EXPECT_EQ(frame.items[0].mesh, mesh->get());
  expect_near(glm::vec3(frame.items[0].model[3]), {1, 5, 0});
  ASSERT_EQ(frame.lights.size(), 1u);
  expect_near(frame.lights[0].direction, {0, -1, 0});
  EXPECT_FLOAT_EQ(frame.lights[0].energy, 2.0f);
  ASSERT_EQ(frame.point_lights.size(), 1u) << "the hidden lamp lights nothing";
  expect_near(frame.point_lights[0].position, {0, 7, 1});
  EXPECT_EQ(frame.point_lights[0].color, render::Color::from_hex("ff8000"));
  EXPECT_FLOAT_EQ(frame.point_lights[0].energy, 0.7f);
  EXPECT_FLOAT_EQ(frame.point_lights[0].range, 26.0f);
  EXPECT_EQ(frame.point_lights[0].cull_mask, 4u);
  EXPECT_FLOAT_EQ(frame.environment.exposure, 0.5f);
  // No camera was passed to collect(), so this position shows that the one in the tree was used.
  expect_near(frame.camera.position, {0, 0, 7});
  EXPECT_DOUBLE_EQ(frame.time_s, 2.5);
}

}  // namespace
}  // namespace qv::scene3d
