/*
 * Drives ConfigFile through its public methods and compares what comes back: values saved to and
 * loaded from a real file, text handed straight to parse() or parse_readable(), and look-ups after
 * erases. A test works on ConfigFile objects of its own, and a stale value is put in before some
 * failing reads so that the clearing shows. Many expectations are exact strings or ordered lists,
 * because the order of sections and keys is part of what the class promises. Tests that need the
 * disk get their paths from user_path().
 */
#include "engine/io/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qv::io {
namespace {

using Strings = std::vector<std::string>;

TEST(ConfigFile, EveryValueTypeRoundTripsThroughAFile) {
  // The array's order is the order the keys are set in, so it also yields the expected key list
  // below. 9007199254740993 is 2^53 + 1, which a double cannot hold: a trip through one would end
  // in 992.
  const std::pair<const char*, Json> values[] = {
      {"on", true},
      {"off", false},
      {"count", 42},
      {"negative", -7},
      {"big", 9007199254740993LL},
      {"ratio", 0.1},
      {"name", "דנה כהן"},
      {"tricky", "a=b\n[c]\t\"quoted\" ; not a comment"},
      {"empty", ""},
      {"nothing", nullptr},
      {"list", Json::array({1, "two", Json::array({3.5}), nullptr})},
      {"dict", Json{{"z", 1}, {"a", Json{{"ב", "א"}}}}},
  };
  ConfigFile config;
  for (const auto& [key, value] : values)
    config.set_value("player", key, value);
  // Set after "player" although it sorts before it, so the check on sections() below would fail if
  // sections were ordered by name.
  config.set_value("audio", "volume", 0.8);

  auto path = user_path("session.cfg");
  ASSERT_TRUE(config.save(path, 0600));
  ConfigFile loaded;
  auto ok = loaded.load(path);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(loaded.sections(), (Strings{"player", "audio"}));
  Strings keys;
  for (const auto& [key, value] : values) {
    keys.push_back(key);
    EXPECT_EQ(loaded.get_value("player", key), value) << key;
    // Asks for the same JSON text, not just an equal value: a count that came back as 42.0 would
    // not match 42.
    EXPECT_EQ(loaded.get_value("player", key).dump(), value.dump()) << key << ": type and order kept";
  }
  EXPECT_EQ(loaded.section_keys("player"), keys);
  EXPECT_EQ(loaded.to_text(), config.to_text());
}

TEST(ConfigFile, KeepsFirstInsertionOrder) {
  ConfigFile config;
  config.set_value("b", "y", 1);
  config.set_value("a", "z", 2);
  config.set_value("b", "x", 3);
  config.set_value("b", "y", "again");  // keeps its place
  config.set_value("", "top", true);    // the header-less section is written first
  // A key without a header reads back into section "" only if it stands before the first header,
  // so "top" leads although it was set last. "x" joins the existing "b" instead of opening a
  // second one, and "y" shows its new value in its old place.
  EXPECT_EQ(config.to_text(), "top=true\n\n[b]\ny=\"again\"\nx=3\n\n[a]\nz=2\n");
  EXPECT_EQ(config.sections(), (Strings{"", "b", "a"}));
}

TEST(ConfigFile, ReadsHandWrittenText) {
  ConfigFile config;
  // Mixes a byte-order mark, both kinds of line ending, spaces around keys and values, and a last
  // line with no line break; none of these may end up in a key or a value.
  auto ok = config.parse(
      "\xEF\xBB\xBF"
      "; written by hand\r\n"
      "early = 1\r\n"
      "\r\n"
      "[audio]\r\n"
      "  volume =  0.5  \r\n"
      "# a comment\n"
      "[video]\n"
      "size=[1280, 720]\n"
      "[audio]\n"
      "muted=true\n"
      "volume=0.25");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(config.get_value("", "early"), 1);
  // The second [audio] reopens the first. "volume" already has the first place there, so 0.25
  // replaces 0.5 without moving it, and "muted" goes in behind it.
  EXPECT_EQ(config.section_keys("audio"), (Strings{"volume", "muted"}));
  EXPECT_EQ(config.get_value("audio", "volume"), 0.25) << "a repeated key's last value wins";
  EXPECT_EQ(config.get_value("video", "size"), Json::array({1280, 720}));
}

TEST(ConfigFile, KeysBeginningWithAByteOrderMarkRoundTrip) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string section;
    std::string key;
  };
  const Case cases[] = {
      {"", bom + "first"},    // the very first line of the text
      {"", bom + bom + "x"},  // two marks: only the file's own one is skipped
      {"", bom + "[x"},       // would read as a broken header without its mark
      {"a", bom + "k"},       // after a header
  };
  for (const auto& c : cases) {
    ConfigFile config;
    config.set_value(c.section, c.key, 1);
    config.set_value("z", "after", 2);
    ConfigFile loaded;
    // In the second case the text opens with three marks: the file's own, which parse() skips, and
    // the key's two, which must survive. In the last case the text opens with "[a]", so the key's
    // mark is not at the start and is kept as it is.
    auto ok = loaded.parse(config.to_text());
    ASSERT_TRUE(ok) << c.key << ": " << ok.error().message;
    EXPECT_EQ(loaded.section_keys(c.section), Strings{c.key});
    EXPECT_EQ(loaded.get_value(c.section, c.key), 1);
    EXPECT_EQ(loaded.to_text(), config.to_text());
  }
  ConfigFile plain;
  plain.set_value("", "k", 1);
  EXPECT_EQ(plain.to_text(), "k=1\n") << "no mark unless a key needs it";
}

