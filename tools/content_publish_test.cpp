/*
 * Publishes small source folders into real trees on disk and checks what lands there, recomputing
 * the hashes from the files. The Publish fixture writes the source files and a valid base
 * catalogue before each test; a test may then change the catalogue or a file, and it calls
 * publish_content and reads the tree back. Comparing snapshots of whole trees is how the tests
 * show that nothing changed or that old files survived.
 */
#include "tools/content_publish.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/core/json.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "kit/live_format.h"

namespace qavrin::tools {
namespace {

namespace fs = std::filesystem;
namespace lf = live_format;
using qv::Json;

// ASSERT_TRUE returns from this helper only, not from the test that called it, so a failed write
// is recorded and the test carries on.
void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(qv::io::make_folders(path.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(path, bytes));
}

// An unreadable file gives "<missing>" rather than stopping the test, so a comparison fails with
// that text in its output.
std::string read(const fs::path& path) {
  return qv::io::read_file(path).value_or("<missing>");
}

// Every file below `root` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are relative to root, which lets two trees in different folders compare equal. With the
  // error_code overload, a root that does not exist gives an empty map.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read(e.path());
  }
  return out;
}

// Covers both places an asset can be listed: one in the main manifest with two roles and a
// capitalised extension, one in a part with review, meta and a pin. Callers get a fresh copy, so
// an edit in one case doesn't leak into the next.
Json base_catalogue() {
  return {{"assets",
           {{"character/base-a",
             {{"contract", "skel-1"}, {"q", 1}, {"files", {{"gd", "a.glb"}, {"face", "A.WebP"}}}}},
            {"terrain/start",
             {{"contract", "qtrn-1"},
              {"q", 4},
              {"files", {{"data", "t/start.qtrn"}}},
              {"part", "terrain"},
              {"review", true},
              {"meta", {{"tint", "aabbcc"}}}}}}},
          {"pins", {{"island", {{"terrain/start", 4}}}}}};
}

class Publish : public testing::Test {
 protected:
  void SetUp() override {
    write(src / "a.glb", "body a 1");
    write(src / "A.WebP", "face a");
    write(src / "t/start.qtrn", "terrain 4");
    // Needed by the long-extension case: the file exists, so its six-letter extension is the one
    // reason to refuse it.
    write(src / "a.glbxyz", "an extension of six");
    set_catalogue(base_catalogue());
  }
  void set_catalogue(const Json& c) { write(src / "catalogue.json", qv::io::dump_json(c, 2)); }
  Json json(const fs::path& path) { return Json::parse(read(path)); }

  const fs::path src = qv::io::user_path("src");
  const fs::path tree = qv::io::user_path("tree");
};

TEST_F(Publish, WritesNamesThatCarryTheHashesTheClientChecks) {
  auto done = publish_content(src, tree);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(done->changed);
  EXPECT_EQ(done->n, 1);
  const Json head = json(tree / lf::HEAD_FILE);
  EXPECT_EQ(head["n"], 1);
  const std::string file = head["file"];
  ASSERT_TRUE(lf::is_manifest_name(file));
  ASSERT_TRUE(lf::is_part_file_of(head["parts"]["terrain"].get<std::string>(), 1, "terrain"));
  for (const std::string& name : {file, head["parts"]["terrain"].get<std::string>()}) {
    EXPECT_EQ(lf::name_hash8(name), qv::io::sha256_hex(read(tree / name)).substr(0, 8)) << name;
    EXPECT_EQ(json(tree / name)["n"], 1) << name;
  }
  const Json manifest = json(tree / file);
  const Json body = manifest["releases"]["character/base-a@1"];
  EXPECT_EQ(body["a"], "character/base-a");
  EXPECT_EQ(body["c"], "skel-1");
  EXPECT_EQ(body["f"]["face"]["e"], "webp");  // extensions are written in lower case
  for (const auto& [role, entry] : body["f"].items()) {
    const std::string path = lf::file_path(entry["h"].get<std::string>(), entry["e"].get<std::string>());
    EXPECT_EQ(qv::io::sha256_hex(read(tree / path)), entry["h"]) << role;
  }
  // The terrain, its release in review and its pin live in the part.
  EXPECT_FALSE(manifest["assets"].contains("terrain/start"));
  const Json part = json(tree / head["parts"]["terrain"].get<std::string>());
  // Comparing the whole object also proves that a first publication writes no "hist".
  EXPECT_EQ(part["assets"]["terrain/start"], (Json{{"cur", "terrain/start@4"}}));
  EXPECT_EQ(part["releases"]["terrain/start@4"]["rv"], 1);
  EXPECT_EQ(part["releases"]["terrain/start@4"]["m"], (Json{{"tint", "aabbcc"}}));
  EXPECT_EQ(part["pins"], (Json{{"island", {{"terrain/start", "terrain/start@4"}}}}));
}

