/*
 * Tests the crater's assembly, its fallbacks and its lava movement against the model files and
 * shaders of the build, not against mocks. A small piece source reads the models from disk, counts
 * the requests and can replace single pieces with bad bytes. The tests build a crater through it
 * and then look up nodes by path to compare positions, instances, materials and lights with the
 * plan and with fixed numbers. The last one also runs a whole course, to tie the lava that kills
 * to the lava that is drawn.
 */
#include "games/lava/crater/crater_build.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/render/instance_set.h"
#include "engine/scene3d/omni_light3d.h"
#include "games/lava/course.h"

namespace qavrin::lava {
namespace {

namespace fs = std::filesystem;
using qv::scene3d::MeshInstance3D;
using qv::scene3d::Node3D;

constexpr float PI = std::numbers::pi_v<float>;

// The studio's pieces, counting every fetch; `broken` maps a piece to what it gives instead.
struct Pieces {
  // Counts requests, including those for broken pieces, so a value of 1 shows that the build's
  // cache did its work.
  std::map<std::string, int, std::less<>> fetches;
  // An empty vector plays a missing piece; bytes that are no GLB play a damaged one.
  std::map<std::string, std::vector<uint8_t>, std::less<>> broken;
  // The returned function holds `this`, so the Pieces object must outlive the build that uses it.
  CraterBuild::GetBytes getter() {
    return [this](std::string_view name) -> std::vector<uint8_t> {
      ++fetches[std::string(name)];
      if (auto it = broken.find(name); it != broken.end()) return it->second;
      // QV_BUILD_DIR must be set, because the path is made straight from the result of getenv().
      const fs::path path =
          fs::path(std::getenv("QV_BUILD_DIR")) / "studio/lava/prop" / (std::string(name) + ".glb");
      auto bytes = qv::io::read_file(path);
      // A file that cannot be read gives empty bytes, which the build treats as a missing piece.
      return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
    };
  }
};

// The level the shader was given, read back from the material. NAN stands for no mesh, material or
// parameter; it equals no number, so the comparison in the test then fails. The node at `path`
// must exist.
float u_level(Node3D& root, const char* path) {
  MeshInstance3D* mesh = CraterBuild::first_mesh(*root.get_node(path));
  if (!mesh || !mesh->active_material(0)) return NAN;
  const float* v = mesh->active_material(0)->param_as<float>("u_level");
  return v ? *v : NAN;
}

float lava_light_y(Node3D& root) {
  return root.get_node_as<Node3D>("Light/LavaLight")->position().y;
}

TEST(CraterBuild, AssemblesTheCraterFromItsPiecesFetchingEachOnce) {
  Pieces pieces;
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::GAME_BAND_SHADER);
  ASSERT_TRUE(built.root);
  Node3D& root = *built.root;
  // Holds only when all the models are present in the build folder, so a failure here can mean
  // missing assets.
  EXPECT_TRUE(built.missing.empty());
  std::vector<std::string> names;
  for (const auto& c : root.children())
    names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Walls", "Cone", "Rim", "Ledges", "Skirt", "Light", "Lava"}));
  // 13 different names with one request each, so the build made 13 fetches in all.
  EXPECT_EQ(pieces.fetches.size(), 13u);
  for (const auto& [name, n] : pieces.fetches)
    EXPECT_EQ(n, 1) << name;

  auto* walls = root.get_node("Walls");
  ASSERT_EQ(walls->child_count(), 3);
  EXPECT_EQ(walls->child(0)->name(), "lava-crater-gate");
  EXPECT_EQ(walls->child(1)->name(), "lava-crater-wall-b");
  EXPECT_EQ(walls->child(2)->name(), "lava-crater-wall-a");
  EXPECT_TRUE(root.get_node("Light/lava-sun-shaft"));
  const float turns[] = {0, 5.0f / 32, 11.0f / 32};
  for (int i = 0; i < 3; ++i) {
    auto* ring = dynamic_cast<Node3D*>(walls->child(i));
    EXPECT_FLOAT_EQ(ring->position().y, 4.0f * i);
    // A yaw of a carries +z to (sin a, 0, cos a), so the turned axis shows both the size and the
    // direction of the turn. For ring 1, a is 56.25 degrees and the axis is about (0.831, 0,
    // 0.556).
    const glm::vec3 z = glm::mat3_cast(ring->rotation()) * glm::vec3(0, 0, 1);
    const float a = turns[i] * 2 * PI;
    EXPECT_NEAR(z.x, std::sin(a), 1e-5f);
    EXPECT_NEAR(z.z, std::cos(a), 1e-5f);
  }
  EXPECT_FLOAT_EQ(root.get_node_as<Node3D>("Cone")->position().y, 12.0f);
  EXPECT_FLOAT_EQ(root.get_node_as<Node3D>("Rim")->position().y, 19.0f);

