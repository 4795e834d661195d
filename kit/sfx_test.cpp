/*
 * Checks the interface sounds end to end: the clips rendered from recipes, the pool of players,
 * the event list, the saved mute switch and the static calls. Each test builds its own Rig, a
 * scene tree with one Sfx in it, then plays or renders and reads the result back from the clips,
 * the players or events(). Tests in one process share two things beyond a Rig: the node behind
 * Sfx::inst() and the audio file, so a Rig's end has to leave inst() null for the next test.
 */
#include "kit/sfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/audio_server.h"
#include "engine/audio/pcm_player.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

using qv::audio::PcmPlayer;

// A tree with an audio server that has no device, so players advance with the frame clock.
struct Rig {
  // Built in this order and destroyed in reverse: the server takes the tree, and the Sfx joins
  // once both exist. The tree owns the Sfx, so the pointer holds only while the node lives.
  qv::SceneTree tree;
  qv::audio::AudioServer server{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());

  PcmPlayer* player(int i) const { return sfx->get_node_as<PcmPlayer>("Player" + std::to_string(i)); }
  int playing() const {
    int n = 0;
    for (int i = 0; i < Sfx::POOL; ++i)
      n += player(i)->is_playing() ? 1 : 0;
    return n;
  }
};

// The largest distance from zero. Widening to int first lets -32768 count as 32768, which int16_t
// cannot hold.
int peak(const qv::audio::PcmClip& clip) {
  int p = 0;
  for (int16_t s : clip.samples)
    p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

TEST(Sfx, EachSoundIdHasTheLengthItsRecipeMeans) {
  struct Case {
    const char* id;
    size_t samples;  // the recipe's clip length × 22050
  };
  // For example tap is 0.08 s × 22050 = 1764 samples, and tada is one full second.
  const Case cases[] = {
      {"tap", 1764},     {"pop", 2646},   {"back", 3087}, {"chime", 9702},
      {"unlock", 13230}, {"tada", 22050}, {"oops", 3528}, {"coin", 5292},
  };
  Rig rig;
  for (const Case& c : cases) {
    auto clip = rig.sfx->stream(c.id);
    ASSERT_TRUE(clip) << c.id;
    EXPECT_EQ(clip->samples.size(), c.samples) << c.id;
    EXPECT_EQ(clip->rate_hz, Sfx::RATE) << c.id;
    // Comparing shared pointers compares identity, so a second rendering with equal samples would
    // fail here.
    EXPECT_EQ(rig.sfx->stream(c.id), clip) << c.id << " is rendered once and kept";
  }
}

TEST(Sfx, TapFollowsItsRecipe) {
  // 660 Hz sine, peak 0.12, 0.06 s: a 12 ms rise from 0.0001, a fall back to it at 0.06 s, then silence;
  // each sample × 32767 × 1.6 cut toward zero.
  struct Pin {
    size_t at;
    int16_t value;
  };
  // The rise ends at 0.012 × 22050 = 264.6, so 263 and 267 sit on either side of the envelope's
  // turn. The tone ends at 0.06 × 22050 = 1323, and 1763 is the clip's last sample.
  const Pin pins[] = {
      {0, 0},     {10, 6},     {131, -53}, {258, -5270}, {263, -3479},
      {267, 844}, {281, 2048}, {600, -45}, {1323, 0},    {1763, 0},
  };
  Rig rig;
  auto tap = rig.sfx->stream("tap");
  ASSERT_TRUE(tap);
  for (const Pin& p : pins)
    EXPECT_EQ(tap->samples.at(p.at), p.value) << "sample " << p.at;
}

TEST(Sfx, AnIdWithoutARecipePlaysNothing) {
  Rig rig;
  // "Tap" shows that ids are matched by exact case.
  for (const char* id : {"error", "buzz", "", "Tap"}) {
    EXPECT_FALSE(rig.sfx->has(id)) << id;
    EXPECT_EQ(rig.sfx->stream(id), nullptr) << id;
    Sfx::say(id);
  }
  EXPECT_TRUE(rig.sfx->events().empty());
  EXPECT_EQ(rig.playing(), 0);
}

TEST(Sfx, MuteIsKeptInTheAudioFileForTheNextSfx) {
  {
    Rig rig;
    EXPECT_FALSE(rig.sfx->muted()) << "no audio file: sounds on";
    rig.sfx->set_muted(true);
    auto text = qv::io::read_file(qv::io::user_path("audio.cfg"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "[a]\nmuted=true\n");
  }
  {
    // The first Rig is gone by now, so the muted state can only have come from the file.
    Rig rig;
    EXPECT_TRUE(rig.sfx->muted());
    rig.sfx->play("tap");
    EXPECT_TRUE(rig.sfx->events().empty()) << "nothing is recorded while muted";
    EXPECT_EQ(rig.playing(), 0);
    EXPECT_TRUE(rig.sfx->has("tap")) << "muting does not hide clips";
    rig.sfx->set_muted(false);
  }
  Rig rig;
  EXPECT_FALSE(rig.sfx->muted());
  rig.sfx->play("tap");
  EXPECT_EQ(rig.playing(), 1);

  ASSERT_TRUE(qv::io::write_file_atomic(qv::io::user_path("audio.cfg"), "not a config file").has_value());
  Rig broken;
  EXPECT_FALSE(broken.sfx->muted()) << "an unreadable audio file leaves the sounds on";
}

TEST(Sfx, TheSeventhSoundCutsTheFirst) {
  Rig rig;
  const char* ids[] = {"tap", "pop", "back", "chime", "unlock", "tada", "coin"};
  for (const char* id : ids)
    rig.sfx->play(id);
  EXPECT_EQ(rig.playing(), Sfx::POOL);
  // With six players, the seventh sound wraps round to player 0 and replaces tap, while player 1
  // still holds pop. The tree is not stepped in between, so no player has finished by itself.
  EXPECT_EQ(rig.player(0)->clip(), rig.sfx->stream("coin"));
  EXPECT_EQ(rig.player(0)->played_samples(), 0) << "started from the beginning";
  EXPECT_EQ(rig.player(1)->clip(), rig.sfx->stream("pop"));
  for (int i = 0; i < Sfx::POOL; ++i)
    EXPECT_DOUBLE_EQ(rig.player(i)->volume_db(), Sfx::PLAYER_VOLUME_DB);
  EXPECT_EQ(rig.sfx->events().size(), 7u);

  // The longest clip lasts one second, so a limit of two is enough for all to end.
  rig.tree.run_until([&] { return rig.playing() == 0; }, 2.0);
  EXPECT_EQ(rig.playing(), 0) << "the pool plays on while nothing new starts";
}

TEST(Sfx, EventsKeepTheLastForty) {
  Rig rig;
  for (int i = 0; i < 45; ++i)
    rig.sfx->play(i % 2 ? "pop" : "tap");
  ASSERT_EQ(rig.sfx->events().size(), Sfx::EVENTS_KEPT);
  // Of sounds 0 to 44 the first five are dropped, leaving 5 (odd, pop) to 44 (even, tap).
  EXPECT_EQ(rig.sfx->events().front(), "pop") << "the 6th sound, the 1st to 5th dropped";
  EXPECT_EQ(rig.sfx->events().back(), "tap");
}

TEST(Sfx, StaticCallsReachTheSfxInTheTree) {
  Sfx::tap();  // before there is one: nothing
  EXPECT_EQ(Sfx::inst(), nullptr);

  Rig rig;
  EXPECT_EQ(Sfx::inst(), rig.sfx);
  EXPECT_EQ(rig.sfx->name(), "Sfx");
  Sfx::tap();
  Sfx::say("coin");
  EXPECT_EQ(rig.sfx->events(), (std::deque<std::string>{"tap", "coin"}));

  auto* newer = rig.tree.root()->add_child(std::make_unique<Sfx>());
  EXPECT_EQ(Sfx::inst(), newer);
  // Holding the removed node in older keeps rig.sfx valid for the checks below and lets it join
  // again.
  auto older = rig.tree.root()->remove_child(rig.sfx);
  ASSERT_EQ(older.get(), rig.sfx);
  EXPECT_EQ(Sfx::inst(), newer) << "leaving clears only its own turn";
  Sfx::tap();
  EXPECT_EQ(newer->events().size(), 1u);
  EXPECT_EQ(rig.sfx->events().size(), 2u);

  rig.tree.root()->add_child(std::move(older));
  EXPECT_EQ(Sfx::inst()->child_count(), Sfx::POOL) << "a node that rejoins keeps its pool";
  // The returned owner is dropped at once, which destroys the rejoined node, so rig.sfx must not
  // be used after this.
  rig.tree.root()->remove_child(Sfx::inst());
  rig.tree.root()->remove_child(newer);
  EXPECT_EQ(Sfx::inst(), nullptr);
  Sfx::tap();
}

// Writes "tap" and "tada" as WAV files into the build folder, to be heard and measured by outside tools.
TEST(Sfx, TapAndTadaRenderForListening) {
  Rig rig;
  auto tap = rig.sfx->stream("tap");
  auto tada = rig.sfx->stream("tada");
  ASSERT_TRUE(tap && tada);
  // The loudest moments the recipes make: tap's one tone at the end of its rise (0.12 × 1.6 of full scale,
  // a little under, as no sample falls on the sine's crest there), tada's two chords where they overlap.
  EXPECT_NEAR(peak(*tap), 5866, 1);
  EXPECT_NEAR(peak(*tada), 16523, 1);
  // Without the variable the test still checks the peaks and just writes no files.
  if (const char* build = std::getenv("QV_BUILD_DIR")) {
    const std::filesystem::path dir(build);
    ASSERT_TRUE(qv::io::write_file_atomic(dir / "sfx_tap.wav", qv::audio::encode_wav(*tap)).has_value());
    ASSERT_TRUE(qv::io::write_file_atomic(dir / "sfx_tada.wav", qv::audio::encode_wav(*tada)).has_value());
  }
}

}  // namespace
}  // namespace qavrin