TEST_F(Publish, TheSameInputGivesTheSameBytes) {
  const fs::path twin = qv::io::user_path("twin");
  ASSERT_TRUE(publish_content(src, tree));
  ASSERT_TRUE(publish_content(src, twin));
  const auto first = snapshot(tree);
  EXPECT_EQ(first, snapshot(twin));
  // The second run into the same tree exercises the comparison in publish_content, and the number
  // stays 1.
  auto again = publish_content(src, tree);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(again->changed);
  EXPECT_EQ(again->n, 1);
  EXPECT_EQ(snapshot(tree), first);
}

TEST_F(Publish, ANewReleaseKeepsTheOldOnesAndMovesCurToHist) {
  ASSERT_TRUE(publish_content(src, tree));
  const auto first = snapshot(tree);
  for (int q : {2, 3}) {
    write(src / "a.glb", "body a " + std::to_string(q));
    Json c = base_catalogue();
    c["assets"]["character/base-a"]["q"] = q;
    set_catalogue(c);
    auto done = publish_content(src, tree);
    ASSERT_TRUE(done) << done.error().message;
    // The number follows q here because the publication before the loop was 1 and each round
    // changes something: q 2 gives 2, q 3 gives 3.
    EXPECT_EQ(done->n, q);
  }
  const auto now = snapshot(tree);
  for (const auto& [name, bytes] : first) {
    // The head is the one file replaced in place; documents and content files have their hash in
    // the name, so older ones stay beside the new.
    if (name != "m/head.json") {
      EXPECT_EQ(now.at(name), bytes) << name;  // nothing published is lost
    }
  }
  const Json manifest = json(tree / json(tree / lf::HEAD_FILE)["file"].get<std::string>());
  EXPECT_EQ(manifest["assets"]["character/base-a"],
            (Json{{"cur", "character/base-a@3"}, {"hist", {"character/base-a@2", "character/base-a@1"}}}));
  for (const char* id : {"character/base-a@1", "character/base-a@2", "character/base-a@3"})
    EXPECT_TRUE(manifest["releases"].contains(id)) << id;
}

TEST_F(Publish, RefusesWhatTheClientCouldNotUse) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  } cases[] = {
      {"unknown contract", [](Json& c) { c["assets"]["character/base-a"]["contract"] = "skel-9"; }},
      {"release number 0", [](Json& c) { c["assets"]["character/base-a"]["q"] = 0; }},
      {"no files", [](Json& c) { c["assets"]["character/base-a"]["files"] = Json::object(); }},
      {"a missing file", [](Json& c) { c["assets"]["character/base-a"]["files"]["gd"] = "none.glb"; }},
      {"a path out of the folder",
       [](Json& c) { c["assets"]["character/base-a"]["files"]["gd"] = "../a.glb"; }},
      {"a long extension", [](Json& c) { c["assets"]["character/base-a"]["files"]["gd"] = "a.glbxyz"; }},
      {"an asset id without a kind",
       [](Json& c) { c["assets"]["base-a"] = c["assets"]["character/base-a"]; }},
      {"a part name with capitals", [](Json& c) { c["assets"]["terrain/start"]["part"] = "Terrain"; }},
      {"a pin to no release", [](Json& c) { c["pins"]["island"]["terrain/start"] = 3; }},
  };
  // Each case spoils one thing in a valid catalogue. The tree has no head until the loop is over,
  // which shows that a refusal comes before anything is made current.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json catalogue = base_catalogue();
    c.change(catalogue);
    set_catalogue(catalogue);
    EXPECT_FALSE(publish_content(src, tree));
    EXPECT_FALSE(fs::exists(tree / lf::HEAD_FILE));
  }
  // A published release is fixed: new files need a new number.
  set_catalogue(base_catalogue());
  // Succeeds with the unchanged base catalogue, so the refusals above came from the edits.
  ASSERT_TRUE(publish_content(src, tree));
  const auto published = snapshot(tree);
  // q stays 1 while the bytes, and so the hash under "gd", differ from the published record.
  write(src / "a.glb", "body a, changed");
  auto refused = publish_content(src, tree);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("character/base-a@1"), std::string::npos) << refused.error().message;
  EXPECT_EQ(snapshot(tree), published);
}

}  // namespace
}  // namespace qavrin::tools