  auto* m = root.get_node_as<MeshInstance3D>("Ledges/Ledges_m");
  auto* l = root.get_node_as<MeshInstance3D>("Ledges/Ledges_l");
  ASSERT_TRUE(m && l);
  ASSERT_TRUE(m->instances() && l->instances());
  // The two kinds together make up 21 ledges of the plan.
  EXPECT_EQ(m->instances()->count(), 12u);
  EXPECT_EQ(l->instances()->count(), 9u);
  // Ledge 0 stands at its origin, its local +z turned toward the axis.
  const Ledge& first = built.plan.ledges[0];
  // Instance 0 can be compared with ledge 0 of the plan because that ledge is of kind 'm' and
  // instances keep the plan's order.
  const glm::mat4 t = m->instances()->transform(0);
  EXPECT_NEAR(glm::distance(glm::vec3(t[3]), first.origin), 0, 1e-4f);
  // The w of 0 drops the translation and leaves a pure direction. Going stand_z along it from the
  // origin must arrive at the standing point, which fails if the ledge is turned the wrong way.
  const glm::vec3 inward = glm::normalize(glm::vec3(t * glm::vec4(0, 0, 1, 0)));
  EXPECT_NEAR(glm::distance(first.origin + inward * LEDGE_M.stand_z, first.stand), 0, 1e-3f);

  auto* lava_light = root.get_node_as<qv::scene3d::OmniLight3D>("Light/LavaLight");
  auto* sky_light = root.get_node_as<qv::scene3d::OmniLight3D>("Light/SkyLight");
  ASSERT_TRUE(lava_light && sky_light);
  EXPECT_FLOAT_EQ(lava_light->energy(), 0.7f);
  EXPECT_FLOAT_EQ(lava_light->range(), 26);
  EXPECT_FLOAT_EQ(sky_light->energy(), 2.2f);
  // 2 below the height of the sky disc: 19.22 - 2.
  EXPECT_FLOAT_EQ(sky_light->position().y, 17.22f);
  // Three model pieces and two point lights.
  EXPECT_EQ(root.get_node("Light")->child_count(), 5);

  EXPECT_FLOAT_EQ(u_level(root, "Lava/Pool"), 0) << "a fresh crater's lava lies at rest";
  EXPECT_FLOAT_EQ(u_level(root, "Lava/Band"), 0);
  EXPECT_FLOAT_EQ(lava_light_y(root), 2.5f);
  EXPECT_GT(built.tris, 0);
  // Counting again gives the same number, since the build counts after its last change to the
  // tree.
  EXPECT_EQ(built.tris, CraterBuild::count_tris(root));
}

TEST(CraterBuild, AsksForTwelvePiecesWithoutTheGate) {
  Pieces pieces;
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::GAME_BAND_SHADER, false);
  EXPECT_EQ(pieces.fetches.size(), 12u);
  // Without the gate, wall-a forms both the lowest and the highest ring, and the second use comes
  // from the cache.
  EXPECT_EQ(pieces.fetches["lava-crater-wall-a"], 1) << "two rings, one fetch";
  EXPECT_TRUE(pieces.fetches.contains("lava-crater-skirt"));
  EXPECT_FALSE(pieces.fetches.contains("lava-crater-gate"));
  EXPECT_EQ(CraterBuild::piece_names(false).size(), 12u);
  EXPECT_EQ(built.root->get_node("Walls")->child_count(), 3);
}

