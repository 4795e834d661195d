/*
 * Checks what Mesh::create accepts and refuses, and what the finished mesh reports about its box,
 * surfaces and skin. The tests start from one valid triangle without an index list and change the
 * part under test. Refusals are matched by a fragment of the error message, so a case fails if its
 * arrays are turned down for a different reason. Aabb::transformed and check_skin_influences are
 * also tested directly, without a mesh.
 */
#include "engine/render/mesh.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace qv::render {
namespace {

// Three vertices are the measure for the spoiled arrays below: a channel of k components needs 3k
// values, and the last valid index is 2.
MeshData triangle() {
  return {.positions = {{0, 0, 0}, {2, 0, 0}, {0, 3, -1}}};
}

TEST(Mesh, BoxHoldsThePositionsUntilACustomOneIsSet) {
  auto mesh = Mesh::create(triangle());
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  // The box takes the least and greatest of each axis on its own, so its corner (0, 0, -1) is not
  // one of the vertices.
  EXPECT_EQ((*mesh)->aabb(), (Aabb{{0, 0, -1}, {2, 3, 0}}));
  EXPECT_EQ((*mesh)->triangle_count(), 1);
  Aabb custom = Aabb::from_min_size({-5, -3, -5}, {10, 6, 10});
  (*mesh)->set_custom_aabb(custom);
  EXPECT_EQ((*mesh)->aabb(), custom);
}

TEST(Mesh, WithoutASurfaceListIsOneSurfaceOfEveryTriangle) {
  auto whole = Mesh::create(triangle());
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ((*whole)->surface_count(), 1);
  EXPECT_EQ((*whole)->corner_count(0), 3);
  EXPECT_EQ((*whole)->surface(0).material, nullptr);

  MeshData two = triangle();
  two.positions.insert(two.positions.end(), {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}});
  // Ranges count corners rather than triangles, so the second triangle starts at 3.
  two.surfaces = {{.name = "skin", .first = 0, .count = 3}, {.name = "shirt", .first = 3, .count = 3}};
  auto split = Mesh::create(std::move(two));
  ASSERT_TRUE(split.has_value()) << split.error().message;
  ASSERT_EQ((*split)->surface_count(), 2);
  EXPECT_EQ((*split)->surface(1).name, "shirt");
  EXPECT_EQ((*split)->corner_count(1), 3);
  EXPECT_EQ((*split)->corner_count(), 6);
}

TEST(Mesh, TransformedBoxHoldsTheTurnedCorners) {
  Aabb box{{0, 0, 0}, {2, 1, 1}};
  glm::mat4 m = glm::translate(glm::mat4(1.0f), {10, 0, 0});
  // glm multiplies on the right, so a point is turned first and moved after. The turn takes (x, y,
  // z) to (z, y, -x): x becomes 10 + 0..1 and z becomes -2..0.
  m = glm::rotate(m, glm::radians(90.0f), {0, 1, 0});
  Aabb out = box.transformed(m);
  EXPECT_NEAR(out.min.x, 10, 1e-5);
  EXPECT_NEAR(out.max.x, 11, 1e-5);
  EXPECT_NEAR(out.min.z, -2, 1e-5);
  EXPECT_NEAR(out.max.z, 0, 1e-5);
  EXPECT_TRUE(Aabb{}.is_empty());
  // An empty box has to stay empty when moved, or it would add a false extent to whatever is
  // joined with it.
  EXPECT_TRUE(Aabb{}.transformed(m).is_empty());
}

