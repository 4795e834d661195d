// Dolls built through Live from the real qavrin-server serving the studio's published content tree.
// Waiting on real I/O steps the tree by zero seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "engine/core/scene_tree.h"
#include "kit/doll/doll.h"
#include "kit/live.h"
#include "kit/test_live_server.h"

namespace qavrin::doll {
namespace {

using qv::Json;

class DollServer : public LiveServerTest {};

qv::Task<void> build_into(Doll& doll, Json look, std::unique_ptr<qv::scene3d::Node3D>& out) {
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll.build(std::move(look));
  out = co_await std::move(build);
}

TEST_F(DollServer, TwoDollsBuildAtOnceFromThePublishedFigures) {
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  Doll girl(live), boy(live);
  std::unique_ptr<qv::scene3d::Node3D> girl_node, boy_node;
  const Json girl_look = {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"hair_c", 2}};
  const Json boy_look = {{"body", "nb9z"}, {"items", {"hero", "shoes"}}, {"hair", "ponytail"}};
  qv::Task<void> a = build_into(girl, girl_look, girl_node);
  qv::Task<void> b = build_into(boy, boy_look, boy_node);
  ASSERT_TRUE(pump([&] { return a.is_done() && b.is_done(); })) << "no end in time";
  for (Doll* d : {&girl, &boy}) {
    EXPECT_TRUE(d->failed.empty()) << d->failed.front();
    EXPECT_EQ(d->mask_mismatch, 0);
    EXPECT_GT(d->hidden_tris, 0);
    EXPECT_EQ(d->clip_source, "live");
  }
  ASSERT_TRUE(girl_node && boy_node);
  EXPECT_NE(girl.face, nullptr);
  EXPECT_EQ(boy.face, nullptr);
  // Each doll plays its own clips.
  EXPECT_NE(Doll::player(girl_node.get()), Doll::player(boy_node.get()));
  EXPECT_TRUE(Doll::play(girl_node.get(), "walk"));
  EXPECT_TRUE(Doll::play(boy_node.get(), "jumpFlat"));
}

TEST_F(DollServer, ALiveFreedDuringTheBuildEndsItWithoutADoll) {
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  auto doll = std::make_unique<Doll>(live);
  std::unique_ptr<qv::scene3d::Node3D> node;
  qv::Task<void> build = build_into(*doll, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}}, node);
  // Until the body has come, then the live client goes away with the rest still to fetch.
  ASSERT_TRUE(pump([&] { return !doll->events.empty(); })) << "the body never came";
  ASSERT_FALSE(build.is_done());
  tree.root()->remove_child(live);
  pump([&] { return build.is_done() || build.is_cancelled(); }, 5);
  EXPECT_TRUE(build.is_done() || build.is_cancelled());
  EXPECT_EQ(node, nullptr);
}

}  // namespace
}  // namespace qavrin::doll
