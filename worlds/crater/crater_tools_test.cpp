#include "worlds/crater/crater_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/os/test_home.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "worlds/crater/preview.h"
#include "worlds/crater/thumbs.h"

namespace qavrin {
namespace {

using crater_tools::Options;

TEST(CraterTools, ReadTheirOptionsTheDeveloperWay) {
  const std::vector<std::string> args = {"--dir=/p", "--only=",    "--out",   "plain",
                                         "-x=1",     "--only=a=b", "--dir=/q"};
  const Options options = crater_tools::parse_options(args);
  EXPECT_EQ(options, (Options{{"dir", "/q"}, {"only", "a=b"}, {"out", "1"}}));
  struct Case {
    std::string only;
    std::vector<std::string> names;
  };
  for (const Case& k : {Case{"", {}}, Case{"rim_down,afar", {"rim_down", "afar"}},
                        Case{",,a,,b,", {"a", "b"}}, Case{"1", {"1"}}}) {
    SCOPED_TRACE(k.only);
    EXPECT_EQ(crater_tools::only_list({{"only", k.only}}), k.names);
  }
  EXPECT_TRUE(crater_tools::wanted({}, "afar")) << "no names: every view";
  EXPECT_FALSE(crater_tools::wanted({"1"}, "afar"));
  EXPECT_FLOAT_EQ(crater_tools::number({{"lava_y", "-0.5"}}, "lava_y", -0.9f), -0.5f);
  EXPECT_FLOAT_EQ(crater_tools::number({{"lava_y", "low"}}, "lava_y", -0.9f), -0.9f);
  EXPECT_FLOAT_EQ(crater_tools::number({{"lava_y", "nan"}}, "lava_y", -0.9f), -0.9f);
  EXPECT_FLOAT_EQ(crater_tools::number({}, "lava_y", -0.9f), -0.9f);
  EXPECT_FALSE(crater_tools::make_tool(std::vector<std::string>{"--dir=x"}));
  EXPECT_TRUE(crater_tools::make_tool(std::vector<std::string>{"--craterpreview", "--dir=x"}));
}

TEST(CraterPreview, ShootsItsTwentyOneViewsWithinTheLavasRange) {
  const lava::CraterPlan plan = lava::crater_plan();
  const auto views = CraterPreview::views(plan);
  ASSERT_EQ(views.size(), 21u);
  EXPECT_EQ(views.front().name, "inside_up");
  EXPECT_EQ(views.back().name, "lava_rim2");
  float highest = 0;
  for (const auto& v : views)
    highest = std::max(highest, v.lava);
  EXPECT_FLOAT_EQ(highest, 16.6f);
  EXPECT_LT(highest, lava::LAVA_MAX) << "no view reaches the builder's clamp";
  const auto& a = views[9];
  const auto& b = views[10];
  EXPECT_EQ(a.name, "dbg_a");
  EXPECT_EQ(b.name, "dbg_b");
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.to, b.to);
  EXPECT_NE(a.lava, b.lava);
  EXPECT_EQ(std::round(CraterPreview::widest_gap(plan) * 100) / 100, 0.68f);
}

TEST(Thumbs, TakesTheGlbFilesOfAFolderInOrderAndFramesNestedMeshes) {
  const auto dir = qv::os::test_output_path("thumbs-names");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "c.glb");
  for (const char* f : {"b.glb", "a.glb", "notes.txt", ".glb"})
    std::ofstream(dir / f) << "x";
  EXPECT_EQ(Thumbs::piece_names(dir.string()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Thumbs::piece_names((dir / "none").string()).empty());

  qv::scene3d::Node3D root;
  root.set_position({10, 0, 0});
  auto* moved = root.add_child(std::make_unique<qv::scene3d::Node3D>("Moved"));
  moved->set_position({0, 2, 0});
  auto* mesh = moved->add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Box"));
  mesh->set_mesh(*qv::render::Mesh::create(qv::render::box_mesh({.size = {2, 2, 2}})));
  root.add_child(std::make_unique<qv::scene3d::Node3D>("Empty"));
  const qv::render::Aabb box = Thumbs::framing_box(root, glm::mat4(1));
  EXPECT_EQ(box.min, glm::vec3(9, 1, -1));
  EXPECT_EQ(box.max, glm::vec3(11, 3, 1));
}

}  // namespace
}  // namespace qavrin
