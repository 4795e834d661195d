// The app's live client against the real server serving the build's published tree (--cdn=): a fresh device
// finds a real release of every piece the island, the party screens and the lava course ask for, and each
// file decodes with the reader the app gives it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/mp3_decoder.h"
#include "engine/core/scene_tree.h"
#include "engine/net/url.h"
#include "engine/render/image.h"
#include "engine/scene3d/gltf_scene.h"
#include "kit/live.h"
#include "kit/qtrn.h"
#include "kit/sea_params.h"
#include "server/testing/server_process.h"

namespace qavrin::studio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One server process serves the whole suite, while each test gets its own scene tree and Live
// node. The static server pointer is set before the first test and released after the last.
class StudioLive : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QV_BUILD_DIR must be set in the environment, as a path cannot be made from a null pointer.
    const fs::path cdn = fs::path(std::getenv("QV_BUILD_DIR")) / "cdn";
    auto server = server::testing::ServerProcess::start({}, {"--cdn=" + cdn.string()});
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() { _server.reset(); }
  void SetUp() override {
    // Without a server, url() would dereference a null pointer, so the test stops here.
    ASSERT_TRUE(_server);
    // The addresses are set before the Live node is made, so it never exists without pointing at
    // the test server.
    Live::set_content_host_for_testing(url("/cdn/m/head.json"), url("/cdn"));
    Live::set_cdn_override(url("/cdn"));
    // The tree owns the node; live only borrows it and is valid as long as the tree keeps it.
    live = tree.root()->add_child(std::make_unique<Live>());
  }
  // The overrides are static and would outlast this test's Live, so they are cleared again.
  void TearDown() override {
    Live::set_content_host_for_testing("", "");
    Live::set_cdn_override("");
  }
  static std::string url(std::string_view path) { return qv::net::join_url(_server->base_url(), path); }

  // Drives a task to its end by stepping the tree, since no other loop runs in the test. After 20
  // s it gives up, records a failure and returns a default T, so T must be default constructible
  // unless it is void.
  template <class T>
  T finish(qv::Task<T> task) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!task.is_done() && std::chrono::steady_clock::now() < deadline) {
      tree.step(0);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(task.is_done()) << "no end in time";
    if constexpr (!std::is_void_v<T>) return task.is_done() ? task.result() : T();
  }
  // Looks up a release file by id and roles and downloads it. With no address it records a failure
  // and returns an empty string, which the caller's decoder then gets.
  std::string fetch(std::string_view id, const std::vector<std::string>& roles) {
    const std::string u = live->url(id, roles);
    EXPECT_FALSE(u.empty()) << id;
    return u.empty() ? std::string() : finish(live->fetch_file(u));
  }

  qv::SceneTree tree;
  Live* live = nullptr;
  static inline std::unique_ptr<server::testing::ServerProcess> _server;
};

bool decodes_as_picture(const std::string& bytes, int side) {
  auto image = qv::render::decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  return image && image->width == side;
}

TEST_F(StudioLive, TheIslandFindsItsTerrainSeaSandAndSounds) {
  // Set before ensure(), so the ids are known when the manifests are first asked for.
  live->set_review_ids({"terrain/start", "material/start-sand", "material/start-wetsand", "sea/start"});
  finish(live->ensure());
  finish(live->ensure_part("terrain"));
  ASSERT_TRUE(live->available());

  auto field = Qtrn::from_bytes(fetch("terrain/start", {"data"}));
  // An assertion rather than an expectation, because the next check dereferences the field.
  ASSERT_TRUE(field) << field.error().message;
  EXPECT_EQ((*field)->n(), 257);
  // Parsing without exceptions turns bad JSON into a value that is not an object, so the check
  // fails instead of the test being cut short.
  EXPECT_TRUE(qv::Json::parse(fetch("terrain/start", {"layout"}), nullptr, false).is_object());
  EXPECT_TRUE(SeaParams::parse(qv::Json::parse(fetch("sea/start", {"main"})))["ok"].get<bool>());
  // The island asks for the smallest size first.
  for (const char* id : {"material/start-sand", "material/start-wetsand"}) {
    for (const char* kind : {"albedo", "normal", "orm"}) {
      SCOPED_TRACE(fmt::format("{} {}", id, kind));
      const std::string k(kind);
      // The roles are listed in order of preference. A width of 512 shows that the first one was
      // found and that the lookup did not fall back to a larger size.
      EXPECT_TRUE(decodes_as_picture(fetch(id, {k + ":512", k + ":1k", k + ":2k", k}), 512));
    }
  }
  EXPECT_TRUE(live->meta("material/start-sand")["tileM"].is_number());
  for (const char* id : {"sfx/step-sand", "sfx/splash-4", "sfx/underwater"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(qv::audio::Mp3Decoder::open_bytes(fetch(id, {"v1"})));
  }
}

TEST_F(StudioLive, TheLavaCourseAndThePartyScreensFindTheirPiecesAndPictures) {
  finish(live->ensure());
  // The props are fetched after ensure() alone; the pictures further down wait for the "images"
  // part.
  for (const char* piece : {"lava-crater-gate", "lava-ledge-l", "lava-stone", "lava-road-pillar"}) {
    SCOPED_TRACE(piece);
    const std::string glb = fetch(fmt::format("prop/{}", piece), {"gd"});
    auto scene = qv::scene3d::import_gltf({reinterpret_cast<const uint8_t*>(glb.data()), glb.size()});
    // The message is read only on failure, as a successful result holds no error.
    EXPECT_TRUE(scene) << (scene ? "" : scene.error().message);
  }
  finish(live->ensure_part("images"));
  EXPECT_TRUE(decodes_as_picture(fetch("texture/lava-road", {"albedo:512"}), 512));
  EXPECT_TRUE(decodes_as_picture(fetch("image/home-ic-games", {"main"}), 256));
}

}  // namespace
}  // namespace qavrin::studio
