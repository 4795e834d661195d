// The doll on the studio's own figures, served through a Live whose files come from memory.
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <limits>
#include <map>

#include "engine/core/scene_tree.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/clips.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_clips.h"
#include "kit/doll/game_doll.h"
#include "kit/doll/test_studio_host.h"

namespace qavrin::doll {
namespace {

using testing::build;
using testing::done;
using testing::Host;
using testing::StudioHost;

using qv::Json;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::AnimationPlayer;

// Built on first use and then kept, so that the tests share one body.
const qavrin::studio::Body& girl() {
  static const auto body = qavrin::studio::make_body("ng9ze", 0.5f);
  return body;
}

TEST(DollContent, LoadGdChecksFingerprintsAgainstTheRelease) {
  auto model = qavrin::studio::body_model(girl());
  // Each broken record starts from a copy of the published one and differs in a single value of
  // its first node.
  Json wrong = model.gd;
  wrong["nodes"][0]["fp"] = std::string(32, '0');
  Json short_count = model.gd;
  short_count["nodes"][0]["t"] = short_count["nodes"][0]["t"].get<int>() - 1;
  struct Case {
    const char* description;
    Json gd;
    bool ok;
  };
  // A record with no nodes, or none at all, counts as a mismatch too; missing data must not pass
  // for a match.
  const Case cases[] = {
      {"as published", model.gd, true},
      {"another fingerprint", wrong, false},
      {"another triangle count", short_count, false},
      {"no nodes", Json{{"nodes", Json::array()}}, false},
      {"no gd at all", Json(), false},
  };
  for (const Case& c : cases) {
    Host host;
    host.add("character/base-ng9ze", model.glb, c.gd);
    host.start();
    Doll doll(host.live);
    auto task = doll.load_gd("character/base-ng9ze");
    auto loaded = done(task);
    // A mismatch does not fail the load: the model still arrives, and fp_ok carries the verdict.
    ASSERT_TRUE(loaded) << c.description;
    EXPECT_EQ(loaded->fp_ok, c.ok) << c.description;
    EXPECT_EQ(doll.mask_mismatch, c.ok ? 0 : 1) << c.description;
    EXPECT_EQ(doll.events.back(), std::string("character/base-ng9ze fp=") + (c.ok ? "ok" : "MISMATCH"));
  }

  // This asset is served, but its bytes are no model, while the second name below is not served at
  // all. The two failed lines must differ: the first says that reading failed, the second that the
  // asset is not in the manifest.
  Host host;
  host.add("character/base-ng9ze", "not a glb", model.gd);
  host.start();
  Doll doll(host.live);
  const std::pair<const char*, const char*> failures[] = {
      {"character/base-ng9ze", "character/base-ng9ze: הקריאה נכשלה"},
      {"character/base-none", "character/base-none: לא במניפסט"},
  };
  for (auto [asset, line] : failures) {
    auto task = doll.load_gd(asset);
    EXPECT_FALSE(done(task)) << asset;
    EXPECT_EQ(doll.failed.back(), line);
  }
  // With no Live to ask, the load must end without a result instead of dereferencing null.
  Doll orphan(nullptr);
  auto task = orphan.load_gd("character/base-ng9ze");
  EXPECT_FALSE(done(task));
}

struct ClipHost : Host {
  explicit ClipHost(bool live_clips, bool baked) {
    const auto& rig = girl().rig;
    if (live_clips) {
      add("clips/clips-a", qavrin::studio::clip_file_model("clips-a", rig));
      add("clips/clips-fix", qavrin::studio::clip_file_model("clips-fix", rig));
    }
    // Set through a static function, so the bytes belong to the whole process and not to this
    // host; the destructor has to reset them before the next test.
    Clips::set_baked_bytes_for_testing(baked ? qavrin::studio::baked_clips_model(rig) : std::string());
    start();
  }
  ~ClipHost() { Clips::set_baked_bytes_for_testing({}); }
};

TEST(DollContent, LiveClipsAdaptedElseTheBakedOnes) {
  struct Case {
    const char* description;
    bool live_clips;
    bool baked;
    const char* source;
    bool player;
  };
  // In the first row both sources exist, so it also shows that live files win. In the last row the
  // source still reads "baked", since that is the fallback, and only the null player tells that
  // nothing was found.
  const Case cases[] = {
      {"live files", true, true, "live", true},
      {"no live files", false, true, "baked", true},
      {"nothing at all", false, false, "baked", false},
  };
  for (const Case& c : cases) {
    ClipHost host(c.live_clips, c.baked);
    qv::scene3d::Node3D node("Doll");
    auto* armature = node.add_child(std::make_unique<qv::scene3d::Node3D>("Armature"));
    auto* skel = armature->add_child(std::make_unique<qv::scene3d::Skeleton3D>("Skeleton"));
    // One bone is enough: with hips at 0.7 process has a height to scale by, and the arm and leg
    // steps leave a skeleton without those bones alone.
    skel->add_bone("Hips", {{0, 0.7f, 0}});
    Doll doll(host.live);
    auto task = Clips::attach_live(node, doll);
    AnimationPlayer* player = done(task);
    EXPECT_EQ(doll.clip_source, c.source) << c.description;
    ASSERT_EQ(player != nullptr, c.player) << c.description;
    if (!player) continue;
    for (std::string_view name : Clips::NAMES)
      EXPECT_TRUE(player->has_animation(name)) << c.description << name;
    // Only live clips are fitted to the body.
    const bool adapted = player->animation("walk")->meta().contains(DollClips::MARK);
    EXPECT_EQ(adapted, c.live_clips) << c.description;
    EXPECT_EQ(player->animation("walk")->loop_mode(), qv::scene3d::LoopMode::Loop) << c.description;
  }
}

TEST(DollContent, TwoDollsKeepTheirOwnClipSourcesAndTheBakedLibraryIsShared) {
  ClipHost host(true, true);
  qv::scene3d::Node3D a("A"), b("B"), c("C");
  // Each doll has its own clip_source; a value shared between them would make the first change to
  // "baked" along with the second.
  Doll first(host.live), second(host.live), third(host.live);
  auto ta = Clips::attach_live(a, first);
  // The clip files go away between the two builds: the second doll falls back, the first keeps "live".
  host.files.clear();
  auto tb = Clips::attach_live(b, second);
  auto tc = Clips::attach_live(c, third);
  AnimationPlayer* pa = done(ta);
  AnimationPlayer* pb = done(tb);
  AnimationPlayer* pc = done(tc);
  ASSERT_TRUE(pa && pb && pc);
  EXPECT_EQ(first.clip_source, "live");
  EXPECT_EQ(second.clip_source, "baked");
  EXPECT_EQ(third.clip_source, "baked");

  // One shared baked library; a change through one player copies its clip and reaches neither the other
  // player nor the library the next doll gets.
  EXPECT_TRUE(pb->clip_set("")->shares_animation(*pc->clip_set(""), "walk"));
  // The edit goes through both for_edit calls, the player's set first and then the clip in it; 99
  // s marks the edited copy.
  pb->clip_set_for_edit("")->animation_for_edit("walk")->set_length_s(99.0f);
  EXPECT_FLOAT_EQ(pb->animation("walk")->length_s(), 99.0f);
  EXPECT_NE(pc->animation("walk")->length_s(), 99.0f);
  auto baked = Clips::baked_library();
  ASSERT_TRUE(baked);
  EXPECT_NE(baked->animation("walk")->length_s(), 99.0f);
  // The shared library must not go through DollClips::process, which would fit it to one body
  // while several dolls use it.
  EXPECT_FALSE(baked->animation("walk")->meta().contains(DollClips::MARK));
}

TEST(DollContent, BuildsTheDefaultLookDressedWithHiddenBodyAndClips) {
  StudioHost host("ng9ze", {"tee", "pants", "shoes", "socks"});
  Doll doll(host.live);
  Json look = {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 3}};
  auto node = build(doll, look);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name(), "Doll");
  // The streamed front() is evaluated only when the check fails, that is when the list has an
  // entry.
  EXPECT_TRUE(doll.failed.empty()) << doll.failed.front();
  EXPECT_EQ(doll.mask_mismatch, 0);
  EXPECT_GT(doll.hidden_tris, 0);
  ASSERT_NE(doll.face, nullptr);
  EXPECT_TRUE(doll.face->ready());
  EXPECT_EQ(doll.clip_source, "live");
  EXPECT_EQ(doll.events.back(), "clips=live ");
  EXPECT_TRUE(Doll::play(node.get(), "walk"));
  // Repeated on purpose: asking for the clip that is already playing has to succeed too.
  EXPECT_TRUE(Doll::play(node.get(), "walk"));
  EXPECT_FALSE(Doll::play(node.get(), "moonwalk"));
  auto* hair = node->find_child("Hair_hair-bob-ng9ze");
  ASSERT_NE(hair, nullptr);
  EXPECT_TRUE(std::find(doll.events.begin(), doll.events.end(), "atlas=ok") != doll.events.end());
  bool dyed = false;
  for (const auto& e : doll.events)
    dyed = dyed || e.starts_with("hair dye c7773a");
  EXPECT_TRUE(dyed);

