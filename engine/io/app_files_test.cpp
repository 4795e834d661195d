/*
 * Tests the name check, the order in which sources answer, the merged listing and the search for
 * the app folder. Most tests build their own AppFiles from small in-memory sources over a folder
 * written to disk, with contents that tell which source answered. The search tests lay out made-up
 * trees and control the two environment variables, because either one would change the result. The
 * last test goes through the process-wide object and has to remove its mount again.
 */
#include "engine/io/app_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/env.h"

namespace qv::io {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::shared_ptr<MemorySource> memory(std::initializer_list<std::pair<const char*, const char*>> files) {
  auto source = std::make_shared<MemorySource>();
  for (const auto& [path, bytes] : files) source->add(path, bytes);
  return source;
}

// An app folder with kit/a.txt, kit/own.txt and kit/sub/deep.txt.
fs::path make_app_folder() {
  // kit/a.txt is the file the mounts below override, while kit/own.txt exists only here and shows
  // the fall-through to the folder.
  fs::path dir = user_path("app");
  EXPECT_TRUE(make_folders(dir / "kit" / "sub"));
  EXPECT_TRUE(write_file_atomic(dir / "kit" / "a.txt", "own"));
  EXPECT_TRUE(write_file_atomic(dir / "kit" / "own.txt", "own"));
  EXPECT_TRUE(write_file_atomic(dir / "kit" / "sub" / "deep.txt", "deep"));
  return dir;
}

TEST(AppPath, RefusesNamesThatLeaveTheTree) {
  const char* refused[] = {"",          "/etc/passwd", "..",      "../secret", "kit/../../x", "kit/..",
                           "kit\\a.txt", "kit//a.txt", "kit/./a", "./kit",     "kit/"};
  for (std::string_view path : refused) EXPECT_FALSE(check_app_path(path)) << path;
  // The explicit length of 7 carries the NUL into the view. Built from the bare literal, the view
  // would end at "kit/a", which is a valid name.
  EXPECT_FALSE(check_app_path(std::string_view("kit/a\0b", 7)));
  // Dots are refused only when they make up a whole step, so "a..b" and "..a" pass.
  const char* accepted[] = {"kit", "kit/fonts/heebo-latin-800-normal.woff2", "a..b", "..a/b..", ".hidden"};
  for (const char* path : accepted) EXPECT_TRUE(check_app_path(path)) << path;
  EXPECT_NE(check_app_path("kit/../x").error().message.find("'..'"), std::string::npos);
}

TEST(AppFiles, NewestMountWinsThenTheAppFolder) {
  AppFiles files(make_app_folder());
  EXPECT_EQ(files.read("kit/a.txt").value(), "own");
  files.mount(memory({{"kit/a.txt", "first"}}), "first");
  files.mount(memory({{"kit/a.txt", "second"}, {"kit/b.txt", "b"}}), "second");
  EXPECT_EQ(files.read("kit/a.txt").value(), "second");
  EXPECT_EQ(files.read("kit/own.txt").value(), "own") << "files no pack has come from the app folder";
  EXPECT_EQ(files.mounted_ids(), (Strings{"second", "first"}));

  // The id "first" is mounted already, so this swaps its source and moves it ahead of "second".
  files.mount(memory({{"kit/a.txt", "first again"}}), "first");
  EXPECT_EQ(files.mounted_ids(), (Strings{"first", "second"})) << "a re-mount replaces and becomes newest";
  EXPECT_EQ(files.read("kit/a.txt").value(), "first again");

  EXPECT_TRUE(files.unmount("first"));
  EXPECT_FALSE(files.unmount("first"));
  // Removing the top mount uncovers the next one, and removing that uncovers the folder's own
  // copy.
  EXPECT_EQ(files.read("kit/a.txt").value(), "second");
  EXPECT_TRUE(files.unmount("second"));
  EXPECT_EQ(files.read("kit/a.txt").value(), "own");
  EXPECT_FALSE(files.exists("kit/b.txt"));
  EXPECT_FALSE(files.read("kit/b.txt"));
}

TEST(AppFiles, RefusesBadPathsEvenWhenASourceHoldsThem) {
  AppFiles files(make_app_folder());
  // The source really holds these names, so a refusal can only come from the path check and not
  // from a failed lookup.
  files.mount(memory({{"../secret", "x"}, {"/abs", "x"}}), "odd");
  // "kit/../kit/a.txt" would resolve to an existing file on disk, yet it is refused for its ".."
  // step.
  for (const char* path : {"../secret", "/abs", "kit/../kit/a.txt", "kit\\a.txt"}) {
    EXPECT_FALSE(files.read(path)) << path;
    EXPECT_FALSE(files.exists(path)) << path;
  }
  EXPECT_FALSE(files.list("kit/.."));
  EXPECT_FALSE(files.exists("kit")) << "a folder is not a file";
}

TEST(AppFiles, ListsTheUnionOfEverySource) {
  AppFiles files(make_app_folder());
  files.mount(memory({{"kit/a.txt", "x"}, {"kit/pack.txt", "x"}, {"kit/art/hat.png", "x"}, {"top.json", "x"}}),
              "pack");
  // a.txt is in both sources but listed once. Folders carry a trailing '/', and "a.txt" sorts
  // before "art/" because '.' is less than 'r'.
  EXPECT_EQ(files.list("kit").value(), (Strings{"a.txt", "art/", "own.txt", "pack.txt", "sub/"}));
  EXPECT_EQ(files.list("kit/").value(), files.list("kit").value());
  EXPECT_EQ(files.list("kit/sub").value(), Strings{"deep.txt"});
  EXPECT_EQ(files.list("").value(), (Strings{"kit/", "top.json"}));
  // An unknown folder gives an empty list, not an error.
  EXPECT_EQ(files.list("nowhere").value(), Strings{});
}

TEST(AppFiles, WorksWithNoAppFolder) {
  // Braces are needed: with parentheses this line would declare a function instead of an object.
  AppFiles files{fs::path()};
  EXPECT_FALSE(files.read("kit/a.txt"));
  files.mount(memory({{"kit/a.txt", "packed"}}), "only");
  EXPECT_EQ(files.read("kit/a.txt").value(), "packed");
}

TEST(AppFiles, FindsTheAppFolderInOrder) {
  // tree/ is a source tree, tree/build/ a CMake build folder inside it that mirrors kit/ and shell/, and
  // installed/ an installed app with the binary beside kit/.
  fs::path tree = user_path("tree");
  fs::path build = tree / "build";
  fs::path installed = user_path("installed");
  for (const auto& dir : {tree / "kit", tree / "shell", build / "kit", build / "shell", build / "app", installed / "kit"}) {
    ASSERT_TRUE(make_folders(dir));
  }
  ASSERT_TRUE(write_file_atomic(tree / "CMakeLists.txt", ""));
  ASSERT_TRUE(write_file_atomic(build / "CMakeCache.txt", ""));
  // With this file the build folder has everything a source tree has, so only CMakeCache.txt tells
  // them apart.
  ASSERT_TRUE(write_file_atomic(build / "CMakeLists.txt", ""));

  // Both variables must be out of the way, since either one would answer before the walk up from
  // the binary starts.
  os::ScopedEnv no_app("QV_APP_DIR", std::nullopt);
  os::ScopedEnv no_source("QV_SOURCE_DIR", std::nullopt);
  EXPECT_EQ(find_app_dir(build / "app"), tree) << "walks up past the build folder";
  EXPECT_EQ(find_app_dir(build), tree) << "a build folder's mirrored kit/ is not the app's";
  EXPECT_EQ(find_app_dir(installed), installed);
  // Holds only while no folder above the user path is itself a source tree.
  EXPECT_EQ(find_app_dir(user_path("elsewhere")), fs::path());
  {
    os::ScopedEnv source("QV_SOURCE_DIR", installed.string());
    EXPECT_EQ(find_app_dir(build / "app"), installed) << "the source folder comes before walking up";
    EXPECT_EQ(find_app_dir(installed), installed);
  }
  os::ScopedEnv app("QV_APP_DIR", "/somewhere/chosen");
  EXPECT_EQ(find_app_dir(installed), fs::path("/somewhere/chosen")) << "QV_APP_DIR comes first";
}

TEST(AppFiles, FindsThisSourceTreeFromTheTestBinary) {
  // Read before the variable is cleared below, as it says which tree the search should find by
  // walking up.
  auto source = os::env("QV_SOURCE_DIR");
  // The added "/" keeps a sibling such as /src/tree2 from passing as a folder inside /src/tree.
  if (!source || !running_binary_dir().string().starts_with(*source + "/")) {
    GTEST_SKIP() << "built outside the source tree";
  }
  os::ScopedEnv no_app("QV_APP_DIR", std::nullopt);
  os::ScopedEnv no_source("QV_SOURCE_DIR", std::nullopt);
  // Both sides are made canonical so that symlinks or a different spelling of the same folder do
  // not fail the comparison.
  EXPECT_EQ(fs::weakly_canonical(find_app_dir()), fs::weakly_canonical(*source));
}

TEST(AppFiles, TheProcessWideFilesServeMounts) {
  // mount() would silently replace a source with the same id, so the test first makes sure the id
  // is free.
  ASSERT_FALSE(app_files().is_mounted("app-files-test"));
  mount(memory({{"kit/test/only-in-memory.txt", "here"}}), "app-files-test");
  EXPECT_TRUE(app_file_exists("kit/test/only-in-memory.txt"));
  EXPECT_EQ(read_app_file("kit/test/only-in-memory.txt").value(), "here");
  EXPECT_EQ(list_app_folder("kit/test").value(), Strings{"only-in-memory.txt"});
  // app_files() outlives this test, so a mount left behind would be seen by later tests in the
  // same process.
  EXPECT_TRUE(unmount("app-files-test"));
  EXPECT_FALSE(app_file_exists("kit/test/only-in-memory.txt"));
  EXPECT_TRUE(list_app_folder("kit").value().size() > 0) << "the source tree's kit/ is the app folder here";
}

}  // namespace
}  // namespace qv::io
