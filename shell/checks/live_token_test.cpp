// Where a live check's account token may come from: the environment, or a file that only its owner reads.
#include "shell/checks/live_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/os/args.h"
#include "engine/os/env.h"

namespace qavrin {
namespace {

// Each row sets the environment and a freshly written file, then asks once. The 0644 row gives no
// token because others can read that file, and the last row gives none because the file exists but
// no argument names it.
TEST(LiveTokenTest, TheTokenComesFromTheEnvironmentOrAFileOnlyItsOwnerReads) {
  const std::filesystem::path dir = testing::TempDir() + "live_check_token";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "tok").string();
  struct Case {
    std::string env;
    int mode;  // of the file; 0: no file argument
    std::string token;
  };
  const Case cases[] = {
      {"from-env", 0, "from-env"},
      {"", 0600, "from-file"},
      {"", 0644, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    // The content ends in a newline while the row expects "from-file", so the reader has to drop
    // the line end.
    std::ofstream(file, std::ios::trunc) << "from-file\n";
    ::chmod(file.c_str(), c.mode ? c.mode : 0600);
    if (c.env.empty()) {
      qv::os::unset_env(LIVE_TOKEN_ENV);
    } else {
      qv::os::set_env(LIVE_TOKEN_ENV, c.env);
    }
    std::vector<std::string> args = {"qavrin", "--friendslive"};
    if (c.mode) args.push_back("--tok-file=" + file);
    // argv points into the strings of args, so args is complete before the first pointer is taken;
    // a later push_back could move them.
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    qv::os::set_user_args(qv::os::Args::parse(static_cast<int>(argv.size()), argv.data()));
    std::string why;
    EXPECT_EQ(live_token(&why), c.token) << c.env << " " << c.mode;
    // The reason must be empty exactly when a token came back.
    EXPECT_EQ(why.empty(), !c.token.empty()) << why;
  }
  // Environment and arguments belong to the whole process, so both are cleared for the tests that
  // follow.
  qv::os::unset_env(LIVE_TOKEN_ENV);
  qv::os::set_user_args({});
}

}  // namespace
}  // namespace qavrin