  // Playing "stand" turns the left arm away from its rest.
  auto* skel = dynamic_cast<qv::scene3d::Skeleton3D*>(node->find_child("Skeleton"));
  ASSERT_NE(skel, nullptr);
  qv::SceneTree tree;
  // The move hands over ownership and does not relocate the nodes, so skel from above stays valid.
  auto* in_tree = tree.root()->add_child(std::move(node));
  auto* player = Doll::player(in_tree);
  player->set_update_mode(qv::scene3d::UpdateMode::Manual);
  ASSERT_TRUE(player->play("stand").has_value());
  float turned = 0.0f;
  const int arm = skel->find_bone("LeftArm");
  // Covers 1.8 s in steps of 0.1 and keeps the largest turn seen, so the check does not hang on
  // the pose at one moment.
  for (int i = 0; i < 18; ++i) {
    player->advance(0.1);
    turned = std::max(
        turned, glm::angle(glm::inverse(skel->bone_rest(arm).rotation) * skel->bone_pose(arm).rotation));
  }
  EXPECT_GE(turned, 0.05f);
}

TEST(DollContent, AWrongFingerprintKeepsTheBodyUnderThatGarment) {
  StudioHost good_host("ng9ze", {"tee", "pants"});
  // The same garments as good_host; only the flag differs, so the gap in hidden_tris comes from
  // the one refused mask.
  StudioHost bad_host("ng9ze", {"tee", "pants"}, true);
  Doll good(good_host.live), bad(bad_host.live);
  Json look = {{"items", {"tee", "pants"}}};
  ASSERT_TRUE(build(good, look));
  ASSERT_TRUE(build(bad, look));
  EXPECT_EQ(bad.mask_mismatch, 1);
  EXPECT_GT(bad.hidden_tris, 0);  // the pants still hide
  EXPECT_LT(bad.hidden_tris, good.hidden_tris);
}

