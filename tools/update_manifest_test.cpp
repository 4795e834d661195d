/*
 * Checks the manifest from two sides: on small packs written into the user folder, and on the
 * packs and update.json that the build left behind. The first two tests make their packs with
 * pack_of, which writes a one-file source folder and packs it, and pass them to
 * make_update_manifest. The last test makes nothing: it needs QV_BUILD_DIR and QV_SOURCE_DIR set
 * and the packs already built.
 */
#include "tools/update_manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"

namespace qavrin::tools {
namespace {

namespace fs = std::filesystem;

// Returns void because gtest's ASSERT macros need it. A failed ASSERT here leaves only this
// helper, and the calling test runs on with the failure recorded.
void put(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(qv::io::make_folders(path.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(path, bytes));
}

// Each name gets a source folder of its own, so "kit" is packed from "src-kit" into "kit.pck" and
// no other pack's files slip in. It returns a path, so it can use EXPECT but not ASSERT.
fs::path pack_of(const std::string& name, const std::string& path_in_pack, std::string_view bytes) {
  fs::path folder = qv::io::user_path("src-" + name);
  put(folder / path_in_pack, bytes);
  fs::path out = qv::io::user_path(name + ".pck");
  EXPECT_TRUE(qv::io::write_pack(folder, out));
  return out;
}

TEST(UpdateManifest, NamesEachPackWithItsHashAndGameName) {
  fs::path kit = pack_of("kit", "kit/theme.json", "{}");
  fs::path lava = pack_of("lava", "games/lava/pack.json", R"({"name":"הרצפה היא לבה"})");
  // Its info lies under worlds/, not at games/start/pack.json, the path looked up for the id
  // "start". The place alone decides; "kind" is not read.
  fs::path start = pack_of("start", "worlds/start/pack.json", R"({"name":"אי החיות","kind":"world"})");
  auto manifest =
      make_update_manifest({{"kit", kit}, {"lava", lava}, {"start", start}}, {.min_apk = 3, .apk = "q.apk"});
  ASSERT_TRUE(manifest) << manifest.error().message;

  const qv::Json& packs = (*manifest)["packs"];
  ASSERT_EQ(packs.size(), 3u);
  EXPECT_EQ(packs.begin().key(), "kit") << "kept in the order given";
  EXPECT_EQ(packs["kit"]["pck"], "kit.pck");
  EXPECT_EQ(packs["kit"]["sha256"], qv::io::sha256_file_hex(kit).value());
  EXPECT_EQ(packs["kit"]["v"], 1);
  EXPECT_FALSE(packs["kit"].contains("game"));
  EXPECT_EQ(packs["lava"]["game"]["name"], "הרצפה היא לבה");
  EXPECT_FALSE(packs["start"].contains("game")) << "worlds are not games";
  EXPECT_EQ((*manifest)["engine"], "4.5.1");
  EXPECT_EQ((*manifest)["min_apk"], 3);
  EXPECT_EQ((*manifest)["apk"], "q.apk");
}

TEST(UpdateManifest, RefusesWhatTheAppCouldNotUse) {
  fs::path kit = pack_of("kit", "kit/theme.json", "{}");
  put(qv::io::user_path("junk.pck"), "not a pack at all, but long enough to hold a header");
  std::string bytes = qv::io::read_file(kit).value();
  bytes[12] = 6;  // the minor version
  put(qv::io::user_path("newer.pck"), bytes);

  struct Case {
    const char* name;
    std::vector<ManifestPack> packs;
  };
  // The id cases use the good kit pack, so only the id can be at fault. The engine case needs two
  // packs, since the first one sets the version that the second is compared with.
  const std::vector<Case> cases = {
      {"not a pack", {{"kit", qv::io::user_path("junk.pck")}}},
      {"missing file", {{"kit", qv::io::user_path("none.pck")}}},
      {"id with a slash", {{"a/b", kit}}},
      {"id with dots", {{"..", kit}}},
      {"id twice", {{"kit", kit}, {"kit", kit}}},
      {"engines differ", {{"kit", kit}, {"new", qv::io::user_path("newer.pck")}}},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(make_update_manifest(c.packs)) << c.name;
}

// The packs that the build made from the tree, as the local server hands them out.
TEST(BuildPacks, ManifestMatchesThePacksBesideIt) {
  const char* build = std::getenv("QV_BUILD_DIR");
  const char* source = std::getenv("QV_SOURCE_DIR");
  // This has to stop the test before a path is built from either pointer, as a null one is not a
  // valid path source.
  ASSERT_TRUE(build && source);
  fs::path dir = fs::path(build) / "packs";
  auto manifest = qv::io::parse_json(qv::io::read_file(dir / "update.json").value_or(""));
  ASSERT_TRUE(manifest && manifest->is_object());
  EXPECT_EQ((*manifest)["engine"], "4.5.1");
  const qv::Json& packs = (*manifest)["packs"];
  // The count is exact, so a pack added to the build also needs a row in the table below.
  ASSERT_EQ(packs.size(), 3u);

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"kit", "kit/"}, {"lava", "games/lava/"}, {"start", "worlds/start/"}};
  for (const auto& [id, folder] : expected) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(packs.contains(id));
    // The file is found through the manifest's own "pck", so a wrong name there fails the hash
    // check too.
    fs::path file = dir / qv::io::to_text(packs[id]["pck"]);
    EXPECT_EQ(packs[id]["sha256"], qv::io::sha256_file_hex(file).value_or(""));
    auto pack = qv::io::PackSource::open(file);
    ASSERT_TRUE(pack) << pack.error().message;
    EXPECT_EQ((*pack)->header().engine, qv::io::ENGINE_VERSION);
    for (const auto& path : (*pack)->paths()) {
      EXPECT_TRUE(path.starts_with(folder)) << path;
      EXPECT_TRUE(qv::io::is_pack_data(fs::path(path).filename().string())) << path;
    }
  }
  EXPECT_EQ(packs["lava"]["game"]["name"], "הרצפה היא לבה");
  auto lava = qv::io::PackSource::open(dir / "lava.pck").value();
  auto info = qv::io::parse_json(lava->read("games/lava/pack.json").value_or(""));
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["entry"], "games/lava/game");
  EXPECT_EQ((*info)["orientation"], "landscape");

  // The fonts come from scripts/setup, not from git; once they are in the tree they are in the kit pack.
  auto kit = qv::io::PackSource::open(dir / "kit.pck").value();
  // A font missing from the source tree is skipped. One that was fetched after the packs were
  // built fails here until they are built again.
  for (const char* font :
       {"kit/fonts/heebo-hebrew-800-normal.woff2", "kit/fonts/heebo-latin-800-normal.woff2"}) {
    if (fs::exists(fs::path(source) / font)) {
      EXPECT_TRUE(kit->has(font)) << font;
    }
  }
}

}  // namespace
}  // namespace qavrin::tools
