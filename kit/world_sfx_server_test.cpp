// The world's sound bank loading the island's sounds through Live from the real qavrin-server serving the
// studio's published content tree. Waiting on real I/O steps the tree by zero seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/audio/audio_server.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/audio/mp3_player.h"
#include "engine/core/scene_tree.h"
#include "engine/os/test_home.h"
#include "kit/live.h"
#include "kit/world_sfx.h"
#include "server/testing/server_process.h"
#include "tools/studio/island.h"

namespace qavrin {
namespace {

using namespace std::chrono_literals;
using qavrin::server::testing::ServerProcess;

// Points Live at the server, waits for the manifest, then for the bank, and decodes what was
// loaded. Comparing each variant's duration with the studio's length at the same index is what
// checks the role order.
TEST(WorldSfxServer, LoadsEveryVariantOfTheIslandsSoundsInRoleOrder) {
  qv::os::TestHome home;
  auto server = ServerProcess::start({}, {std::string("--cdn=") + QV_CDN_DIR});
  ASSERT_TRUE(server) << server.error().message;
  Live::set_content_host_for_testing((*server)->base_url() + "/cdn/m/head.json",
                                     (*server)->base_url() + "/cdn");
  Live::set_cdn_override((*server)->base_url() + "/cdn");

  qv::SceneTree tree;
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  auto* live = tree.root()->add_child(std::make_unique<Live>());
  auto* sfx = tree.root()->add_child(std::make_unique<WorldSfx>());
  std::vector<std::string> ids;
  for (const auto& spec : studio::island::sounds())
    ids.emplace_back(spec.id);
  // As the world does it: the bank asks for URLs of a manifest that is there.
  bool ready = false;
  // The lambda captures nothing and takes its references as parameters: the closure is gone after
  // this statement, while the coroutine may still be suspended and needs them.
  auto ensure = [](Live& l, bool& done) -> qv::Task<void> {
    co_await qv::bind(l);
    qv::Task<void> task = l.ensure();
    co_await std::move(task);
    done = true;
  }(*live, ready);
  // One limit covers both waits, so a slow manifest leaves less time for the files.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    tree.step(0);
    std::this_thread::sleep_for(1ms);
  }
  // `ready` only says that ensure() has ended, so available() is asked as well.
  ASSERT_TRUE(ready && live->available());
  sfx->setup(live, ids);
  while (!sfx->is_loaded() && std::chrono::steady_clock::now() < deadline) {
    tree.step(0);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(sfx->is_loaded()) << "no end in time";
  // An id counts once it has one variant; the sizes below check that none of its others was
  // dropped.
  EXPECT_EQ(sfx->loaded_count(), static_cast<int>(ids.size()));
  for (const auto& spec : studio::island::sounds()) {
    SCOPED_TRACE(std::string(spec.id));
    const auto variants = sfx->variants(spec.id);
    // Fatal on a mismatch, because the loop below indexes spec.lengths by variant. The cap is
    // there because load() asks for no role past v8.
    ASSERT_EQ(variants.size(), std::min<std::size_t>(spec.lengths.size(), WorldSfx::MAX_VARIANTS));
    for (std::size_t v = 0; v < variants.size(); ++v) {
      auto decoder = qv::audio::Mp3Decoder::open_bytes(variants[v]);
      ASSERT_TRUE(decoder.has_value()) << v;
      EXPECT_NEAR((*decoder)->duration_s(), spec.lengths[v], 0.03) << "variant " << v + 1;
    }
  }
  sfx->step("sand", 1.0f);
  sfx->set_underwater(true);
  EXPECT_EQ(sfx->played().back().id, "sfx/step-sand");
  EXPECT_TRUE(sfx->underwater_player()->is_playing());

  // These settings are static on Live and would otherwise carry over to later tests in the same
  // process.
  Live::set_content_host_for_testing("", "");
  Live::set_cdn_override("");
}

}  // namespace
}  // namespace qavrin
