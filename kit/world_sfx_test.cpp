/*
 * Runs the sound bank against a content host held in memory, with no audio output. Bank collects
 * releases with add(); start() then injects the manifest, installs the mock fetch and calls
 * setup(), so every release has to be added before start(). The tests read the outcome from the
 * variant counts, the played() record and the state of the players. They cover which variants
 * load, how a variant and a player are chosen, which id and gain a step, landing or splash leads
 * to, and the underwater loop.
 */
#include "kit/world_sfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "engine/audio/audio_server.h"
#include "engine/audio/mp3_encoder.h"
#include "engine/audio/mp3_player.h"
#include "engine/core/scene_tree.h"

namespace qavrin {
namespace {

using qv::Json;

// A short tone as MP3 bytes; each variant its own pitch.
std::string tone(double hz) {
  // 2205 samples at 22050 Hz are a tenth of a second, which keeps encoding quick.
  std::vector<std::int16_t> samples(2205);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(
        8000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 22050));
  auto mp3 = qv::audio::encode_mp3(samples, 22050, 64);
  EXPECT_TRUE(mp3.has_value());
  return mp3 ? *mp3 : std::string();
}

// A live client whose content host is memory: sound releases with the roles given, each file served unless
// it is named among the missing ones.
struct Bank {
  // Declared first because the audio server and both nodes are built from it, and members are
  // initialised in this order. It is also destroyed last.
  qv::SceneTree tree;
  qv::audio::AudioServer server{tree, qv::audio::AudioOutput::None};
  Live* live = tree.root()->add_child(std::make_unique<Live>());
  WorldSfx* sfx = tree.root()->add_child(std::make_unique<WorldSfx>());
  Json manifest = {{"v", 1}, {"n", 1}, {"assets", Json::object()}, {"releases", Json::object()}};
  std::map<std::string, std::string> files;  // by hash

