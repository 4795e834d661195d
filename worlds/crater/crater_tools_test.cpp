/*
 * Checks the command line helpers, both preview scenes and the thumbnail framing, mostly through
 * static functions that need no scene. The expected numbers follow from the crater plan, the
 * road's curve and the built pieces, so a changed constant there shows up here. Two tests go
 * further and add a StonesPreview to a scene tree, which makes it load its pieces, and then count
 * what it placed. Those need the pieces on disk under QV_BUILD_DIR.
 */
#include "worlds/crater/crater_tools.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/scene_tree.h"
#include "engine/os/test_home.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "worlds/crater/preview.h"
#include "worlds/crater/stones_preview.h"
#include "worlds/crater/thumbs.h"

namespace qavrin {
namespace {

using crater_tools::Options;

TEST(CraterTools, ReadTheirOptionsTheDeveloperWay) {
  // The last value wins for a repeated name (dir ends as /q), the split is at the first equals
  // sign (only is a=b), and a bare flag holds "1". Words without two leading dashes are dropped.
  const std::vector<std::string> args = {"--dir=/p", "--only=",    "--out",   "plain",
                                         "-x=1",     "--only=a=b", "--dir=/q"};
  const Options options = crater_tools::parse_options(args);
  EXPECT_EQ(options, (Options{{"dir", "/q"}, {"only", "a=b"}, {"out", "1"}}));
  struct Case {
    std::string only;
    std::vector<std::string> names;
  };
  // Empty names between commas vanish, so ",,a,,b," gives a and b. A bare --only arrives as "1"
  // and is read as a view name, not as a switch.
  for (const Case& k : {Case{"", {}}, Case{"rim_down,afar", {"rim_down", "afar"}},
                        Case{",,a,,b,", {"a", "b"}}, Case{"1", {"1"}}}) {
    SCOPED_TRACE(k.only);
    EXPECT_EQ(crater_tools::only_list({{"only", k.only}}), k.names);
  }
  EXPECT_TRUE(crater_tools::wanted({}, "afar")) << "no names: every view";
  EXPECT_FALSE(crater_tools::wanted({"1"}, "afar"));
  EXPECT_FLOAT_EQ(crater_tools::number({{"lava_y", "-0.5"}}, "lava_y", -0.9f), -0.5f);
  EXPECT_FLOAT_EQ(crater_tools::number({{"lava_y", "low"}}, "lava_y", -0.9f), -0.9f);
  // The standard float parsers accept "nan", so the fallback has to be chosen for it deliberately.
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
  // The pair at 9 and 10 shares one camera and differs only in lava level, 0 against 2. A view
  // inserted before them shifts these indexes.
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
  // A folder named like a piece must not be listed, and std::filesystem sees ".glb" as a stem
  // without an extension. Writing b before a lets the result show the sorting too.
  std::filesystem::create_directories(dir / "c.glb");
  for (const char* f : {"b.glb", "a.glb", "notes.txt", ".glb"})
    std::ofstream(dir / f) << "x";
  EXPECT_EQ(Thumbs::piece_names(dir.string()), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Thumbs::piece_names((dir / "none").string()).empty());

  qv::scene3d::Node3D root;
  // The parents' offsets add up to a box centre of (10, 2, 0), hence 9 to 11, 1 to 3 and -1 to 1.
  // The meshless Empty sits at (10, 0, 0) and must not pull the lowest y down to 0.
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

namespace qavrin {
namespace {

std::string studio_pieces() {
  return (std::filesystem::path(std::getenv("QV_BUILD_DIR")) / "studio/lava/prop").string();
}

TEST(StonesPreview, LaysItsRoadOfTheGivenLengthWithCurbsAndPillars) {
  const auto line = StonesPreview::road_line(-0.9f, 0);
  // The start plus 600 steps of 0.05 make 601 samples. The arc length exceeds 30 because t
  // measures only the way along -z, while the road also swings sideways.
  ASSERT_EQ(line.points.size(), 601u);
  EXPECT_NEAR(line.total(), 36.46f, 0.01f);
  EXPECT_NEAR(line.points.back().z, -30, 1e-4f);
  // The road at an arc length lies between the samples around it, on the centre line.
  const auto mid = line.at(line.lengths[300] + 0.5f * (line.lengths[301] - line.lengths[300]));
  EXPECT_NEAR(glm::distance(mid.p, 0.5f * (line.points[300] + line.points[301])), 0, 1e-4f);
  EXPECT_NEAR(glm::dot(mid.right, mid.t), 0, 1e-5f);
  EXPECT_NEAR(mid.right.y, 0, 1e-5f);
  EXPECT_EQ(line.at(-5).p, line.points.front());
  EXPECT_EQ(line.at(1e6f).p, line.points.back());

  const auto risen = StonesPreview::road_line(-0.9f, 3);
  EXPECT_NEAR(risen.points[600].y - line.points[600].y, 3, 1e-4f) << "the whole rise by t = 20";
  EXPECT_NEAR(risen.points[100].y, line.points[100].y, 1e-6f) << "none before t = 8";

  qv::SceneTree tree;
  auto* road = tree.root()->add_child(std::make_unique<StonesPreview>(
      crater_tools::Options{{"stonespreview", "1"}, {"road", "1"}, {"dir", studio_pieces()}}));
  EXPECT_EQ(road->mesh_counts(), (std::vector<int>{3, 3, 3, 1, 1, 1, 2}));
  // With a length of 36.46, curb stations run from 0.5 to 35.5 and pillars from 2.5 to 32.5 in
  // steps of 5. The road top below has floor(36.46 / 0.25) = 145 pieces of six corners.
  EXPECT_EQ(road->placed(), 36 * 2 + 7) << "36 curb stations on both sides and 7 pillars";
  EXPECT_EQ(road->get_node_as<qv::scene3d::MeshInstance3D>("Road")->mesh()->corner_count(), 145 * 6);
}

TEST(StonesPreview, StretchesStonesDownIntoTheLavaAndWidensTheGlowBand) {
  const float l = StonesPreview::DEFAULT_LAVA_Y, h = l + 0.45f;
  EXPECT_FLOAT_EQ(StonesPreview::stretch(h, l), 1);
  // At i = 2 the stone is 1.55 above the lava, so (1.55 + 0.4) / 1.7 = 1.147; the two lower ones
  // fall under 1 and are held there.
  const float rows[] = {1, 1, 1.147f, 1.471f, 1.794f};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(StonesPreview::stretch(h + 0.55f * i, l), rows[i], 1e-3f) << i;

  const std::string plain = StonesPreview::stone_source(std::nullopt);
  const std::string wide = StonesPreview::stone_source(0.75f);
  EXPECT_NE(plain, wide);
  EXPECT_NE(wide.find(" + 0.7500"), std::string::npos);
  EXPECT_EQ(wide.size(), plain.size() + 2) << "only the band's edge changes";

  qv::SceneTree tree;
  auto* group = tree.root()->add_child(std::make_unique<StonesPreview>(
      crater_tools::Options{{"stonespreview", "1"}, {"dir", studio_pieces()}}));
  EXPECT_FLOAT_EQ(group->lava_y(), -0.9f);
  EXPECT_EQ(group->placed(), 6 + 2 + 2 + 5);
  auto* empty = tree.root()->add_child(std::make_unique<StonesPreview>(
      crater_tools::Options{{"stonespreview", "1"}, {"dir", "/nowhere"}, {"lava_y", "-2"}}));
  // A piece that fails to load still keeps its slot, so the answer is seven zeros and not an empty
  // list.
  EXPECT_EQ(empty->mesh_counts(), std::vector<int>(7, 0));
  EXPECT_EQ(empty->placed(), 0) << "every stone of a missing piece is left out";
  EXPECT_FLOAT_EQ(empty->lava_y(), -2);
  for (const auto& v : StonesPreview::views(true, -0.9f, StonesPreview::road_line(-0.9f, 0)))
    EXPECT_TRUE(v.name.starts_with("road_")) << v.name;
  for (const auto& v : StonesPreview::views(false, -0.9f, {}))
    EXPECT_FALSE(v.name.starts_with("road_")) << v.name;
}

}  // namespace
}  // namespace qavrin
