/*
 * Checks the server together with PCM players: how time moves them, when they report their end,
 * how buses scale them and what happens when player or server goes first. Most tests run without a
 * device, so a tree step or a render() call mixes an exact number of frames and positions can be
 * predicted. The last test opens a real device and waits on the wall clock instead. Clips of one
 * constant value make the expected output level plain arithmetic.
 */
#include "engine/audio/audio_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/audio/pcm_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"

namespace qv::audio {
namespace {

// With all samples equal, interpolation between neighbours changes nothing, so a wrong output
// level can come only from a gain or from the voice having ended.
std::shared_ptr<const PcmClip> constant_clip(int rate_hz, int samples, int16_t value) {
  auto clip = std::make_shared<PcmClip>();
  clip->rate_hz = rate_hz;
  clip->samples.assign(static_cast<size_t>(samples), value);
  return clip;
}

TEST(PcmPlayer, AdvancesWithoutADeviceAlsoWhileTheTreeIsPausedAndReportsTheEnd) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  ASSERT_FALSE(server.has_device());
  // The tree takes ownership of this player; the raw pointer stays good while the player is in it.
  auto* player = tree.root()->add_child(std::make_unique<PcmPlayer>("Beep"));
  player->set_clip(constant_clip(22050, 2205, 1000));  // 0.1 s
  int finished = 0;
  player->finished.connect([&] { ++finished; });

  player->play();
  EXPECT_TRUE(player->is_playing());
  tree.set_paused(true);
  // At 48000 Hz this step mixes 2400 frames, and each moves the clip by 22050 / 48000 samples,
  // which gives 1102.5.
  tree.step(0.05);
  EXPECT_TRUE(player->is_playing());
  EXPECT_NEAR(player->position_s(), 0.05, 0.001);
  EXPECT_NEAR(static_cast<double>(player->played_samples()), 1102.5, 2);
  EXPECT_EQ(finished, 0);

  ASSERT_TRUE(tree.run_until([&] { return finished > 0; }, 1.0));
  EXPECT_FALSE(player->is_playing());
  EXPECT_EQ(player->played_samples(), 2205);
  EXPECT_DOUBLE_EQ(player->position_s(), 0.1);
  // Runs on after the end, so that a second report of the same voice would be counted.
  tree.run_until([] { return false; }, 0.2);
  EXPECT_EQ(finished, 1) << "finished is emitted once per play";
}

TEST(PcmPlayer, PlayRestartsFromTheStartAndStopEndsWithoutFinished) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  PcmPlayer player;  // outside any tree
  player.set_clip(constant_clip(22050, 22050, 1000));
  int finished = 0;
  player.finished.connect([&] { ++finished; });

  player.play();
  tree.step(0.3);
  EXPECT_NEAR(player.position_s(), 0.3, 0.001);
  player.play();
  // Holds before anything is mixed: playing again starts a fresh count at once, not at the next
  // frame.
  EXPECT_EQ(player.played_samples(), 0);
  tree.step(0.1);
  EXPECT_NEAR(player.position_s(), 0.1, 0.001);

  player.stop();
  EXPECT_FALSE(player.is_playing());
  // Longer than the whole 1 s clip, so a voice still mixing after stop() would have reached its
  // end by now.
  tree.run_until([] { return false; }, 1.5);
  EXPECT_EQ(finished, 0);
  EXPECT_NEAR(player.position_s(), 0.1, 0.001) << "a stopped player keeps where it stopped";
}

TEST(PcmPlayer, AFinishedListenerMayPlayAgain) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  PcmPlayer player;
  player.set_clip(constant_clip(22050, 441, 1000));  // 0.02 s
  int finished = 0;
  // play() here attaches a new voice while the server is still reporting. That works because
  // on_frame() walks its own list of reports, not the list that play() adds to. Plays one and two
  // start another, and the third ends the chain.
  player.finished.connect([&] {
    if (++finished < 3) player.play();
  });
  player.play();
  ASSERT_TRUE(tree.run_until([&] { return finished == 3; }, 1.0));
  EXPECT_FALSE(player.is_playing());
}

TEST(PcmPlayer, NothingStartsWithoutAClipOrAServer) {
  SceneTree tree;
  // The null is passed on purpose: this player has no server even once one is made below.
  PcmPlayer orphan("Orphan", nullptr);
  orphan.set_clip(constant_clip(22050, 100, 1));
  orphan.play();
  EXPECT_FALSE(orphan.is_playing());

  AudioServer server(tree, AudioOutput::None);
  PcmPlayer empty;
  empty.play();
  EXPECT_FALSE(empty.is_playing());
}

TEST(AudioServer, PlayersOutliveTheServerSafely) {
  SceneTree tree;
  auto server = std::make_unique<AudioServer>(tree, AudioOutput::None);
  EXPECT_EQ(AudioServer::current(), server.get());
  auto player = std::make_unique<PcmPlayer>();
  EXPECT_EQ(player->server(), server.get());
  player->set_clip(constant_clip(22050, 22050, 1));
  player->play();

  // The tree and the player both live on, so the calls and the step below run with no server
  // behind them.
  server.reset();
  EXPECT_EQ(AudioServer::current(), nullptr);
  EXPECT_FALSE(player->is_playing());
  player->play();
  player->set_volume_db(-3);
  player->stop();
  tree.step(0.1);
  EXPECT_FALSE(player->is_playing());
}