TEST(DollContent, AnotherPlayersHostileLookBuildsACappedSaneDoll) {
  StudioHost host("nb9z", {"tee"});
  // The loop adds the same garment 3334 times and 6666 distinct unknown names, so both the removal
  // of repeats and the cap are put to work.
  Json items = Json::array();
  for (int i = 0; i < 10000; ++i)
    items.push_back(i % 3 == 0 ? Json("tee") : Json("junk" + std::to_string(i)));
  Json look = {{"body", "nb9z"},
               {"items", items},
               {"colors", {{"tee", std::numeric_limits<double>::quiet_NaN()}}},
               {"skin", std::numeric_limits<double>::quiet_NaN()},
               {"hair", "bob"},
               {"hair_c", -0.5}};
  Doll doll(host.live);
  auto node = build(doll, look);
  ASSERT_TRUE(node);
  // At most the capped garments, the two hairs and two clip files were asked for.
  EXPECT_LE(host.fetches, static_cast<int>(Doll::MAX_ITEMS) + 4);
  EXPECT_EQ(doll.face, nullptr);  // a body without skin data
  // The -0.5 sent as hair_c would become index 0 if it were cut to an integer first, so the range
  // has to be checked on the number as sent.
  for (const auto& e : doll.events)
    EXPECT_FALSE(e.starts_with("hair dye")) << e;
}

TEST(DollContent, GameDollsTakeTheirLookFromTheRequest) {
  struct Case {
    const char* description;
    Json request;
    const char* body;
    const char* hair;
    Json hair_c;  // null: absent
  };
  // The me record and the room player share the fields kc and hs; a negative hc is dropped, not
  // clamped, so hair_c is absent.
  const Case cases[] = {
      {"empty me record", {{"me", Json::object()}}, "ng9ze", "bob", Json()},
      {"me record of a boy", {{"me", {{"kc", "B3"}, {"hs", "ponytail"}}}}, "nb9z", "ponytail", Json()},
      {"room player", {{"player", {{"kc", "nb7"}, {"hs", ""}, {"hc", 4}}}}, "nb9z", "bob", 4},
      {"room player with a broken colour",
       {{"player", {{"kc", "G2"}, {"hs", "bob"}, {"hc", -3}}}},
       "ng9ze",
       "bob",
       Json()},
  };
  for (const Case& c : cases) {
    Json look = game_doll_look(c.request);
    EXPECT_EQ(look["body"], c.body) << c.description;
    EXPECT_EQ(look["hair"], c.hair) << c.description;
    // A missing hair_c is mapped to null to match the table; indexing a non-const Json without
    // asking first would insert the key.
    EXPECT_EQ(look.contains("hair_c") ? look["hair_c"] : Json(), c.hair_c) << c.description;
  }

  StudioHost host("nb9z", {"tee", "pants", "shoes"});
  auto task = build_game_doll(*host.live, {{"player", {{"kc", "B1"}, {"hc", 2}}}});
  GameDoll built = done(task);
  ASSERT_TRUE(built.doll);
  EXPECT_EQ(built.report["failed"], Json::array());
  EXPECT_GT(built.report["hidden"].get<int>(), 0);
  EXPECT_EQ(built.report["mask_mismatch"], 0);
}