TEST(CraterBuild, MovesTheLavaWithinItsRange) {
  Pieces pieces;
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::GAME_BAND_SHADER);
  struct Case {
    float wanted, drawn;
  };
  // One crater is used for all cases, so the lava also has to come down, from 18.4 to 7. The
  // wanted 25 stops at the upper limit, and NAN falls back to rest.
  for (Case k : {Case{-2, 0}, Case{25, 18.4f}, Case{7, 7}, Case{NAN, 0}}) {
    SCOPED_TRACE(k.wanted);
    EXPECT_FLOAT_EQ(CraterBuild::set_lava_level(*built.root, k.wanted), k.drawn);
    EXPECT_FLOAT_EQ(built.root->get_node_as<Node3D>("Lava/Pool")->position().y, k.drawn);
    EXPECT_FLOAT_EQ(built.root->get_node_as<Node3D>("Lava/Band")->position().y, k.drawn);
    EXPECT_FLOAT_EQ(u_level(*built.root, "Lava/Pool"), k.drawn);
    EXPECT_FLOAT_EQ(u_level(*built.root, "Lava/Band"), k.drawn);
    // The light is measured from the drawn height, not the wanted one: for 25 it stands at 20.9.
    EXPECT_FLOAT_EQ(lava_light_y(*built.root), k.drawn + 2.5f);
  }
}

// A missing cone leaves an empty node in its place; missing or broken ledges and lava are drawn by stand-ins.
TEST(CraterBuild, ShowsWhatIsMissingOrBrokenRatherThanLeavingInvisibleLedges) {
  Pieces pieces;
  pieces.broken["lava-crater-cone"] = {};
  pieces.broken["lava-ledge-m"] = {'n', 'o', 't', ' ', 'g', 'l', 'b'};
  pieces.broken["lava-crater-pool"] = {};
  std::vector<std::string> errors;
  // Set up before the build so that it sees the errors logged there; other levels are let through
  // unrecorded.
  qv::LogCapture capture([&](qv::LogLevel level, std::string_view, std::string_view text) {
    if (level == qv::LogLevel::Error) errors.emplace_back(text);
  });
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::TOOLS_BAND_SHADER);
  // The exact list also shows that each bad piece is logged once, in the order the build asks for
  // them, and that the shaders loaded without an error.
  EXPECT_EQ(errors, (std::vector<std::string>{"לוע: חסר lava-crater-cone", "לוע: חסר lava-ledge-m",
                                              "לוע: חסר lava-crater-pool"}));
  Node3D& root = *built.root;
  auto* cone = root.get_node_as<Node3D>("Cone");
  ASSERT_TRUE(cone);
  EXPECT_EQ(cone->child_count(), 0);
  EXPECT_FLOAT_EQ(cone->position().y, 12.0f);
  EXPECT_EQ(built.missing,
            (std::vector<std::string>{"lava-crater-cone", "lava-ledge-m", "lava-crater-pool"}));
  // The cone is missing from this list because its place stays empty.
  EXPECT_EQ(built.stand_ins, (std::vector<std::string>{"lava-ledge-m", "lava-crater-pool"}));

  auto* columns = root.get_node_as<MeshInstance3D>("Ledges/Ledges_m");
  ASSERT_TRUE(columns && columns->mesh() && columns->instances());
  ASSERT_EQ(columns->instances()->count(), 12u);
  // Each column's top is its ledge's standing disc.
  const Ledge& l0 = built.plan.ledges[0];
  const glm::mat4 t = columns->instances()->transform(0);
  // 0.85 is half the height of the unscaled column, so this point is the centre of its top.
  const glm::vec3 top = glm::vec3(t * glm::vec4(0, 0.85f, 0, 1));
  EXPECT_NEAR(glm::distance(top, l0.stand), 0, 1e-4f);
  // The length of the matrix's first column is the x scale, which equals the top radius because
  // the unscaled column has radius 1.
  EXPECT_NEAR(glm::length(glm::vec3(t[0])), l0.stand_r, 1e-5f);

  EXPECT_FLOAT_EQ(CraterBuild::set_lava_level(root, 5), 5);
  EXPECT_FLOAT_EQ(u_level(root, "Lava/Pool"), 5) << "the stand-in pool follows the lava";
  EXPECT_GT(CraterBuild::count_tris(*root.get_node("Lava/Pool")), 0);
}