TEST(ConfigFile, ManyKeysAndSectionsLoadAndLookUp) {
  // Lines are indexed as they are read; a repeated key keeps its first place.
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  // Visits each of the 1000 sections twice, at i and i + 1000. As 1000 % 3 is 1, the two visits
  // use different keys, so every section ends up with two.
  for (int i = 0; i < 2000; ++i)
    text += "[s" + std::to_string(i % 1000) + "]\nv" + std::to_string(i % 3) + "=" + std::to_string(i) + "\n";
  text += "k7=\"again\"\n";  // still in the last section, not the first
  // An empty header goes back to section "", so this k7 replaces the 7 read at the start, while
  // the line before it adds a k7 to s999.
  text += "[]\nk7=\"again\"\n";
  ConfigFile config;
  auto ok = config.parse(text);
  ASSERT_TRUE(ok) << ok.error().message;
  // The 1000 numbered sections and "", which is reopened rather than added again.
  EXPECT_EQ(config.sections().size(), 1001u);
  EXPECT_EQ(config.section_keys("").size(), 20000u);
  EXPECT_EQ(config.section_keys("")[7], "k7");
  EXPECT_EQ(config.get_value("", "k7"), "again");
  EXPECT_EQ(config.get_value("", "k19999"), 19999);
  EXPECT_EQ(config.section_keys("s5"), (Strings{"v2", "v0"}));  // from i = 5 and 1005
  EXPECT_EQ(config.get_value("s999", "k7"), "again");
  // v2 has place 0 and v0 place 1. Once v2 is gone v0 moves down to 0, and an index still saying 1
  // would point past the end.
  config.erase_section_key("s5", "v2");
  EXPECT_EQ(config.get_value("s5", "v0"), 1005) << "places follow an erase";
  // s0 stands right after "", so removing it moves every numbered section down by one. With a
  // stale place, looking up s1 would land on s2, which has no v1.
  config.erase_section("s0");
  EXPECT_EQ(config.get_value("s1", "v1"), 1) << "sections' places follow an erase";
  EXPECT_FALSE(config.has_section("s0"));
}

TEST(ConfigFile, BrokenTextLoadsEmptyWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"[audio\nvolume=1", "1: a section header must end with ']'"},
      {"[audio]\nvolume=1\njust words", "3: expected [section] or key=value"},
      {"[audio]\nvolume=loud", "2: the value of 'volume' is not JSON"},
      {"[audio]\nvolume=", "2: the value of 'volume' is not JSON"},
      {"[audio]\nvolume=\"unterminated", "2: the value of 'volume' is not JSON"},
      {"[audio]\nvolume={\"a\":1", "2: the value of 'volume' is not JSON"},
      {"[audio]\nvolume=1 2", "2: the value of 'volume' is not JSON"},
      {"[a]\n=1", "2: '' is not a valid key"},
  };
  for (const auto& c : cases) {
    ConfigFile config;
    // Without an earlier value, the emptiness checked below would not show that a failed parse
    // clears the old contents.
    config.set_value("old", "stale", 1);
    auto ok = config.parse(c.text);
    ASSERT_FALSE(ok) << c.text;
    // Compares only the start, which holds the line number and the reason, so the message may go
    // on with more detail.
    EXPECT_TRUE(ok.error().message.starts_with(c.reason)) << ok.error().message;
    EXPECT_TRUE(config.is_empty()) << c.text;
    EXPECT_TRUE(config.sections().empty());
  }
}