TEST(AudioServer, AFreedPlayerLeavesTheMix) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  auto player = std::make_unique<PcmPlayer>();
  player->set_clip(constant_clip(server.mix_rate_hz(), 1000, 16384));
  player->play();
  // The player goes without a stop() first. Its samples would mix to 0.5, so a zero shows that its
  // voice left the mixer along with it.
  player.reset();
  const std::vector<float> out = server.render(10);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], 0.0f);
  tree.step(0.1);
}

TEST(AudioServer, BusVolumesInDbScaleSamples) {
  struct Case {
    const char* bus;
    double master_db;
    double bus_db;
    double player_db;
    bool bus_muted;
    // The expected factor on the samples, before the clip's own level is applied.
    double want;
  };
  // Decibels add where gains multiply: -6 dB is 10^(-6/20) = 0.501187, -6 on both buses gives -12
  // dB or 0.251189, and -20 with +6 gives -14 dB or 0.199526. The unknown bus plays through Master
  // and so takes its -6 dB.
  const Case cases[] = {
      {"Master", -6, 0, 0, false, 0.501187}, {"Music", 0, -6, 0, false, 0.501187},
      {"Music", -6, -6, 0, false, 0.251189}, {"Master", 0, 0, -6, false, 0.501187},
      {"Music", 0, -20, 6, false, 0.199526}, {"Music", 0, 0, 0, true, 0.0},
      {"Master", -6, 0, 0, true, 0.0},       {"Nowhere", -6, 0, 0, false, 0.501187},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bus << " master " << c.master_db << " bus " << c.bus_db << " player "
                                    << c.player_db << (c.bus_muted ? " muted" : ""));
    SceneTree tree;
    AudioServer server(tree, AudioOutput::None);
    server.add_bus("Music");
    server.set_bus_volume_db("Master", c.master_db);
    // Master is left out here because its bus_db of 0 would overwrite the master_db just set.
    if (server.has_bus(c.bus) && std::string(c.bus) != "Master") server.set_bus_volume_db(c.bus, c.bus_db);
    server.set_bus_muted(c.bus, c.bus_muted);
    EXPECT_EQ(server.is_bus_muted(c.bus), c.bus_muted && server.has_bus(c.bus));

    int warnings = 0;
    // Starts after the buses are set up, so the count covers what the player causes.
    LogCapture capture([&](LogLevel level, std::string_view, std::string_view) {
      warnings += level == LogLevel::Warning ? 1 : 0;
    });
    PcmPlayer player;
    player.set_bus(c.bus);
    player.set_volume_db(c.player_db);
    player.set_clip(constant_clip(server.mix_rate_hz(), 1000, 16384));  // half of full scale
    player.play();
    const std::vector<float> out = server.render(100);
    ASSERT_EQ(out.size(), 200u);
    // Indices 100 and 101 are the left and right sides of frame 50, since frames are interleaved
    // in pairs.
    EXPECT_NEAR(out[100], 0.5 * c.want, 1e-5);
    EXPECT_NEAR(out[101], 0.5 * c.want, 1e-5);
    EXPECT_EQ(warnings, server.has_bus(c.bus) ? 0 : 1) << "an unknown bus is named in a warning";
  }
}

TEST(AudioServer, ResamplesClipsLinearlyToTheMixRate) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::None);
  auto clip = std::make_shared<PcmClip>();
  // Half the mix rate makes the read position move 0.5 samples a frame, so each sample yields two
  // frames: 1000 then 1500, 2000 then 2500, all over 32768.
  clip->rate_hz = server.mix_rate_hz() / 2;
  for (int i = 0; i < 10; ++i)
    clip->samples.push_back(static_cast<int16_t>(1000 * (i + 1)));
  PcmPlayer player;
  player.set_clip(clip);
  player.play();

  const std::vector<float> out = server.render(24);
  for (int k = 0; k < 10; ++k) {
    const double here = 1000.0 * (k + 1) / 32768;
    // The last sample has no successor and is held, so frames 18 and 19 are equal.
    const double next = k < 9 ? 1000.0 * (k + 2) / 32768 : here;
    EXPECT_NEAR(out[4 * k], here, 1e-6) << "frame " << 2 * k;
    EXPECT_NEAR(out[4 * k + 2], (here + next) / 2, 1e-6) << "frame " << 2 * k + 1;
  }
  for (int f = 20; f < 24; ++f)
    EXPECT_EQ(out[2 * f], 0.0f) << "frame " << f << " lies past the clip";
  EXPECT_EQ(player.played_samples(), 10);
}

TEST(AudioServer, TheDeviceMixesOnItsOwnThread) {
  SceneTree tree;
  AudioServer server(tree, AudioOutput::Device);
  if (!server.has_device()) GTEST_SKIP() << "no audio device, not even the dummy one";
  EXPECT_TRUE(server.render(16).empty()) << "with a device only the device mixes";
  PcmPlayer player;
  player.set_clip(constant_clip(22050, 1102, 1000));  // 0.05 s
  bool finished = false;
  player.finished.connect([&] { finished = true; });
  // The device's thread moves the voice from here on, but the end is reported inside tree.step()
  // on this thread, which is why a plain bool is enough for the flag.
  player.play();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!finished && std::chrono::steady_clock::now() < give_up) {
    tree.step(0.01);
    // Real time has to pass for the device to ask for more; stepping the tree does not mix when
    // there is a device.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(finished);
  EXPECT_EQ(player.played_samples(), 1102);
}

}  // namespace
}  // namespace qv::audio
