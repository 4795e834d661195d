/*
 * Exercises the preferences through the actual file at the user path, writing it with ConfigFile
 * or as raw text and reading it back through Prefs. The first test needs that file to be absent
 * when it begins.
 */
#include "shell/settings/prefs.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

std::string prefs_text() {
  return qv::io::read_file(qv::io::user_path(Prefs::FILE_NAME)).value_or("");
}

TEST(Prefs, AMissingFileReadsAsDefaults) {
  EXPECT_TRUE(Prefs::speech_on());
  EXPECT_TRUE(Prefs::music_on());
  EXPECT_FALSE(Prefs::get_bool("other", false));
}

TEST(Prefs, WritingAKeyKeepsTheOthers) {
  qv::io::ConfigFile file;
  file.set_value("p", "speech", false);
  file.set_value("x", "kept", 7);
  ASSERT_TRUE(file.save(qv::io::user_path(Prefs::FILE_NAME)));

  Prefs::set_bool(Prefs::MUSIC, false);
  EXPECT_FALSE(Prefs::music_on());
  EXPECT_FALSE(Prefs::speech_on()) << "read anew, still there";
  qv::io::ConfigFile back;
  ASSERT_TRUE(back.load(qv::io::user_path(Prefs::FILE_NAME)));
  EXPECT_EQ(back.get_value("x", "kept"), 7);

  // A value that is not a flag reads as the default.
  file.set_value("p", "speech", "no");
  ASSERT_TRUE(file.save(qv::io::user_path(Prefs::FILE_NAME)));
  EXPECT_TRUE(Prefs::speech_on());
}

TEST(Prefs, ABrokenFileReadsAsDefaultsAndIsKeptAsideBeforeTheNextWrite) {
  const std::string broken = "[p]\nspeech=false\nmusic=fals\n";
  // The speech line is well formed and says false, so reading true below shows that the bad music
  // line makes the whole file count as broken, not just its own key.
  ASSERT_TRUE(qv::io::write_file_atomic(qv::io::user_path(Prefs::FILE_NAME), broken));
  EXPECT_TRUE(Prefs::speech_on()) << "nothing of a broken file is trusted";
  EXPECT_EQ(prefs_text(), broken) << "reading changes nothing";

  Prefs::set_bool(Prefs::MUSIC, false);
  EXPECT_EQ(qv::io::read_file(qv::io::user_path("prefs.cfg.bad")).value_or(""), broken) << "nothing lost";
  EXPECT_FALSE(Prefs::music_on());
  // The new file holds the music key alone: speech=false was not carried over from the broken
  // text, so the default applies again.
  EXPECT_TRUE(Prefs::speech_on());
}

}  // namespace
}  // namespace qavrin
