// The crater tools as a developer runs them: the qavrin binary offscreen over the studio's pieces. Their
// pictures stay among the test outputs to be looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/os/test_home.h"
#include "engine/render/image.h"
#include "server/testing/child_process.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qavrin::server::testing::ChildProcess;

// Needs QV_BUILD_DIR in the environment and the studio's pieces already built.
fs::path pieces() {
  return fs::path(std::getenv("QV_BUILD_DIR")) / "studio/lava/prop";
}

// Runs the binary with `args` to its end; the lines it wrote (errors included), or none when it failed or
// hung.
std::vector<std::string> run_tool(const std::vector<std::string>& args, int* code) {
  // With exec the binary replaces the shell, so the process waited for and its exit code are the
  // binary's own. The single quotes carry spaces and commas through unchanged, so no argument may
  // hold a single quote itself.
  std::string command = std::string("exec '") + QAVRIN_APP_PATH + "'";
  for (const std::string& a : args)
    command += " '" + a + "'";
  // The tests look for "ERROR: " lines among the output, so the error stream has to be joined to
  // it.
  command += " 2>&1";
  auto app =
      ChildProcess::start({"/bin/sh", "-c", command}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  if (!app) return {};
  // No exit within four minutes gives -1, which fails the callers' check for 0.
  const auto exit = (*app)->wait_exit(240s);
  *code = exit.value_or(-1);
  return (*app)->output_lines();
}

std::vector<std::string> with_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.starts_with(prefix)) out.push_back(line);
  return out;
}

TEST(CraterPreviewRun, PrintsTheBuildAndShootsTheNamedViewsInTheTablesOrder) {
  const fs::path out = qv::os::test_output_path("crater-preview");
  // Pictures left from an earlier run would satisfy the file checks below even if this run wrote
  // none.
  fs::remove_all(out);
  int code = -1;
  const auto lines = run_tool({"--craterpreview", "--dir=" + pieces().string(), "--out=" + out.string(),
                               "--only=rim_down,,afar,lava_mid"},
                              &code);
  ASSERT_EQ(code, 0);
  const auto crater = with_prefix(lines, "[crater] ");
  // Three lines about the build and one for each of the three named views; the empty item between
  // the commas adds none. It is an ASSERT because the lines are indexed up to 5 below.
  ASSERT_EQ(crater.size(), 6u);
  EXPECT_NE(crater[0].find(", מדפים 21"), std::string::npos) << crater[0];
  EXPECT_NE(crater[1].find("כניסה { \"center\": (5.95, 0.1, 0)"), std::string::npos) << crater[1];
  EXPECT_EQ(crater[2], "[crater] רווח מקסימלי בין מדפים (קצה לקצה, 3D) 0.68");
  // The option names rim_down before afar, yet afar comes first: views are shot in the tool's
  // order, not in the order asked for.
  const char* order[] = {"afar", "rim_down", "lava_mid"};
  for (int i = 0; i < 3; ++i) {
    const fs::path png = out / (std::string(order[i]) + ".png");
    EXPECT_TRUE(crater[3 + i].starts_with("[crater] צילום " + png.string() + " (1280, 720) ציורים "))
        << crater[3 + i];
    auto bytes = qv::io::read_file(png);
    ASSERT_TRUE(bytes) << png;
  }
  EXPECT_TRUE(with_prefix(lines, "ERROR: [lava] לוע: חסר").empty()) << "every piece was there";
}

