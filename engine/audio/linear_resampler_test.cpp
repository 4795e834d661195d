/*
 * Feeds short known signals through the resampler and compares the stereo output value by value.
 * One test covers rates and channel counts, the other that state carried between calls makes chunk
 * sizes irrelevant and that reset() clears it.
 */
#include "engine/audio/linear_resampler.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::audio {
namespace {

TEST(LinearResampler, InterpolatesBetweenInputFrames) {
  struct Case {
    int from_hz;
    int to_hz;
    int channels;
    std::vector<float> in;
    std::vector<float> want;  // interleaved stereo
  };
  // The last input frame just closes the final interval. From 48000 to 24000 the step is 2, so
  // inputs 0 to 4 give 0 and 2, while 4 would need one more frame to come out.
  const Case cases[] = {
      {24000, 48000, 1, {0, 1, 2, 3}, {0, 0, 0.5f, 0.5f, 1, 1, 1.5f, 1.5f, 2, 2, 2.5f, 2.5f}},
      {48000, 24000, 1, {0, 1, 2, 3, 4}, {0, 0, 2, 2}},
      {48000, 48000, 2, {1, -1, 2, -2, 3, -3}, {1, -1, 2, -2}},
      {16000, 48000, 2, {0, 0, 3, -3}, {0, 0, 1, -1, 2, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_hz << " to " << c.to_hz << ", " << c.channels << " channels");
    LinearResampler r(c.from_hz, c.to_hz);
    std::vector<float> out;
    r.process(c.in.data(), static_cast<int>(c.in.size()) / c.channels, c.channels, out);
    ASSERT_EQ(out.size(), c.want.size());
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_FLOAT_EQ(out[i], c.want[i]) << "at " << i;
  }
}

TEST(LinearResampler, ChunksGiveWhatOneCallGives) {
  std::vector<float> in;
  for (int i = 0; i < 1000; ++i)
    in.push_back(static_cast<float>(i % 37) / 37.0f);
  LinearResampler whole(22050, 48000);
  std::vector<float> want;
  whole.process(in.data(), 1000, 1, want);

  LinearResampler chunked(22050, 48000);
  std::vector<float> got;
  // Chunk sizes run from 1 to 7 and start over, so boundaries fall at changing places between
  // outputs.
  for (int at = 0, size = 1; at < 1000; at += size, size = size % 7 + 1)
    chunked.process(in.data() + at, std::min(size, 1000 - at), 1, got);
  EXPECT_EQ(got, want);
  EXPECT_NEAR(static_cast<double>(want.size()) / 2, 1000.0 * 48000 / 22050, 3);

  chunked.reset();
  std::vector<float> again;
  chunked.process(in.data(), 1000, 1, again);
  EXPECT_EQ(again, want) << "reset starts a new stream";
}

}  // namespace
}  // namespace qv::audio
