/*
 * Tests the user-dirs.dirs parser on plain strings, then pictures_dir() against real folders. The
 * fixture builds a small home in a temporary folder and sets the variables that pictures_dir()
 * reads, so the result does not depend on the account running the tests. Single tests lay a
 * further ScopedEnv over the fixture's.
 */
#include "engine/os/pictures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/io/user_data.h"
#include "engine/os/env.h"
#include "engine/os/test_home.h"

namespace qv::os {
namespace {

namespace fs = std::filesystem;

TEST(Pictures, ParsesUserDirsEntries) {
  const fs::path home = "/home/kid";
  struct Case {
    const char* content;
    std::optional<fs::path> want;
  };
  // Entries without a final newline cover the parser's last-line path, and "\r\n" covers files
  // with Windows line ends. XDG_PICTURES_DIRS makes sure that the key is compared whole, not as a
  // prefix.
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home / "Pictures"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"$HOME/תמונות\"\r\n",
       home / "תמונות"},
      {"XDG_PICTURES_DIR=\"/media/pics\"", fs::path("/media/pics")},
      {"XDG_PICTURES_DIR=\"$HOME/\"", home},  // switched off: the caller refuses the home folder itself
      {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"", home / "B"},
      {"XDG_PICTURES_DIR=relative/Pictures", std::nullopt},
      {"XDG_PICTURES_DIR=\"relative\"", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOMEX/Pictures\"", std::nullopt},
      {"#XDG_PICTURES_DIR=\"$HOME/Pictures\"", std::nullopt},
      {"XDG_PICTURES_DIRS=\"$HOME/Pictures\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_user_dirs(c.content, "XDG_PICTURES_DIR", home), c.want) << c.content;
}

class PicturesDir : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_home.path() / "h" / ".config");
    fs::create_directories(_home.path() / "h" / "Pictures");
  }
  fs::path home() const { return _home.path() / "h"; }
  void write_user_dirs(const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // pictures_dir() reads it. Opening truncates, so a second call replaces the first text.
    std::ofstream(home() / ".config" / "user-dirs.dirs") << text;
  }

  // The order of these members matters: home() reads _home, so it must be built before the guard
  // for HOME. They are destroyed in reverse.
  TestHome _home;
  ScopedEnv _env_home{"HOME", home().string()};
  ScopedEnv _env_config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv _env_pictures{"XDG_PICTURES_DIR", std::nullopt};
};

TEST_F(PicturesDir, ReadsUserDirsFromTheConfigFolder) {
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  EXPECT_EQ(pictures_dir(), home() / "Pictures");
}

// Both folders exist, so the result shows which source ranks higher and not merely which one is
// usable.
TEST_F(PicturesDir, TheEnvironmentWins) {
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  fs::create_directories(home() / "Shots");
  ScopedEnv env("XDG_PICTURES_DIR", (home() / "Shots").string());
  EXPECT_EQ(pictures_dir(), home() / "Shots");
}

// No file is written to .config here, so "Pictures" can only have come from the cfg folder.
TEST_F(PicturesDir, HonoursXdgConfigHome) {
  fs::create_directories(home() / "cfg");
  std::ofstream(home() / "cfg" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  ScopedEnv env("XDG_CONFIG_HOME", (home() / "cfg").string());
  EXPECT_EQ(pictures_dir(), home() / "Pictures");
}

TEST_F(PicturesDir, FallsBackToUserData) {
  const fs::path user_data = io::user_data_dir();
  EXPECT_EQ(pictures_dir(), user_data);  // no user-dirs.dirs at all
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/Missing\"\n");
  EXPECT_EQ(pictures_dir(), user_data);
  // The home folder exists and is absolute, so only the comparison with home can turn it down.
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/\"\n");
  EXPECT_EQ(pictures_dir(), user_data);
  // The relative value is refused, and the search goes on to the file, which still names the home
  // folder.
  ScopedEnv env("XDG_PICTURES_DIR", "relative/dir");
  EXPECT_EQ(pictures_dir(), user_data);
}

}  // namespace
}  // namespace qv::os
