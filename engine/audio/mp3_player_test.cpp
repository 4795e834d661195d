/*
 * Plays sine waves, made on the spot by sox and lame, through a server without a device, and
 * checks duration, loudness, position, read-ahead and the finished signal. Input that is no MP3
 * must be refused. Tests that need a sound skip themselves when a tool is missing.
 */
#include "engine/audio/mp3_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"

namespace qv::audio {
namespace {

namespace fs = std::filesystem;

// The shell's own lookup is used: "command -v" exits with 0 when the name can be run.
bool has_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A sine of `seconds` at half of full scale, made with sox and encoded with lame into the test's own folder;
// empty when either tool is missing.
fs::path make_sine_mp3(double seconds) {
  if (!has_tool("sox") || !has_tool("lame")) return {};
  const char* home = std::getenv("XDG_DATA_HOME");
  const fs::path dir = home ? fs::path(home) : fs::temp_directory_path();
  const fs::path wav = dir / "sine.wav";
  const fs::path mp3 = dir / "sine.mp3";
  // lame runs only if sox succeeded, and the quotes keep paths with spaces whole.
  const std::string cmd = "sox -n -r 44100 -c 1 -b 16 '" + wav.string() + "' synth " +
                          std::to_string(seconds) + " sine 440 vol 0.5 && lame --quiet '" + wav.string() +
                          "' '" + mp3.string() + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return mp3;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Mp3Player, DecodesFromBytesOrAFileAndReportsItsDuration) {
  const fs::path mp3 = make_sine_mp3(0.5);
  if (mp3.empty()) GTEST_SKIP() << "sox or lame is missing";
  for (bool from_file : {false, true}) {
    SCOPED_TRACE(from_file ? "from a file" : "from bytes");
    SceneTree tree;
    // The server has to exist before the player, whose constructor takes the current one.
    AudioServer server(tree, AudioOutput::None);
    Mp3Player player;
    ASSERT_TRUE(from_file ? player.open_file(mp3).has_value() : player.open_bytes(read_all(mp3)).has_value());
    EXPECT_NEAR(player.duration_s(), 0.5, 0.01);
    int finished = 0;
    player.finished.connect([&] { ++finished; });

    player.play();
    ASSERT_TRUE(player.is_playing());
    server.render(server.mix_rate_hz() / 10);  // past the encoder's fade-in
    const std::vector<float> out = server.render(server.mix_rate_hz() / 10);
    // Sums the left channel only, every second sample, so the mean divides by half the size. A
    // sine with peak 0.5 has an RMS of 0.5 / √2, about 0.354.
    double sum = 0;
    for (size_t i = 0; i < out.size(); i += 2)
      sum += out[i] * out[i];
    const double rms = std::sqrt(sum / (out.size() / 2.0));
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.03) << "a sine at half of full scale";

    ASSERT_TRUE(tree.run_until([&] { return finished > 0; }, 2.0));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(player.is_playing());
    EXPECT_NEAR(player.position_s(), player.duration_s(), 0.01);
  }
}

TEST(Mp3Player, DecodesALittleAheadOfWhatPlays) {
  const fs::path mp3 = make_sine_mp3(3.0);
  if (mp3.empty()) GTEST_SKIP() << "sox or lame is missing";
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  Mp3Player player;
  ASSERT_TRUE(player.open_file(mp3).has_value());
  EXPECT_NEAR(player.duration_s(), 3.0, 0.01);
  player.play();
  // Decoding goes on until the lead is reached, so it can overshoot by part of one read; 1152
  // frames at 44100 Hz are about 0.026 s, within the 0.05 allowed.
  const double lead_at_most = Mp3Player::LEAD_S + 0.05;
  EXPECT_LE(player.buffered_s(), lead_at_most);
  EXPECT_GE(player.buffered_s(), Mp3Player::LEAD_S);

  // The condition never holds, so the tree runs for the whole second.
  tree.run_until([] { return false; }, 1.0);
  EXPECT_NEAR(player.position_s(), 1.0, 0.02) << "no gaps while the stream is fed each frame";
  EXPECT_LE(player.buffered_s(), lead_at_most);

  player.play();
  EXPECT_NEAR(player.position_s(), 0.0, 1e-9) << "play starts from the beginning again";
  bool finished = false;
  player.finished.connect([&] { finished = true; });
  ASSERT_TRUE(tree.run_until([&] { return finished; }, 4.0));
  // One second before the restart plus the full three seconds after it.
  EXPECT_NEAR(tree.real_time(), 4.0, 0.05);
}

TEST(Mp3Player, RefusesWhatIsNotAnMp3) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  Mp3Player player;
  // Three ways to fail: no bytes, bytes without an MP3 frame, and a file that doesn't exist.
  EXPECT_FALSE(player.open_bytes("").has_value());
  EXPECT_FALSE(player.open_bytes(std::string(4000, 'x')).has_value());
  EXPECT_FALSE(player.open_file("/nonexistent/voice.mp3").has_value());
  EXPECT_FALSE(player.is_open());
  EXPECT_EQ(player.duration_s(), 0.0);
  // Without a stream play() must start no voice.
  player.play();
  EXPECT_FALSE(player.is_playing());
}

}  // namespace
}  // namespace qv::audio
