/*
 * Exercises the file helpers on the real filesystem: capped reads, both replacing writers, and
 * folder listing, making and removal. Failures are told apart by words in the error message, which
 * show the step that gave up. Leftover temporaries are found by listing the whole user data
 * folder, so those checks need it to hold nothing but what the test itself put there. For a crash
 * in mid-save, a forked child dies inside the before-rename hook and the parent inspects what is
 * left.
 */
#include "engine/io/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/io/user_data.h"

namespace qv::io {
namespace {

namespace fs = std::filesystem;

// The text repeats every 61 bytes, a length that shares no factor with power-of-two block sizes,
// so a block that is lost or out of place breaks the pattern and fails the comparison.
std::string pattern(std::size_t size, char seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>(seed + i % 61);
  return text;
}

TEST(ReadFile, ReadsWholeFileWithinItsCap) {
  fs::path path = user_path("five.txt");
  ASSERT_TRUE(write_file_atomic(path, "hello"));
  EXPECT_EQ(read_file(path).value(), "hello");
  // A cap equal to the size must pass: the buffer is then exactly full, and read_file() tries one
  // more byte to learn that the file ends there.
  EXPECT_EQ(read_file(path, 5).value(), "hello");
  auto capped = read_file(path, 4);
  ASSERT_FALSE(capped);
  EXPECT_NE(capped.error().message.find("more than the 4 allowed"), std::string::npos)
      << capped.error().message;

  ASSERT_TRUE(write_file_atomic(path, ""));
  // The smallest case of the same rule: the buffer has no room at all, and the extra one-byte read
  // finds the end at once.
  EXPECT_EQ(read_file(path, 0).value(), "");
}

TEST(ReadFile, ReadsFilesThatReportNoSize) {
  // /proc files claim size 0; reading must not trust the hint.
  auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_NE(status->find("Name:"), std::string::npos);
  // The reported size of 0 passes the first check, so the refusal comes later, when the 8-byte
  // buffer is full and one more byte can still be read.
  EXPECT_FALSE(read_file("/proc/self/status", 8)) << "the cap still holds when the size is unknown";
}

TEST(ReadFile, ReportsMissingFilesAndFolders) {
  auto missing = read_file(user_path("nope.txt"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("nope.txt"), std::string::npos);
  // Opening a folder read-only succeeds on Linux, so the refusal comes from read_file()'s own
  // check of the file type.
  EXPECT_FALSE(read_file(user_data_dir()));
}

TEST(AtomicWrite, ReplacesTheFileWithTheGivenMode) {
  fs::path path = user_path("state.cfg");
  ASSERT_TRUE(write_file_atomic(path, "one"));
  ASSERT_TRUE(write_file_atomic(path, "two", 0600));
  EXPECT_EQ(read_file(path).value(), "two");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries. The mode belongs to the new file,
  // so the 0644 of the first write does not carry over.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(list_folder(user_data_dir()).value(), std::vector<std::string>{"state.cfg"})
      << "no temporary left";
}

// _exit() ends the child without running exit handlers or flushing stream buffers copied from the
// parent, much as a crash would.
void die_before_rename(const fs::path&) {
  ::_exit(42);
}

using Writer = Result<void> (*)(const fs::path&, std::string_view, mode_t);

// A child process writes `path` with `write` and dies just before the rename.
void expect_dying_before_the_rename_leaves_the_old_file_whole(Writer write) {
  fs::path path = user_path("state.cfg");
  const std::string old_text = pattern(3 << 20, 'a');
  // Differs from the old text in both seed and length, so neither a mix of the two nor a cut-off
  // copy could pass for either one.
  const std::string new_text = pattern((3 << 20) + 5, 'A');
  ASSERT_TRUE(write(path, old_text, 0644));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set after the fork, so only the child's copy of the hook changes and the parent's later
    // write runs to its end.
    set_before_rename_hook_for_testing(die_before_rename);
    (void)write(path, new_text, 0644);
    ::_exit(0);  // the hook never ran: the parent sees 0, not 42
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42) << "the child died somewhere other than just before the rename";

  EXPECT_EQ(read_file(path).value(), old_text);
  // The crash left the finished temporary beside it, which nothing reads and the next write ignores.
  auto names = list_folder(user_data_dir()).value();
  // The listing includes dot files, and '.' sorts before 's', so the temporary comes first.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with(".state.cfg.tmp-")) << names[0];
  EXPECT_EQ(read_file(user_path(names[0])).value(), new_text);

  // Each write gets a fresh random suffix for its temporary, so the leftover cannot collide with
  // it.
  ASSERT_TRUE(write(path, "after", 0644));
  EXPECT_EQ(read_file(path).value(), "after");
}

TEST(AtomicWrite, DyingBeforeTheRenameLeavesTheOldFileWhole) {
  expect_dying_before_the_rename_leaves_the_old_file_whole(write_file_atomic);
}

TEST(UnsyncedWrite, ReplacesAllOrNothingLikeTheSyncedWrite) {
  fs::path path = user_path("cached");
  ASSERT_TRUE(write_file_unsynced(path, "one"));
  ASSERT_TRUE(write_file_unsynced(path, "two", 0600));
  EXPECT_EQ(read_file(path).value(), "two");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(list_folder(user_data_dir()).value(), std::vector<std::string>{"cached"}) << "no temporary left";

  // A file cannot be renamed over a folder, so this write gets through all its steps up to the
  // rename and fails there.
  ASSERT_TRUE(make_folders(user_path("taken/inside")));
  auto written = write_file_unsynced(user_path("taken"), "bytes");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("renaming"), std::string::npos) << written.error().message;
  EXPECT_EQ(list_folder(user_data_dir()).value(), (std::vector<std::string>{"cached", "taken/"}))
      << "a failed rename removes the temporary";
  EXPECT_FALSE(write_file_unsynced(user_path("no/such/folder/x"), "bytes"));
  ASSERT_TRUE(remove_tree(user_path("taken")));
  // The helper below expects exactly two names in the user data folder, so what this test made has
  // to go first.
  ASSERT_TRUE(remove_tree(path));