TEST(Mesh, RefusesArraysThatDoNotFit) {
  struct Case {
    const char* what;
    void (*spoil)(MeshData&);
    const char* says;
  } cases[] = {
      {"normals",
       [](MeshData& d) {
         d.normals = {{0, 1, 0}};
       },
       "normals"},
      {"uvs", [](MeshData& d) { d.uvs.assign(4, {}); }, "uvs"},
      {"colours", [](MeshData& d) { d.colors.assign(2, {}); }, "colours"},
      {"index past the end",
       [](MeshData& d) {
         d.indices = {0, 1, 3};
       },
       "index 3"},
      {"indices not by threes",
       [](MeshData& d) {
         // One triangle and one corner left over. The indices themselves are all in range, so the
         // count is what gets refused.
         d.indices = {0, 1, 2, 0};
       },
       "whole number"},
      {"positions not by threes", [](MeshData& d) { d.positions.push_back({}); }, "whole number"},
      {"channel length",
       [](MeshData& d) {
         // Two components for three vertices need 6 values, and this gives 3.
         d.custom = {{"wet", 2, {1, 2, 3}}};
       },
       "'wet'"},
      {"channel width",
       [](MeshData& d) {
         // 15 values are the right length for 5 components, which leaves the width as the fault.
         d.custom = {{"wide", 5, std::vector<float>(15)}};
       },
       "'wide'"},
      {"two channels of one name",
       [](MeshData& d) {
         d.custom.assign(2, {"trim", 1, std::vector<float>(3)});
       },
       "two channels named 'trim'"},
      {"surface past the corners",
       [](MeshData& d) { d.surfaces = {{.name = "skin", .first = 0, .count = 6}}; }, "surface 'skin'"},
      {"surface not whole triangles",
       [](MeshData& d) { d.surfaces = {{.name = "shirt", .first = 1, .count = 2}}; }, "surface 'shirt'"},
      {"too many channels",
       [](MeshData& d) {
         // The five also share a name, so the message must speak of the count and not just of the
         // repeated name.
         d.custom.assign(5, {"c", 1, std::vector<float>(3)});
       },
       "at most 4"},
      {"joints without weights",
       [](MeshData& d) {
         d.custom = {{JOINTS_CHANNEL, 1, {0, 0, 0}}};
       },
       "both a joints and a weights"},
      {"joints and weights of two widths",
       [](MeshData& d) {
         // Both lengths fit their own width (2 × 3 and 1 × 3), so the fault lies in the widths not
         // matching each other.
         d.custom = {{JOINTS_CHANNEL, 2, std::vector<float>(6)}, {WEIGHTS_CHANNEL, 1, {1, 1, 1}}};
       },
       "2 joints but 1 weights"},
      {"joint past what the shaders hold",
       [](MeshData& d) {
         // Joints count from 0, so joint 256 would need 257 of them, one more than
         // check_skin_influences accepts.
         d.custom = {{JOINTS_CHANNEL, 1, {0, 256, 0}}, {WEIGHTS_CHANNEL, 1, {1, 1, 1}}};
       },
       "joint 256"},
      {"joint not a whole number",
       [](MeshData& d) {
         d.custom = {{JOINTS_CHANNEL, 1, {0, 1.5f, 0}}, {WEIGHTS_CHANNEL, 1, {1, 1, 1}}};
       },
       "joint 1.5"},
      {"negative weight",
       [](MeshData& d) {
         d.custom = {{JOINTS_CHANNEL, 1, {0, 0, 0}}, {WEIGHTS_CHANNEL, 1, {1, -1, 1}}};
       },
       "weight -1"},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh triangle, so faults do not add up from one case to the next.
    MeshData data = triangle();
    c.spoil(data);
    auto mesh = Mesh::create(std::move(data));
    ASSERT_FALSE(mesh.has_value()) << c.what;
    EXPECT_NE(mesh.error().message.find(c.says), std::string::npos) << c.what << ": " << mesh.error().message;
  }
}

TEST(Mesh, SkinChannelsTellTheInfluencesAndJointsUsed) {
  MeshData data = triangle();
  // Values go vertex by vertex, two each: joints (0, 3), (1, 0), (2, 2) with weights (1, 0), (0.5,
  // 0.5), (1, 0).
  data.custom = {{JOINTS_CHANNEL, 2, {0, 3, 1, 0, 2, 2}}, {WEIGHTS_CHANNEL, 2, {1, 0, 0.5f, 0.5f, 1, 0}}};
  auto mesh = Mesh::create(std::move(data));
  ASSERT_TRUE(mesh.has_value()) << mesh.error().message;
  EXPECT_EQ((*mesh)->skin_influences(), 2);
  // Joint 3 counts although its one weight is 0, which makes four joints, 0 to 3.
  EXPECT_EQ((*mesh)->skin_joints_used(), 4);
  EXPECT_EQ((*Mesh::create(triangle()))->skin_influences(), 0);
}

TEST(Mesh, SkinsBeyondWhatTheShadersHoldAreRefused) {
  // Both limits are inclusive, and going past either one is enough to be refused.
  EXPECT_TRUE(check_skin_influences(4, 256).has_value());
  auto five = check_skin_influences(5, 10);
  ASSERT_FALSE(five.has_value());
  EXPECT_NE(five.error().message.find("5 joints move a vertex"), std::string::npos) << five.error().message;
  EXPECT_FALSE(check_skin_influences(4, 257).has_value());
}

}  // namespace
}  // namespace qv::render