TEST(DollContent, LooksAndBodiesFromRecords) {
  struct Kc {
    const char* kc;
    const char* body;
  };
  // After "nb" the whole rest must read as an integer: "nb12" and "nb-3" pass, "nb9z" and "nb+" do
  // not. Codes that match nothing, such as "G7", fall back on ng9ze.
  const Kc codes[] = {{"G1", "ng9ze"},  {"G6", "ng9ze"},  {"ng9", "ng9ze"},  {"B1", "nb9z"},
                      {"B6", "nb9z"},   {"nb12", "nb9z"}, {"N1", "ng9ze"},   {"", "ng9ze"},
                      {"xyz", "ng9ze"}, {"G7", "ng9ze"},  {"nb9z", "ng9ze"}, {"nb-3", "nb9z"},
                      {"nb+", "ng9ze"}};
  for (const Kc& c : codes)
    EXPECT_EQ(DollBodies::body_for_kc(c.kc), c.body) << c.kc;

  struct Case {
    const char* description;
    Json me;
    Json items;
    Json hair_c;  // null: absent
  };
  const Json defaults = {"tee", "pants", "shoes"};
  auto human = [](Json h) { return Json{{"prof", {{"human", std::move(h)}}}}; };
  // Mirrors the nesting of the record: worn maps a layer to an item, and a 0 in vis hides that
  // layer.
  auto worn = [](Json w, Json vis = Json::object()) {
    return Json{{"of", {{"o", {{"wd", {{"worn", std::move(w)}, {"vis", std::move(vis)}}}}}}}};
  };
  // When nothing wearable is left, because the items are unknown or hidden, the defaults step in.
  // An item worn on two layers counts once.
  const Case cases[] = {
      {"empty record", Json::object(), defaults, Json()},
      {"ponytail dyed 5", human({{"hs", "ponytail"}, {"hairC", 5}}), defaults, 5},
      {"hair colour 12", human({{"hairC", 12}}), defaults, Json()},
      {"hair colour just below 0", human({{"hairC", -0.5}}), defaults, Json()},
      {"hair colour NaN", human({{"hairC", std::numeric_limits<double>::quiet_NaN()}}), defaults, Json()},
      {"unknown items", worn({{"top", "cape"}, {"bottom", "kilt"}}), defaults, Json()},
      {"hidden layers", worn({{"top", "vest"}}, {{"top", 0}}), defaults, Json()},
      {"one item twice", worn({{"top", "vest"}, {"outer", "vest"}, {"feet", "shoes"}}), Json{"vest", "shoes"},
       Json()},
  };
  for (const Case& c : cases) {
    Json look = Doll::look_from_me(c.me);
    EXPECT_EQ(look["items"], c.items) << c.description;
    EXPECT_EQ(look.contains("hair_c") ? look["hair_c"] : Json(), c.hair_c) << c.description;
    EXPECT_EQ(look["body"], "ng9ze") << c.description;
  }
  EXPECT_EQ(Doll::look_from_me(human({{"hs", "ponytail"}}))["hair"], "ponytail");

  Json many = Json::array();
  for (int i = 0; i < 10000; ++i)
    many.push_back(i % 2 ? Json{{"a", "avatar-part/x" + std::to_string(i)}} : Json("tee"));
  auto entries = Doll::entries_of({{"items", many}});
  // The list is full to the cap, so repeats do not use up places: a limit on the raw input would
  // leave fewer entries.
  EXPECT_EQ(entries.size(), Doll::MAX_ITEMS);
  EXPECT_EQ(entries[0].key, "tee");
  EXPECT_EQ(entries[1].key, "x1");
  EXPECT_EQ(entries[2].key, "x3");  // the repeated "tee" is dropped

  struct Push {
    const char* key;
    const char* layer;
    float expected;
  };
  // "swim" gives 0.45 alone but 0.8 inside "wd2-ng9ze-swim", so the result depends on more than
  // the garment's name.
  const Push pushes[] = {
      {"swim", "", 0.45f},       {"wd2-ng9ze-swim", "", 0.8f}, {"wd2-ng9ze-vest", "outer", 1.05f},
      {"socks", "socks", 0.45f}, {"tee", "", 0.55f},           {"pants", "", 0.45f}};
  for (const Push& p : pushes)
    EXPECT_NEAR(Doll::push_for(p.key, p.layer), p.expected, 1e-6f) << p.key;
}

}  // namespace
}  // namespace qavrin::doll
