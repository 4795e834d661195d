/*
 * Packs strings with gzip_compress and checks that gzip_decompress restores them under a byte cap,
 * or returns an error when the cap is too small or the stream is damaged. Inputs range from an
 * empty string to 64 MiB of zeros, with noise() supplying data that hardly shrinks. The last test
 * reads output of the system's gzip tool, so the format is not judged by our own compressor alone.
 */
#include "engine/io/gzip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qv::io {
namespace {

// The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps modulo 2^32, and
// bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
std::string noise(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : data) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return data;
}

TEST(Gzip, RoundTripsAtTheExactCap) {
  const std::string inputs[] = {"", "a", "שלום עולם", noise(100000), std::string(3u << 20, 'z')};
  for (const auto& data : inputs) {
    for (int level : {-1, 0, 9}) {
      auto packed = gzip_compress(data, level);
      ASSERT_TRUE(packed) << packed.error().message;
      // With no spare room the output can fill before the stream's end is seen, which takes the
      // decompressor through its one-byte probe; the empty input starts there, at cap 0.
      auto unpacked = gzip_decompress(*packed, data.size());
      ASSERT_TRUE(unpacked) << data.size() << " bytes, level " << level << ": " << unpacked.error().message;
      EXPECT_TRUE(*unpacked == data) << data.size() << " bytes, level " << level;
    }
  }
  EXPECT_FALSE(gzip_compress("x", 12)) << "no such level";
}

TEST(Gzip, RefusesOutputPastTheCap) {
  const std::string bomb = gzip_compress(std::string(64u << 20, '\0'), 9).value();
  ASSERT_LT(bomb.size(), 100000u);
  // The last cap is one byte short of the real size, so only the probe can tell that more output
  // follows.
  for (std::size_t cap : {std::size_t(0), std::size_t(1) << 20, (std::size_t(64) << 20) - 1}) {
    auto unpacked = gzip_decompress(bomb, cap);
    ASSERT_FALSE(unpacked) << cap;
    EXPECT_NE(unpacked.error().message.find("past the"), std::string::npos) << unpacked.error().message;
  }
  EXPECT_EQ(gzip_decompress(bomb, 64u << 20).value().size(), 64u << 20);
}

TEST(Gzip, BrokenInputGivesAnError) {
  const std::string good = gzip_compress(noise(5000)).value();
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  std::string bad_length = good;
  // The trailer is a four-byte CRC, then a four-byte length, both little-endian: this changes the
  // length's top byte, and size() - 8 below is the CRC's first byte.
  bad_length[good.size() - 1] ^= 1;
  std::string bad_crc = good;
  bad_crc[good.size() - 8] ^= 1;
  const std::pair<std::string, const char*> cases[] = {
      {"", "empty"},
      {"not gzip at all", "not gzip"},
      {good.substr(0, good.size() / 2), "cut in half"},
      {good.substr(0, good.size() - 1), "trailer cut"},
      {flipped, "flipped bit"},
      {bad_length, "wrong length"},
      {bad_crc, "wrong check"},
      {good + "junk", "trailing junk"},
  };
  for (const auto& [data, what] : cases) {
    auto unpacked = gzip_decompress(data, 1u << 20);
    ASSERT_FALSE(unpacked) << what;
    EXPECT_FALSE(unpacked.error().message.empty()) << what;
  }
}

TEST(Gzip, ReadsConcatenatedMembers) {
  std::string joined = gzip_compress("first ").value() + gzip_compress("second").value();
  EXPECT_EQ(gzip_decompress(joined, 100).value(), "first second");
  // The members give 6 + 6 = 12 bytes, so 11 has room for the first but not for both.
  EXPECT_FALSE(gzip_decompress(joined, 11)) << "the cap covers all members";
}

TEST(Gzip, ReadsWhatTheGzipToolWrites) {
  if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip tool";
  const std::string data = noise(70000) + std::string(70000, 'q');
  auto path = user_path("tool.bin");
  ASSERT_TRUE(write_file_atomic(path, data));
  // gzip replaces tool.bin with tool.bin.gz, hence the name read next.
  ASSERT_EQ(std::system(("gzip -9 -n '" + path.string() + "'").c_str()), 0);
  auto packed = read_file(path.string() + ".gz");
  ASSERT_TRUE(packed) << packed.error().message;
  EXPECT_TRUE(gzip_decompress(*packed, data.size()).value() == data);
}

}  // namespace
}  // namespace qv::io