TEST(ConfigFile, ReadableParseKeepsWhatReadsCleanly) {
  ConfigFile config;
  auto skipped = config.parse_readable(
      "[device]\n"
      "dv=\"d\"\n"
      "just words\n"
      "[acct]\n"
      "pid=\"p\"\n"
      "name=\"half\n"
      "tok=\"t\"\n"
      "[dist\n"
      "pid=\"not in acct\"\n"
      "[guest]\n"
      "at=1\n");
  EXPECT_EQ(skipped.lines, 4);
  EXPECT_TRUE(skipped.first.starts_with("3: expected [section] or key=value")) << skipped.first;
  EXPECT_EQ(config.sections(), (Strings{"device", "acct", "guest"}));
  EXPECT_EQ(config.section_keys("acct"), (Strings{"pid", "tok"}));
  // A repeated key's last value wins, so had the pid under the broken header been taken into
  // "acct", it would have replaced "p".
  EXPECT_EQ(config.get_value("acct", "pid"), "p")
      << "a line after a broken header stays out of the section before";
  EXPECT_EQ(config.get_value("guest", "at"), 1);

  // Reuses the same object: the new text replaces the old contents, and the count starts again
  // from zero.
  EXPECT_EQ(config.parse_readable("a=1\n[b]\nc=2").lines, 0);
  EXPECT_EQ(config.get_value("b", "c"), 2);
}

TEST(ConfigFile, LoadReportsTheFileAndLine) {
  auto path = user_path("broken.cfg");
  ASSERT_TRUE(write_file_atomic(path, "[a]\nx=1\ny=nope\n"));
  ConfigFile config;
  auto ok = config.load(path);
  ASSERT_FALSE(ok);
  EXPECT_NE(ok.error().message.find("broken.cfg:3: the value of 'y'"), std::string::npos)
      << ok.error().message;
  EXPECT_TRUE(config.is_empty()) << "nothing half-loaded";

  // Filled again so that the last check proves a file that cannot be read clears the contents too,
  // not just one with a bad line.
  config.set_value("a", "x", 1);
  auto missing = config.load(user_path("missing.cfg"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing.cfg"), std::string::npos);
  EXPECT_TRUE(config.is_empty());
}

TEST(ConfigFile, ErasingTheLastKeyRemovesTheSection) {
  ConfigFile config;
  config.set_value("a", "x", 1);
  config.set_value("a", "y", 2);
  config.set_value("b", "z", 3);
  config.erase_section_key("a", "x");
  EXPECT_FALSE(config.has_section_key("a", "x"));
  EXPECT_TRUE(config.has_section_key("a", "y"));
  config.erase_section_key("a", "y");
  EXPECT_FALSE(config.has_section("a"));
  EXPECT_EQ(config.sections(), Strings{"b"});
  // With the whole section gone, a look-up gives the caller's fallback just as it does for a
  // missing key.
  EXPECT_EQ(config.get_value("a", "y", "default"), "default");
  config.erase_section_key("nowhere", "x");  // harmless
}

TEST(ConfigFile, RefusesNamesThatWouldNotReadBack) {
  std::vector<std::string> logged;
  LogCapture capture([&](LogLevel, std::string_view, std::string_view text) { logged.emplace_back(text); });
  ConfigFile config;
  config.set_value("a", "k=v", 1);
  config.set_value("a", "two\nlines", 1);
  config.set_value("a", " padded", 1);
  config.set_value("a", "", 1);
  config.set_value("sec]tion", "k", 1);
  // Section "a" is a good name, yet it must not be left behind as an empty section when its key is
  // refused.
  EXPECT_TRUE(config.is_empty());
  EXPECT_EQ(logged.size(), 5u);
}

}  // namespace
}  // namespace qv::io
