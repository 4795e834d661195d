/*
 * Checks how open_url hands a URL to xdg-open. Two tests hold a UrlOpenRecorder and look at the
 * argument lists it kept; the other two point PATH at a temporary folder, so the outcome depends
 * on what that folder holds.
 */
#include "engine/os/open_url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/os/env.h"
#include "engine/os/test_home.h"

namespace qv::os {
namespace {

TEST(OpenUrl, RecorderKeepsTheArgumentListInsteadOfStarting) {
  UrlOpenRecorder rec;
  ASSERT_TRUE(open_url("https://example.org/parent?a=1&b=2").has_value());
  ASSERT_EQ(rec.calls().size(), 1u);
  EXPECT_EQ(rec.calls()[0], (std::vector<std::string>{"xdg-open", "https://example.org/parent?a=1&b=2"}));
}

TEST(OpenUrl, RefusesWhatTheOpenerWouldMisread) {
  UrlOpenRecorder rec;
  // The last entry states its length, 9 + 1 + 1 = 11 bytes, because a plain literal would end at
  // the NUL and lose the part under test.
  const std::string_view bads[] = {"", "--help", "-x", "https://a.b/\nrm",
                                   std::string_view("https://a\0b", 11)};
  for (std::string_view bad : bads) {
    EXPECT_FALSE(open_url(bad).has_value()) << bad;
  }
  EXPECT_TRUE(rec.calls().empty());
}

// The real path, with a stand-in opener on PATH that writes down its arguments: the URL reaches it as one
// argument, byte for byte, and nothing in it runs as a command.
TEST(OpenUrl, StartsTheOpenerWithoutAShell) {
  TestHome dir;
  const auto out = dir.path() / "args.txt";
  const auto pwned = dir.path() / "pwned";
  const auto opener = dir.path() / "xdg-open";
  {
    // The script writes under a .tmp name and then renames, so the wait below cannot find a
    // half-written file. printf repeats '%s|' for the count and then each argument: a single x
    // gives "1|x|". Leaving the block closes the stream before the script is run.
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '" << out.string()
           << ".tmp' '" << out.string() << "'\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");

  const std::string url = "https://example.org/?q=a b;touch " + pwned.string() + "&x=$(touch " +
                          pwned.string() + ")`touch " + pwned.string() + "`";
  ASSERT_TRUE(open_url(url).has_value());
  // The script may still be running, so wait up to 500 times 10 ms, five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "1|" + url + "|");
  EXPECT_FALSE(std::filesystem::exists(pwned));
}

TEST(OpenUrl, FailsWhenNoOpenerIsInstalled) {
  TestHome empty;
  ScopedEnv path("PATH", empty.path().string());
  EXPECT_FALSE(open_url("https://example.org").has_value());
}

}  // namespace
}  // namespace qv::os