  expect_dying_before_the_rename_leaves_the_old_file_whole(write_file_unsynced);
}

TEST(AtomicWrite, AFailedRenameRemovesTheTemporary) {
  fs::path in_the_way = user_path("taken");
  ASSERT_TRUE(make_folders(in_the_way / "inside"));
  auto written = write_file_atomic(in_the_way, "bytes");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("renaming"), std::string::npos) << written.error().message;
  EXPECT_EQ(list_folder(user_data_dir()).value(), std::vector<std::string>{"taken/"});
}

TEST(AtomicWrite, FailsIntoAMissingFolder) {
  auto written = write_file_atomic(user_path("no/such/folder/x.cfg"), "bytes");
  ASSERT_FALSE(written);
  // Missing parents are not created: the write fails while making its temporary, before there is
  // anything to clean up.
  EXPECT_NE(written.error().message.find("temporary"), std::string::npos) << written.error().message;
}

TEST(Folders, ListSortedWithFoldersMarked) {
  fs::path top = user_path("tree");
  ASSERT_TRUE(make_folders(top / "b" / "deep"));
  ASSERT_TRUE(make_folders(top / "B"));
  ASSERT_TRUE(write_file_atomic(top / "a.txt", "x"));
  ASSERT_TRUE(write_file_atomic(top / "c", "x"));
  // Bytewise order puts capitals before small letters, so "B/" comes ahead of "a.txt", and folders
  // are not grouped apart from files.
  EXPECT_EQ(list_folder(top).value(), (std::vector<std::string>{"B/", "a.txt", "b/", "c"}));
  EXPECT_FALSE(list_folder(top / "missing"));

  ASSERT_TRUE(remove_tree(top));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_TRUE(remove_tree(top)) << "removing what is gone is fine";
}

TEST(Folders, MakeFoldersRefusesAFileInTheWay) {
  ASSERT_TRUE(write_file_atomic(user_path("file"), "x"));
  EXPECT_FALSE(make_folders(user_path("file")));
  // Here the file stands where a parent folder is needed, not at the end of the path.
  EXPECT_FALSE(make_folders(user_path("file/below")));
  EXPECT_TRUE(make_folders(user_path("fresh/one")));
  EXPECT_TRUE(make_folders(user_path("fresh/one"))) << "an existing folder is fine";
}

}  // namespace
}  // namespace qv::io
