/*
 * Encodes a five-sample clip and checks the header fields at their byte offsets, then reads each
 * sample back.
 */
#include "engine/audio/pcm_clip.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qv::audio {
namespace {

// Goes from the highest byte down. The cast to unsigned char keeps bytes of 0x80 and above from
// being sign-extended.
uint32_t u32_at(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

uint16_t u16_at(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1])
                                                                       << 8);
}

TEST(PcmClip, EncodesAsAMono16BitWav) {
  PcmClip clip;
  clip.rate_hz = 22050;
  // Covers zero, both signs and both ends of the 16-bit range.
  clip.samples = {0, 1, -1, 32767, -32768};
  EXPECT_DOUBLE_EQ(clip.duration_s(), 5.0 / 22050);
  const std::string wav = encode_wav(clip);
  ASSERT_EQ(wav.size(), 44u + 10u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(wav, 4), 36u + 10u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16_at(wav, 20), 1) << "PCM";
  EXPECT_EQ(u16_at(wav, 22), 1) << "mono";
  EXPECT_EQ(u32_at(wav, 24), 22050u);
  EXPECT_EQ(u32_at(wav, 28), 44100u);
  EXPECT_EQ(u16_at(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32_at(wav, 40), 10u);
  // Casting back to int16_t restores the sign: -1 is stored as 0xFFFF.
  for (size_t i = 0; i < clip.samples.size(); ++i)
    EXPECT_EQ(static_cast<int16_t>(u16_at(wav, 44 + 2 * i)), clip.samples[i]);
}

}  // namespace
}  // namespace qv::audio
