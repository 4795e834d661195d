/*
 * Checks both Base64 forms against known pairs, by round trips, and with malformed text that has
 * to be refused. The round trips cover each possible length remainder modulo 3, as the encoder
 * treats those differently.
 */
#include "engine/io/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::io {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text).value(), bytes);
  }
}

TEST(Base64, UrlSafeUsesItsOwnAlphabetWithoutPadding) {
  // These 24 bits split into 62, 63, 62, 63, the two values where the alphabets differ.
  const std::string bytes = "\xfb\xff\xbf";
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes), "-_-_");
  EXPECT_EQ(base64url_encode("f"), "Zg");
  EXPECT_EQ(base64url_decode("Zg").value(), "f");
  EXPECT_EQ(base64url_decode("Zg==").value(), "f") << "padding is optional";
  EXPECT_EQ(base64url_decode("-_-_").value(), bytes);
}

TEST(Base64, EveryByteRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    // The n % 3 extra bytes vary the tail: n = 37 gives 38 bytes (remainder 2), 74 gives 76
    // (remainder 1), and 111 stays 111 (remainder 0).
    std::string bytes = all.substr(0, n) + all.substr(0, n % 3);
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes) << n;
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)).value(), bytes) << n;
  }
}

TEST(Base64, RejectsBadText) {
  // The last entry is split in two literals because a hex escape would otherwise swallow the A's
  // as further digits.
  const char* standard[] = {"Zg",
                            "Zg=",
                            "Zg===",
                            "Z===",
                            "====",
                            "Zm9v!A==",
                            "Zm 9v",
                            "Zm9v\n",
                            "Zh==",
                            "Zm9=",
                            "Zg==Zg==",
                            "-_-_",
                            "Zm9vY",
                            "\xc3\xa9"
                            "AAA"};
  for (const char* text : standard)
    EXPECT_FALSE(base64_decode(text)) << text;
  // "Zg=A" ends in a letter, so no padding is stripped and its '=' is found in the middle.
  const char* url[] = {"+/+/", "Z", "Zg=", "Zh", "Zg=A", "Zm9v="};
  for (const char* text : url)
    EXPECT_FALSE(base64url_decode(text)) << text;
}

}  // namespace
}  // namespace qv::io
