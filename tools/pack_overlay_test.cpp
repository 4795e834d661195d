/*
 * Builds two small folders, packs them as one, and checks the pack's paths, one file's bytes, the
 * clean-up of the gathering, a missing overlay and a path found in both.
 */
#include "tools/pack_overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin::tools {
namespace {

namespace fs = std::filesystem;

// Returns void because gtest's ASSERT macros need it; a failed ASSERT leaves only this helper, and
// the test body goes on.
void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(qv::io::make_folders(path.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(path, bytes));
}

TEST(PackOverlay, PacksTheMadeFilesBesideTheSourceAndRefusesAPathInBoth) {
  // These three names are all the folder should hold after the first pack, hence the count of 3
  // below.
  const fs::path src = qv::io::user_path("src"), made = qv::io::user_path("made"),
                 out = qv::io::user_path("p.pck");
  write(src / "pack.json", "{}");
  write(src / "world.cpp", "code stays out");
  write(made / "data/course.json", "[1]");
  auto packed = write_pack_with_overlay(src, made, out, {.prefix = "games/lava"});
  ASSERT_TRUE(packed) << packed.error().message;
  auto pack = qv::io::PackSource::open(out);
  ASSERT_TRUE(pack) << pack.error().message;
  EXPECT_EQ(pack->get()->paths(),
            (std::vector<std::string>{"games/lava/data/course.json", "games/lava/pack.json"}));
  EXPECT_EQ(pack->get()->read("games/lava/data/course.json").value_or(""), "[1]");
  // Nothing of the gathering is left beside the pack.
  EXPECT_EQ(qv::io::list_folder(out.parent_path()).value_or(std::vector<std::string>{}).size(), 3u);

  EXPECT_TRUE(write_pack_with_overlay(src, qv::io::user_path("none"), out))
      << "no overlay folder: the source alone";
  // The overlay now has the same relative path as src/pack.json, so the next pack must be refused
  // and name it.
  write(made / "pack.json", "{\"made\": true}");
  auto clash = write_pack_with_overlay(src, made, out);
  ASSERT_FALSE(clash);
  EXPECT_NE(clash.error().message.find("pack.json"), std::string::npos);
}

}  // namespace
}  // namespace qavrin::tools
