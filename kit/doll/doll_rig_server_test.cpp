// The world's avatar rig built through Live from the real qavrin-server serving the studio's published
// content tree. Waiting on real I/O steps the tree by zero seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "engine/core/scene_tree.h"
#include "kit/doll/doll_rig.h"
#include "kit/live.h"
#include "kit/test_live_server.h"

namespace qavrin::doll {
namespace {

using qv::Json;

class RigServer : public LiveServerTest {
 protected:
  void SetUp() override {
    LiveServerTest::SetUp();
    if (HasFatalFailure()) return;
    live = tree.root()->add_child(std::make_unique<Live>());
  }

  Live* live = nullptr;
};

qv::Task<void> build_into(Doll& doll, std::unique_ptr<qv::scene3d::Node3D>& out) {
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll.build(Json::object());
  out = co_await std::move(build);
}

TEST_F(RigServer, BuildsThePublishedFigureWithEveryWorldClip) {
  auto* rig = tree.root()->add_child(std::make_unique<DollRig>());
  std::vector<bool> built;
  rig->built.connect(*rig, [&](bool ok) { built.push_back(ok); });
  qv::Task<void> start =
      rig->start(live, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}, {"talk", "lively"}});
  qv::Task<bool> wait = rig->wait_built();
  EXPECT_FALSE(wait.is_done()) << "the files are still to come";
  ASSERT_TRUE(pump([&] { return start.is_done(); })) << "no end in time";
  EXPECT_EQ(built, std::vector<bool>{true});
  ASSERT_TRUE(wait.is_done());
  EXPECT_TRUE(wait.result());
  ASSERT_TRUE(rig->ok()) << (rig->failed().empty() ? "" : rig->failed().front());
  EXPECT_TRUE(rig->failed().empty());
  EXPECT_GT(rig->build_ms(), 0.0);
  EXPECT_GT(rig->height(), 1.0f);
  EXPECT_LT(rig->height(), 1.6f);
  for (const char* clip : {"walkD", "runD", "swimFwd", "swimBreast", "swimTread", "talkA", "talkF"})
    EXPECT_TRUE(rig->player()->has_animation(clip)) << clip;
  EXPECT_TRUE(rig->has_breast_stroke());
  EXPECT_EQ(rig->loader()->clip_source, "live");
  EXPECT_FALSE(rig->clip_info().empty());
}

TEST_F(RigServer, ARigFreedWhileItsStartAwaitsAFetchIsNeverResumed) {
  auto* rig = tree.root()->add_child(std::make_unique<DollRig>());
  qv::Task<void> start = rig->start(live, {{"items", {"tee", "pants", "shoes"}}, {"hair", "bob"}});
  // Until the body has come, with the garments, hair and clips still to fetch.
  ASSERT_TRUE(pump([&] { return rig->loader() && !rig->loader()->events.empty(); })) << "the body never came";
  ASSERT_FALSE(start.is_done());

  // A second start while the first runs is refused at once and changes nothing.
  Doll* loader = rig->loader();
  qv::Task<void> again = rig->start(live);
  EXPECT_TRUE(again.is_done());
  EXPECT_EQ(rig->loader(), loader);

  std::unique_ptr<qv::Node> freed = tree.root()->remove_child(rig);
  freed.reset();
  pump([&] { return start.is_done() || start.is_cancelled(); }, 10);
  EXPECT_TRUE(start.is_cancelled());
  EXPECT_FALSE(start.is_done());
  // The live client goes on serving others.
  Doll other(live);
  std::unique_ptr<qv::scene3d::Node3D> node;
  qv::Task<void> task = build_into(other, node);
  ASSERT_TRUE(pump([&] { return task.is_done(); }));
  EXPECT_NE(node, nullptr);
}

}  // namespace
}  // namespace qavrin::doll