TEST(CraterPreviewRun, ShootsNothingForANameThatMatchesNoViewAndShowsAMissingPiece) {
  const fs::path dir = qv::os::test_output_path("crater-preview-no-cone");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Every piece but the cone is copied, so exactly one missing-piece error is expected.
  for (const auto& entry : fs::directory_iterator(pieces()))
    if (entry.path().filename() != "lava-crater-cone.glb")
      fs::copy(entry.path(), dir / entry.path().filename());
  const fs::path out = dir / "out";
  int code = -1;
  const auto lines =
      run_tool({"--craterpreview", "--dir=" + dir.string(), "--out=" + out.string(), "--only"}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(with_prefix(lines, "[crater] צילום").size(), 0u);
  EXPECT_EQ(with_prefix(lines, "ERROR: [lava] לוע: חסר lava-crater-cone").size(), 1u);
  // This also requires that the tool made the folder, since is_empty throws on a path that does
  // not exist.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(StonesPreviewRun, ShootsOnlyTheViewsOfTheSceneItBuilt) {
  const fs::path out = qv::os::test_output_path("stones-preview");
  fs::remove_all(out);
  int code = -1;
  const auto lines = run_tool({"--stonespreview", "--road", "--rise=3", "--dir=" + pieces().string(),
                               "--tex=" + (pieces().parent_path() / "texture").string(),
                               "--out=" + out.string(), "--only=group,road_far,road_piers"},
                              &code);
  ASSERT_EQ(code, 0);
  const auto stones = with_prefix(lines, "[stones] ");
  // Seven lines that count meshes, at 0 to 6, then two pictures. Three views are named, but
  // "group" adds no line because --road builds the other scene.
  ASSERT_EQ(stones.size(), 9u);
  EXPECT_EQ(stones[0], "[stones] lava-stone רשתות: 3");
  EXPECT_EQ(stones[6], "[stones] lava-road-pillar רשתות: 2");
  EXPECT_EQ(stones[7], "[stones] צילום " + (out / "road_far.png").string());
  EXPECT_EQ(stones[8], "[stones] צילום " + (out / "road_piers.png").string());
  EXPECT_FALSE(fs::exists(out / "group.png")) << "a group view is never shot on the road";

  const fs::path glow = qv::os::test_output_path("stones-preview-glow");
  fs::remove_all(glow);
  // Run without --road, so that close_a is among the views of the scene.
  run_tool({"--stonespreview", "--glow=0.75", "--dir=" + pieces().string(), "--out=" + glow.string(),
            "--only=close_a"},
           &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::exists(glow / "close_a.png"));
}

// The folder holds five good pieces, a .glb that is not a model and a text file. The bad model
// must cost one error line and nothing else: the run still ends with 0, and the other five get
// their pictures and entries.
TEST(ThumbsRun, PicturesEveryPieceThatParsesAndRecordsItsBox) {
  const fs::path dir = qv::os::test_output_path("thumbs-in");
  const fs::path out = qv::os::test_output_path("thumbs");
  fs::remove_all(dir);
  fs::remove_all(out);
  fs::create_directories(dir);
  for (const char* p :
       {"lava-crater-pool", "lava-crater-band", "lava-ledge-m", "lava-sky-disc", "lava-stone"})
    fs::copy(pieces() / (std::string(p) + ".glb"), dir / (std::string(p) + ".glb"));
  std::ofstream(dir / "broken.glb") << "not a model";
  std::ofstream(dir / "notes.txt") << "not a piece";
  int code = -1;
  const auto lines = run_tool({"--piecethumbs", "--dir=" + dir.string(), "--out=" + out.string()}, &code);
  ASSERT_EQ(code, 0);
  const auto thumbs = with_prefix(lines, "[thumb] ");
  // The error about broken.glb starts with "ERROR: ", so this prefix does not count it, and
  // notes.txt gets no line at all.
  ASSERT_EQ(thumbs.size(), 5u);
  EXPECT_EQ(with_prefix(lines, "ERROR: [thumb] thumb: נכשל broken").size(), 1u);
  // The pieces were copied with the pool first, but the lines come sorted by name.
  EXPECT_EQ(thumbs[0], "[thumb] lava-crater-band (2, 1.6, 2)");
  EXPECT_EQ(thumbs[1], "[thumb] lava-crater-pool (2, 0.1, 2)");
  auto text = qv::io::read_file(out / "_info.json");
  ASSERT_TRUE(text);
  auto info = qv::io::parse_json(*text);
  ASSERT_TRUE(info && info->is_object());
  std::vector<std::string> names;
  for (const auto& [name, entry] : info->items())
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"lava-crater-band", "lava-crater-pool", "lava-ledge-m",
                                             "lava-sky-disc", "lava-stone"}));
  // These long decimals are the nearest floats to 0.05 and 1.6 written out as doubles, so the
  // comparison is exact. The pool reaches from -0.05 to 0.05 in height, which is the 0.1 in its
  // log line.
  EXPECT_EQ((*info)["lava-crater-pool"]["min"], qv::Json::parse("[-1.0, -0.05000000074505806, -1.0]"));
  EXPECT_EQ((*info)["lava-crater-band"]["max"], qv::Json::parse("[1.0, 1.600000023841858, 1.0]"));
  EXPECT_GT((*info)["lava-ledge-m"]["tris"].get<int>(), 0);
  for (const std::string& name : names)
    EXPECT_TRUE(fs::exists(out / (name + ".png"))) << name;
  EXPECT_FALSE(fs::exists(out / "broken.png"));
  // Position 1 is just after the opening brace, so this entry must be the first in the file, with
  // "max" as its first key.
  EXPECT_EQ(text->find("\n  \"lava-crater-band\": {\n    \"max\""), 1u) << "two spaces a level, keys sorted";
}

}  // namespace
}  // namespace qavrin
