// The driver's own pieces that need no server: the accounts file it keeps tokens in, and how it reads the
// app's lines.
#include "tools/peer/peer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace qavrin::peer {
namespace {

TEST(PeerTest, TheAccountsFileIsTheOwnersOnlyAndReadsBackWhatWasSaved) {
  const std::string path = testing::TempDir() + "peer_accounts";
  // The test leaves its file behind with mode 0644, so a leftover is removed first; the mode
  // checked below is then that of a newly created file.
  std::filesystem::remove(path);
  const Account code{"k0000000001", std::string(48, 't'), "קוד12345"};
  ASSERT_TRUE(save_accounts(path, {{"code", code}}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto rows = load_accounts(path);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].first, "code");
  EXPECT_EQ((*rows)[0].second.tok, code.tok);
  EXPECT_EQ((*rows)[0].second.name, code.name);

  ::chmod(path.c_str(), 0644);
  // The content has not changed since the load that succeeded above, so the mode alone causes this
  // refusal.
  EXPECT_FALSE(load_accounts(path)) << "a file others may read is refused";
  EXPECT_FALSE(load_accounts(path + ".missing"));
}

TEST(PeerTest, OnlyTheLiveChecksLinesCarryMarkers) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> marker;
  };
  // The tag with nothing after it gives an empty marker, which is not the same as no marker. In
  // the third case the tag stands inside the line, and only a tag at the very start counts.
  const Case cases[] = {
      {"[live] mycode=123456", "mycode=123456"},
      {"[live] ", ""},
      {"[hub] [live] sent-to-B", std::nullopt},
      {"LIVETEST PASS", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(live_line(c.line), c.marker) << c.line;
}

}  // namespace
}  // namespace qavrin::peer
