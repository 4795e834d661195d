/*
 * Exercises the code check, the bot cycle, the thumbnail cache and the early exits of icon().
 * Thumbnails come from an in-memory source mounted in place of real files, with pictures encoded
 * on the spot. The cache is shared by the whole process, so the fixture empties it around each
 * test and the expected sizes count only that test's lookups.
 */
#include "kit/party/pt_art.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <memory>
#include <string>

#include "engine/io/app_files.h"
#include "engine/io/file_source.h"

namespace qavrin {
namespace {

// Encodes side * side pixels with all four channels at 0x7f. The encoder allocates the output, so
// the bytes are copied into the string before WebPFree releases them.
std::string webp_square(int side) {
  std::string rgba(static_cast<std::size_t>(side * side * 4), '\x7f');
  uint8_t* out = nullptr;
  const size_t n =
      WebPEncodeLosslessRGBA(reinterpret_cast<const uint8_t*>(rgba.data()), side, side, side * 4, &out);
  std::string bytes(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return bytes;
}

class PtArtTest : public ::testing::Test {
 protected:
  void SetUp() override { PtArt::clear_cache(); }
  void TearDown() override {
    qv::io::unmount("party-art-test");
    PtArt::clear_cache();
  }
  void mount(std::shared_ptr<qv::io::MemorySource> files) {
    qv::io::mount(std::move(files), "party-art-test");
  }
};

TEST_F(PtArtTest, CodesAreCheckedBeforeAFileNameIsMade) {
  const struct {
    std::string code;
    bool valid;
  } cases[] = {
      {"G1", true},        {"abcDEF0123456789", true},
      {"", false},         {"abcDEF01234567890", false},
      {"../x", false},     {"a/b", false},
      {"a b", false},      {"G1.webp", false},
      {"\xd7\x90", false}, {std::string("G\0", 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(PtArt::valid_code(c.code), c.valid);
    EXPECT_EQ(PtArt::thumb_path(c.code).empty(), !c.valid);
    EXPECT_EQ(PtArt::portrait(c.code), nullptr);
  }
  EXPECT_EQ(PtArt::thumb_path("B3"), "kit/party/art/thumb-B3.webp");
  // The two valid codes have no file here and are remembered as none; the eight others return
  // before reaching the cache.
  EXPECT_EQ(PtArt::cache_size(), 2u) << "only the two valid codes were looked up";
}

TEST_F(PtArtTest, BotCodesCycleThroughTheSixteen) {
  const struct {
    int n;
    std::string_view kc;
  } cases[] = {{0, "G1"}, {1, "B1"}, {2, "G2"}, {15, "N4"}, {16, "G1"}, {33, "B1"}, {-4, "G1"}};
  for (const auto& c : cases)
    EXPECT_EQ(PtArt::bot_kc(c.n), c.kc) << c.n;
}

TEST_F(PtArtTest, AThumbnailIsReadOnceAndAMissingOneIsRememberedAsNone) {
  auto files = std::make_shared<qv::io::MemorySource>();
  files->add("kit/party/art/thumb-G1.webp", webp_square(8));
  // These bytes carry "RIFF" at 0 and "WEBP" at 8, so they pass the signature check and fail only
  // in the later size or decode step.
  files->add("kit/party/art/thumb-B1.webp", "RIFF....WEBPnot a picture");
  mount(files);

  const PtDraw::Tex g1 = PtArt::portrait("G1");
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(g1->width, 8);
  EXPECT_EQ(PtArt::portrait("G1"), g1) << "the same picture from the cache";
  EXPECT_EQ(PtArt::portrait("B1"), nullptr) << "bytes that do not decode";
  EXPECT_EQ(PtArt::portrait("Z9"), nullptr);

  // Once looked up, a code is not looked for again: a file that appears later stays unseen this run.
  files->add("kit/party/art/thumb-Z9.webp", webp_square(4));
  EXPECT_EQ(PtArt::portrait("Z9"), nullptr);
  // One entry each for G1, B1 and Z9, the last two holding none.
  EXPECT_EQ(PtArt::cache_size(), 3u);
}

TEST_F(PtArtTest, TheCacheIsBounded) {
  // Each miss is stored as none, so 1000 distinct codes push out 904 entries and leave 96.
  for (int i = 0; i < 1000; ++i)
    PtArt::portrait("X" + std::to_string(i));
  EXPECT_EQ(PtArt::cache_size(), PtArt::CACHE_MAX);
}

TEST_F(PtArtTest, NoIconWithoutALiveClientAndNothingCached) {
  auto task = PtArt::icon(nullptr, "home-ic-games");
  // The task is finished at once because icon() returns before its first co_await.
  ASSERT_TRUE(task.is_done());
  EXPECT_EQ(task.result(), nullptr);

  Live offline;
  offline.set_offline(true);
  auto second = PtArt::icon(&offline, "home-ic-games");
  ASSERT_TRUE(second.is_done());
  EXPECT_EQ(second.result(), nullptr);

  // The name is refused before the client is even looked at.
  auto bad = PtArt::icon(&offline, "../home");
  ASSERT_TRUE(bad.is_done());
  EXPECT_EQ(bad.result(), nullptr);
  EXPECT_EQ(PtArt::cache_size(), 0u);
}

}  // namespace
}  // namespace qavrin