  // roles: "v1" -> bytes; an empty string is a file the host does not have.
  void add(const std::string& id, const std::map<std::string, std::string>& roles) {
    Json f = Json::object();
    for (const auto& [role, bytes] : roles) {
      // A missing file still needs a hash for its role, so a made-up body stands in for it. The
      // manifest then names a file that `files` lacks, and its fetch comes back empty like a
      // failed download. The id and role in the text keep these hashes apart.
      const std::string body = bytes.empty() ? "missing " + id + role : bytes;
      const std::string hash = Live::sha256_hex(body);
      if (!bytes.empty()) files[hash] = bytes;
      f[role] = {{"h", hash}, {"e", "mp3"}};
    }
    manifest["assets"][id] = {{"cur", id + "@1"}};
    manifest["releases"][id + "@1"] = {{"a", id}, {"c", "sfx-1"}, {"q", 1}, {"f", f}};
  }
  void start(std::vector<std::string> ids) {
    live->inject(manifest);
    // Installed before setup(), which starts fetching at once. It captures this, so a Bank must
    // stay where it is after start().
    live->mock_fetch = [this](const std::string& url) -> std::string {
      auto at = url.find("/f/");
      if (at == std::string::npos) return "";
      // Skips the three characters of "/f/" and takes the 64 hex digits of a SHA-256, the key
      // add() stored the bytes under. Whatever follows the hash is ignored.
      auto it = files.find(url.substr(at + 3, 64));
      return it == files.end() ? "" : it->second;
    };
    sfx->setup(live, std::move(ids));
  }
};

TEST(WorldSfx, LoadsEachIdsVariantsUpToTheFirstMissingRole) {
  Bank bank;
  const std::string a = tone(300), b = tone(400), c = tone(500);
  bank.add("sfx/gap", {{"v1", a}, {"v3", b}});
  bank.add("sfx/failed-second", {{"v1", a}, {"v2", ""}, {"v3", b}});
  bank.add("sfx/no-first", {{"v2", a}});
  bank.add("sfx/not-mp3", {{"v1", "ID3 but no frames at all"}});
  std::map<std::string, std::string> nine;
  for (int n = 1; n <= 9; ++n)
    nine["v" + std::to_string(n)] = n % 2 ? a : c;
  bank.add("sfx/nine", nine);
  const std::vector<std::string> ids = {"sfx/gap",     "sfx/failed-second", "sfx/no-first",
                                        "sfx/not-mp3", "sfx/nine",          "sfx/absent"};
  bank.start(ids);
  // No step of the tree is needed: the mock answers at once, so load() runs to its end within
  // start().
  ASSERT_TRUE(bank.sfx->is_loaded());
  EXPECT_EQ(bank.sfx->wanted(), ids);
  struct Case {
    const char* id;
    int variants;
  };
  // In "gap" the role v2 does not exist, which ends the id after v1. In "failed-second" v2 exists
  // but its download fails, so v3 is still tried and two variants remain. "nine" stops at
  // MAX_VARIANTS, and its v9 is not asked for.
  const Case cases[] = {{"sfx/gap", 1},     {"sfx/failed-second", 2}, {"sfx/no-first", 0},
                        {"sfx/not-mp3", 0}, {"sfx/nine", 8},          {"sfx/absent", 0}};
  for (const Case& k : cases) {
    EXPECT_EQ(bank.sfx->variant_count(k.id), k.variants) << k.id;
    EXPECT_EQ(bank.sfx->has(k.id), k.variants > 0) << k.id;
  }
  // Only "gap", "failed-second" and "nine" got a variant; ids that ended empty do not count.
  EXPECT_EQ(bank.sfx->loaded_count(), 3);
  // The extra child is the underwater player. Ids that fail to load do not change the number of
  // players.
  EXPECT_EQ(bank.sfx->child_count(), WorldSfx::POOL + 1);
}

TEST(WorldSfx, PlaysARandomVariantNeverTheSameTwiceInARow) {
  Bank bank;
  bank.add("sfx/one", {{"v1", tone(300)}});
  bank.add("sfx/two", {{"v1", tone(300)}, {"v2", tone(600)}});
  bank.add("sfx/three", {{"v1", tone(300)}, {"v2", tone(450)}, {"v3", tone(600)}});
  bank.start({"sfx/one", "sfx/two", "sfx/three"});
  // A fixed seed makes the picks the same on every run; the rule against repeats does not depend
  // on it.
  bank.sfx->set_seed(3);
  struct Case {
    const char* id;
    int variants;
  };
  // One variant has to repeat, two have to alternate, and three leave a real choice at each play.
  const Case cases[] = {{"sfx/one", 1}, {"sfx/two", 2}, {"sfx/three", 3}};
  for (const Case& c : cases) {
    std::vector<int> picks;
    // Twelve independent draws from three variants would avoid a repeat only about one time in a
    // hundred, so a lost rule is likely to show.
    for (int i = 0; i < 12; ++i) {
      bank.sfx->play(c.id, -3.0);
      const WorldSfx::Played& p = bank.sfx->played().back();
      EXPECT_EQ(p.id, c.id);
      EXPECT_GE(p.pitch, WorldSfx::PITCH_MIN);
      EXPECT_LE(p.pitch, WorldSfx::PITCH_MAX);
      picks.push_back(p.variant);
    }
    for (std::size_t i = 0; i < picks.size(); ++i) {
      EXPECT_LT(picks[i], c.variants) << c.id;
      if (c.variants == 1) {
        EXPECT_EQ(picks[i], 0) << c.id;
      }
      if (c.variants > 1 && i > 0) {
        EXPECT_NE(picks[i], picks[i - 1]) << c.id << " at " << i;
      }
      if (c.variants == 2 && i > 0) {
        EXPECT_EQ(picks[i], 1 - picks[i - 1]) << "two variants alternate";
      }
    }
  }
  // The players are taken in turn and play at the gain and pitch chosen.
  bank.sfx->play("sfx/two", -4.5);
  const WorldSfx::Played last = bank.sfx->played().back();
  // The loops above made 3 * 12 = 36 plays, and 36 % 6 is 0, so the play just made took player 0.
  // Changing the number of cases or rounds changes this index.
  const int used = (3 * 12) % WorldSfx::POOL;
  qv::audio::Mp3Player* player = bank.sfx->pool_player(used);
  EXPECT_TRUE(player->is_playing());
  EXPECT_DOUBLE_EQ(player->volume_db(), -4.5);
  EXPECT_NEAR(player->pitch_scale(), last.pitch, 1e-9);

  const std::size_t before = bank.sfx->played().size();
  bank.sfx->play("sfx/unknown");
  EXPECT_EQ(bank.sfx->played().size(), before) << "an id not in the bank plays nothing";
}

TEST(WorldSfx, StepsAndLandingsPickTheirSoundAndGain) {
  Bank bank;
  const std::vector<std::string> ids = {"sfx/step-sand",    "sfx/step-wetsand", "sfx/land-sand",
                                        "sfx/land-wetsand", "sfx/splash-1",     "sfx/splash-2",
                                        "sfx/splash-3",     "sfx/splash-4",     "sfx/underwater"};
  // One tone serves every id, since this test looks only at the id and gain of each play.
  const std::string bytes = tone(300);
  for (const std::string& id : ids)
    bank.add(id, {{"v1", bytes}});
  bank.start(ids);
  ASSERT_EQ(bank.sfx->loaded_count(), 9);
  WorldSfx& sfx = *bank.sfx;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* description;
    std::function<void()> act;
    const char* id;  // null: nothing plays
    double gain_db;
  };
  // The impacts 1.5, 5.5 and 8 lie exactly on a limit and belong to the stronger side: 1.5 is
  // heard, 5.5 is splash-3 and 8 is splash-4. Gains come from the clamped ratio: landing on sand
  // at 1.5 gives 0.3 + 1.5 / 8 = 0.4875, or -6.24 dB, while wet sand at 9 gives 1.425, held at 1,
  // or 0 dB.
  const Case cases[] = {
      {"a strong step on sand", [&] { sfx.step("sand", 1.4f); }, "sfx/step-sand", 0.0},
      {"a soft step on wet sand", [&] { sfx.step("wetsand", 0.0f); }, "sfx/step-wetsand",
       20 * std::log10(0.35)},
      {"a wading step", [&] { sfx.step("wadeknee", 1.4f); }, "sfx/splash-1", -6.0},
      {"ankle deep", [&] { sfx.step("wadeankle", 0.2f); }, "sfx/splash-1", 20 * std::log10(0.45) - 6.0},
      {"a step on rock", [&] { sfx.step("rock", 1.0f); }, nullptr, 0},
      {"a soft landing", [&] { sfx.land("sand", 1.4f, false); }, nullptr, 0},
      {"a landing on sand", [&] { sfx.land("sand", 1.5f, false); }, "sfx/land-sand", -6.24},
      {"a hard landing on wet sand", [&] { sfx.land("wetsand", 9.0f, false); }, "sfx/land-wetsand", 0.0},
      {"a landing on rock", [&] { sfx.land("rock", 5.0f, false); }, nullptr, 0},
      {"into water at 2.9", [&] { sfx.land("sand", 2.9f, true); }, "sfx/splash-1", 20 * std::log10(0.69)},
      {"into water at 4", [&] { sfx.land("sand", 4.0f, true); }, "sfx/splash-2", -1.94},
      {"into water at 5.5", [&] { sfx.land("", 5.5f, true); }, "sfx/splash-3", 20 * std::log10(0.95)},
      {"into water at 8", [&] { sfx.land("", 8.0f, true); }, "sfx/splash-4", 0.0},
      {"no impact at all", [&] { sfx.land("sand", nan, true); }, nullptr, 0},
      {"a splash of size 0", [&] { sfx.splash(0); }, "sfx/splash-1", 20 * std::log10(0.5)},
      {"a splash of size 3", [&] { sfx.splash(3); }, "sfx/splash-4", 20 * std::log10(0.95)},
      {"a splash past the sizes", [&] { sfx.splash(6); }, "sfx/splash-4", 20 * std::log10(1.4)},
  };
  for (const Case& c : cases) {
    const std::size_t before = sfx.played().size();
    // A copy, because act() may change the record that back() refers to.
    const std::string last_id = before ? sfx.played().back().id : "";
    c.act();
    if (!c.id) {
      EXPECT_TRUE(sfx.played().size() == before && (before == 0 || sfx.played().back().id == last_id))
          << c.description;
      continue;
    }
    ASSERT_FALSE(sfx.played().empty()) << c.description;
    EXPECT_EQ(sfx.played().back().id, c.id) << c.description;
    // The tolerance leaves room for the gains that the table gives rounded to two decimals.
    EXPECT_NEAR(sfx.played().back().gain_db, c.gain_db, 0.01) << c.description;
  }
}

