/*
 * Plays sine tones through a server without a device and measures what comes out, once for a clip
 * held in memory and once for an mp3 decoded as a stream. A tone description becomes a player, the
 * player's voice is mixed piece by piece into a buffer, and the rising zero crossings of that
 * buffer give the frequency heard. The server has to exist before the player is made, because a
 * player given no server takes the current one.
 */
#include "engine/audio/audio_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/audio/mp3_player.h"
#include "engine/audio/pcm_player.h"
#include "engine/audio/test_mp3.h"
#include "engine/core/scene_tree.h"

namespace qv::audio {
namespace {

enum class Source { Clip, Mp3 };

// The tone lasts samples / rate_hz seconds: 11025 samples at 44100 Hz make 0.25 s.
struct Tone {
  Source source;
  double frequency_hz;
  int rate_hz;
  int samples;
};

std::unique_ptr<AudioPlayer> make_player(const Tone& tone) {
  if (tone.source == Source::Mp3) {
    auto player = std::make_unique<Mp3Player>("Tone");
    const std::string bytes = encode_sine_mp3(tone.frequency_hz, tone.rate_hz, tone.samples);
    EXPECT_TRUE(player->open_bytes(bytes).has_value());
    EXPECT_NEAR(player->duration_s(), static_cast<double>(tone.samples) / tone.rate_hz, 1e-3)
        << "the decoder drops the encoder's delay and padding";
    return player;
  }
  auto clip = std::make_shared<PcmClip>();
  clip->rate_hz = tone.rate_hz;
  // The peak of 16384 is half of full scale, which keeps the mixer's clamp from flattening the
  // sine.
  for (int i = 0; i < tone.samples; ++i)
    clip->samples.push_back(static_cast<int16_t>(
        std::lround(16384.0 * std::sin(2 * std::numbers::pi * tone.frequency_hz * i / tone.rate_hz))));
  auto player = std::make_unique<PcmPlayer>("Tone");
  player->set_clip(std::move(clip));
  return player;
}

// Mixes `seconds` of output in small pieces, each after a frame of no time, so that streams are topped up as
// often as a device would ask for more.
std::vector<float> record(SceneTree& tree, AudioServer& server, double seconds) {
  constexpr int CHUNK = 480;
  std::vector<float> out;
  const auto frames = static_cast<int>(std::lround(seconds * server.mix_rate_hz()));
  for (int done = 0; done < frames; done += CHUNK) {
    // A step of zero lets the server feed its streams but makes the frame clock owe no frames, so
    // render() alone moves the sound on and no output is lost between pieces.
    tree.step(0);
    const std::vector<float> piece = server.render(std::min(CHUNK, frames - done));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

TEST(AudioPlayer, PitchScaleRaisesOrLowersTheToneByItsFactorAtOnce) {
  const Tone tones[] = {{Source::Clip, 1000, 22050, 22050}, {Source::Mp3, 440, 44100, 44100}};
  for (const Tone& tone : tones) {
    for (double pitch : {0.96, 1.0, 1.04}) {
      SCOPED_TRACE((tone.source == Source::Mp3 ? "mp3 from bytes, pitch " : "clip, pitch ") +
                   std::to_string(pitch));
      SceneTree tree;
      AudioServer server(tree, AudioOutput::None);
      auto player = make_player(tone);
      player->play();
      // After play: a stream has already buffered ahead, and the change must not wait for that to run out.
      player->set_pitch_scale(pitch);
      record(tree, server, 0.05);  // past the encoder's fade-in
      const std::vector<float> out = record(tree, server, 0.4);
      EXPECT_NEAR(frequency_hz(rising_zero_crossings(out), server.mix_rate_hz()), tone.frequency_hz * pitch,
                  0.5);
      // Position follows the source, not the output: 0.05 s and 0.4 s of output at pitch 1.04
      // cover 0.468 s of the tone.
      EXPECT_NEAR(player->position_s(), 0.45 * pitch, 0.005) << "positions are in seconds of the sound";
    }
  }
}

TEST(AudioPlayer, ALoopWrapsWithoutAGapUntilLoopingIsTurnedOff) {
  // Whole periods in each pass, so a seamless loop is one unbroken sine.
  const Tone tones[] = {{Source::Clip, 1000, 48000, 4800}, {Source::Mp3, 440, 44100, 11025}};
  for (const Tone& tone : tones) {
    SCOPED_TRACE(tone.source == Source::Mp3 ? "mp3" : "clip");
    SceneTree tree;
    AudioServer server(tree, AudioOutput::None);
    auto player = make_player(tone);
    int finished = 0;
    player->finished.connect([&] { ++finished; });
    player->set_looping(true);
    player->play();

    // The clip's pass is 0.1 s, or 100 periods of 1000 Hz; the mp3's is 0.25 s, or 110 periods of
    // 440 Hz.
    const double pass_s = static_cast<double>(tone.samples) / tone.rate_hz;
    const std::vector<float> out = record(tree, server, 1.0);  // several passes
    const std::vector<double> crossings = rising_zero_crossings(out);
    const double period = server.mix_rate_hz() / tone.frequency_hz;
    // Guards the loop below, which would pass without checking a thing if the output were silent.
    ASSERT_GT(crossings.size(), static_cast<size_t>(0.9 / pass_s));
    for (size_t i = 1; i < crossings.size(); ++i) {
      const double gap = crossings[i] - crossings[i - 1];
      // At 48000 Hz the 1000 Hz tone has a period of 48 frames, so a gap may be off by 1.44 frames
      // at most.
      ASSERT_NEAR(gap, period, 0.03 * period) << "the tone breaks at frame " << crossings[i - 1];
    }
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(finished, 0);
    EXPECT_NEAR(player->position_s(), 1.0, 0.005) << "every pass is counted";

    player->set_looping(false);
    // The limit leaves time for the pass under way plus what a stream has buffered before looping
    // went off.
    ASSERT_TRUE(tree.run_until([&] { return finished > 0; }, pass_s + 0.6));
    EXPECT_EQ(finished, 1);
  }
}

}  // namespace
}  // namespace qv::audio
