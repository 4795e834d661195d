/*
 * Checks random strings for length, alphabet and even spread, using real random draws rather than
 * a fixed seed. The checks on distinct values and on bias are therefore statistical, with margins
 * wide enough that chance alone practically never fails them.
 */
#include "engine/io/random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "engine/core/log.h"

namespace qv::io {
namespace {

TEST(Random, BytesHaveTheLengthAndDiffer) {
  EXPECT_EQ(random_bytes(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i)
    seen.insert(random_bytes(16));
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(random_bytes(100000).size(), 100000u);
}

TEST(Random, IdsUseOnlyTheirAlphabet) {
  for (std::size_t length : {0, 1, 7, 300}) {
    std::string id = random_id(length);
    EXPECT_EQ(id.size(), length);
    EXPECT_EQ(id.find_first_not_of(ALPHANUMERIC), std::string::npos) << id;
    std::string hex = random_hex(length);
    EXPECT_EQ(hex.size(), length);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  }
  EXPECT_EQ(random_id(5, "x"), "xxxxx");
  int errors = 0;
  // The empty and the 257-character alphabet should each log one error, which is what the final
  // count of 2 checks.
  LogCapture capture(
      [&](LogLevel level, std::string_view, std::string_view) { errors += level == LogLevel::Error; });
  EXPECT_EQ(random_id(5, ""), "");
  EXPECT_EQ(random_id(5, std::string(257, 'x')), "");
  EXPECT_EQ(errors, 2);
}

TEST(Random, IdsAreUnbiased) {
  // 256 % 200 == 56: folding bytes into 200 characters would make the first 56 twice as likely as the rest.
  std::string alphabet;
  for (int i = 0; i < 200; ++i)
    alphabet += static_cast<char>(i);
  std::array<int, 256> counts{};
  for (unsigned char c : random_id(400000, alphabet))
    ++counts[c];
  double low = 0, high = 0;
  for (int i = 0; i < 200; ++i) {
    EXPECT_GT(counts[i], 0);
    (i < 56 ? low : high) += counts[i];
  }
  // Averages per character, about 2000 each for 400000 draws over 200; folding would push the
  // ratio to about 2.
  double ratio = (low / 56) / (high / 144);
  EXPECT_GT(ratio, 0.95);
  EXPECT_LT(ratio, 1.05);
}

}  // namespace
}  // namespace qv::io
