// The doll on the studio's own figures, served through a Live whose files come from memory.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/scene_tree.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/clips.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_clips.h"
#include "tools/studio/figures.h"

namespace qavrin::doll {
namespace {

using qv::Json;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::AnimationPlayer;

struct Host {
  qv::SceneTree tree;
  Live* live = nullptr;
  std::map<std::string, std::string> files;  // by hash
  Json manifest = {{"v", 1}, {"n", 1}, {"assets", Json::object()}, {"releases", Json::object()}};
  int fetches = 0;

  void add(const std::string& asset, const std::string& bytes, Json gd = Json()) {
    const std::string hash = Live::sha256_hex(bytes);
    files[hash] = bytes;
    const std::string rid = asset + "@1";
    manifest["assets"][asset] = {{"cur", rid}};
    Json rel = {{"a", asset}, {"c", "skel-1"}, {"q", 1}, {"f", {{"gd", {{"h", hash}, {"e", "glb"}}}}}};
    if (!gd.is_null()) rel["m"] = {{"gd", gd}};
    manifest["releases"][rid] = rel;
  }
  void start() {
    live = tree.root()->add_child(std::make_unique<Live>());
    live->inject(manifest);
    live->mock_fetch = [this](const std::string& url) -> std::string {
      ++fetches;
      auto f = url.find("/f/");
      if (f == std::string::npos) return "";
      auto it = files.find(url.substr(f + 3, 64));
      return it == files.end() ? "" : it->second;
    };
  }
};

const qavrin::studio::Body& girl() {
  static const auto body = qavrin::studio::make_body("ng9ze", 0.5f);
  return body;
}

template <class T>
qv::Task<void> await_into(qv::Task<T> task, std::optional<T>& out) {
  T value = co_await std::move(task);
  out.emplace(std::move(value));
}

// The result of a task that the in-memory host lets finish at once.
template <class T>
T done(qv::Task<T>& task) {
  std::optional<T> out;
  qv::Task<void> wait = await_into(std::move(task), out);
  EXPECT_TRUE(wait.is_done());
  return out ? std::move(*out) : T{};
}

TEST(DollContent, LoadGdChecksFingerprintsAgainstTheRelease) {
  auto model = qavrin::studio::body_model(girl());
  Json wrong = model.gd;
  wrong["nodes"][0]["fp"] = std::string(32, '0');
  Json short_count = model.gd;
  short_count["nodes"][0]["t"] = short_count["nodes"][0]["t"].get<int>() - 1;
  struct Case {
    const char* description;
    Json gd;
    bool ok;
  };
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
    ASSERT_TRUE(loaded) << c.description;
    EXPECT_EQ(loaded->fp_ok, c.ok) << c.description;
    EXPECT_EQ(doll.mask_mismatch, c.ok ? 0 : 1) << c.description;
    EXPECT_EQ(doll.events.back(), std::string("character/base-ng9ze fp=") + (c.ok ? "ok" : "MISMATCH"));
  }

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
  EXPECT_TRUE(pb->library("")->shares_animation(*pc->library(""), "walk"));
  pb->library_for_edit("")->animation_for_edit("walk")->set_length_s(99.0f);
  EXPECT_FLOAT_EQ(pb->animation("walk")->length_s(), 99.0f);
  EXPECT_NE(pc->animation("walk")->length_s(), 99.0f);
  auto baked = Clips::baked_library();
  ASSERT_TRUE(baked);
  EXPECT_NE(baked->animation("walk")->length_s(), 99.0f);
  EXPECT_FALSE(baked->animation("walk")->meta().contains(DollClips::MARK));
}

}  // namespace
}  // namespace qavrin::doll
