/*
 * Checks the target helpers on plain text, with no server running. The inputs sit at the edges of
 * each rule: escapes cut short, numbers just past the limit, names that climb out of a folder.
 */
#include "server/request_target.h"

#include <gtest/gtest.h>

namespace qavrin::server {
namespace {

TEST(RequestTarget, SplitsPathAndQuery) {
  auto t = split_target("/api/tts?t=%D7%A9&v=school#x");
  EXPECT_EQ(t.path, "/api/tts");
  EXPECT_EQ(t.query, "t=%D7%A9&v=school");
  EXPECT_EQ(split_target("/a").query, "");
}

TEST(RequestTarget, DecodesPercentEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2fc+d").value(), "a b/c+d");
  EXPECT_EQ(percent_decode("%D7%A9").value(), "\xd7\xa9");
  for (std::string_view broken : {"%", "%2", "%zz", "a%g0"})
    EXPECT_FALSE(percent_decode(broken)) << broken;
}

TEST(RequestTarget, ReadsQueryValues) {
  EXPECT_EQ(query_value("a=1&ms=250&b", "ms").value(), "250");
  EXPECT_EQ(query_value("a=1&b", "b").value(), "");
  EXPECT_EQ(query_value("t=%D7%A9", "t").value(), "\xd7\xa9");
  EXPECT_FALSE(query_value("a=1", "m"));
  // The whole name must match; a key that merely ends in "m" or starts with "a" is another key.
  EXPECT_FALSE(query_value("am=1", "m"));
  EXPECT_EQ(parse_count("250", 1000).value(), 250u);
  for (std::string_view bad : {"", "-1", "1001", "2x", " 1"})
    EXPECT_FALSE(parse_count(bad, 1000)) << bad;
}

TEST(RequestTarget, AcceptsOnlyPlainFileNames) {
  const std::string_view good[] = {"kit.pck", "lava-3.pck", "a b.pck", "\xd7\xa9.pck"};
  for (std::string_view name : good)
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  // The NUL case gives its length, since a view made from the bare literal would stop at "a",
  // which is a good name.
  const std::string_view bad[] = {"",    "..", "../x", "a/b", "a\\b", "x..y", std::string_view("a\0b", 3),
                                  "a\nb"};
  for (std::string_view name : bad)
    EXPECT_FALSE(is_plain_file_name(name)) << name;
}

TEST(RequestTarget, LogsThePathWithoutQueryOrControlCharacters) {
  EXPECT_EQ(loggable_path("/api/kid/login?tok=secret"), "/api/kid/login");
  EXPECT_EQ(loggable_path("/a\x1b[31m"), "/a?[31m");
  // 200 characters are kept and "..." adds 3.
  EXPECT_EQ(loggable_path(std::string(300, 'x')).size(), 203u);
}

}  // namespace
}  // namespace qavrin::server