TEST(CraterBuild, CountsInstancedTrianglesOncePerInstanceAndLoadsOnlyWhatParses) {
  Pieces pieces;
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::GAME_BAND_SHADER);
  auto* m = built.root->get_node_as<MeshInstance3D>("Ledges/Ledges_m");
  int per_ledge = 0;
  for (int s = 0; s < m->mesh()->surface_count(); ++s)
    per_ledge += m->mesh()->corner_count(s) / 3;
  // The ledge node has no children, so the total is one ledge's triangles times its 12 instances.
  EXPECT_EQ(CraterBuild::count_tris(*m), per_ledge * 12);

  EXPECT_FALSE(CraterBuild::load_glb({}));
  const std::vector<uint8_t> junk(64, 7);
  EXPECT_FALSE(CraterBuild::load_glb(junk));
  // A light is no mesh instance and has none below it, so the search ends with null.
  EXPECT_FALSE(CraterBuild::first_mesh(*built.root->get_node("Light/LavaLight")));
}

TEST(CraterBuild, GivesThePoolShadersTheirGateAndMargin) {
  for (auto path : {CraterBuild::POOL_SHADER, CraterBuild::TOOLS_POOL_SHADER}) {
    auto m = CraterBuild::lava_material(path);
    ASSERT_TRUE(m) << path;
    // Half of the gate's width of 4, plus 0.25. Both pool shaders must get it, though their file
    // names differ.
    EXPECT_FLOAT_EQ(*m->param_as<float>("u_gate_w"), 2.25f);
    EXPECT_FLOAT_EQ(*m->param_as<float>("u_margin"), 0.5f);
    EXPECT_FLOAT_EQ(*m->param_as<float>("u_cone_y"), 12.0f);
  }
  auto band = CraterBuild::lava_material(CraterBuild::GAME_BAND_SHADER);
  ASSERT_TRUE(band);
  // The band's file name is not one of the pool names, so it gets the shared parameters without
  // the gate and margin.
  EXPECT_FALSE(band->has_param("u_gate_w"));
  EXPECT_FLOAT_EQ(*band->param_as<float>("u_r_top"), 3.6f);
  EXPECT_FALSE(CraterBuild::lava_material("kit/shaders/no_such_shader.glsl"));
}

// The lava that kills in the crater stops where the drawn lava stops, from rest to the top.
TEST(CraterBuild, TheRisingLavaNeverOutrunsTheDrawnLava) {
  CourseLevel level;
  for (int i = 0; i < 30; ++i) {
    CourseStone s;
    s.x = 100 + i;
    s.kind = i == 1 ? "checkpoint" : "";
    // The crater's frame starts at height 2 in the course, hence the 2 taken off and added back
    // below.
    if (i == 1) s.place = CraterPlace{100, 2, 0, 0.3f};
    level.stones.push_back(s);
  }
  level.hazard = HazardRule{1, -100, false};
  level.crater_entry = 1;
  Course course;
  course.build(level, 2);
  ASSERT_TRUE(course.hazard);
  Pieces pieces;
  CraterBuildResult built = CraterBuild::build(pieces.getter(), CraterBuild::GAME_BAND_SHADER);
  HazardPlayer high;
  // The player stays far above the lava at y = 60, over the spot where the drop is measured, while
  // the lava climbs.
  high.x = 100, high.z = 0, high.y = 60, high.stone = 20;
  // 600 steps of 0.1 are 60 seconds of course time.
  for (int i = 0; i < 600; ++i) {
    course.hazard->update(0.1f, {high});
    // The hazard's level is in course heights and set_lava_level() wants crater-local ones, so 2
    // is subtracted going in and added to the height it returns.
    const float drawn = CraterBuild::set_lava_level(*built.root, course.hazard->level - 2) + 2;
    // ASSERT stops at the first step where the two differ, instead of reporting the same mismatch
    // for hundreds of steps.
    ASSERT_NEAR(course.drop_at(100, 0), drawn, 1e-4f) << "update " << i;
  }
  // Shows that the lava did climb to its limit, 2 + 18.4 = 20.4, so the loop compared the whole
  // range and not just lava at rest.
  EXPECT_NEAR(course.hazard->level, 2 + LAVA_MAX, 1e-4f);
}

}  // namespace
}  // namespace qavrin::lava