TEST(WorldSfx, TheUnderwaterLoopStartsOnceAndStops) {
  Bank bank;
  // Two variants, though the loop takes the first one and makes no random pick.
  bank.add("sfx/underwater", {{"v1", tone(200)}, {"v2", tone(250)}});
  bank.start({"sfx/underwater"});
  auto* loop = bank.sfx->underwater_player();
  ASSERT_NE(loop, nullptr);
  bank.sfx->set_underwater(true);
  // Moves the loop half a second on, so that a restart by the second call would show as a position
  // near zero. The tone itself is far shorter than that, so the position has to count on through
  // the repeats.
  bank.tree.step(0.5);
  bank.sfx->set_underwater(true);
  EXPECT_TRUE(loop->is_playing());
  EXPECT_TRUE(loop->is_looping());
  EXPECT_DOUBLE_EQ(loop->volume_db(), WorldSfx::UNDERWATER_DB);
  EXPECT_GT(loop->position_s(), 0.4) << "a second turn-on did not start it again";
  bank.sfx->set_underwater(false);
  EXPECT_FALSE(loop->is_playing());
  EXPECT_FALSE(bank.sfx->is_underwater());
  EXPECT_TRUE(bank.sfx->played().empty()) << "the loop is not one of the pool's sounds";

  // A bank whose manifest has no releases: the id is wanted but never loads, so turning the loop
  // on must leave both the flag and the player off.
  Bank silent;
  silent.start({"sfx/underwater"});
  silent.sfx->set_underwater(true);
  EXPECT_FALSE(silent.sfx->is_underwater());
  EXPECT_FALSE(silent.sfx->underwater_player()->is_playing());
}

}  // namespace
}  // namespace qavrin
