// The app against the full local server on the built-in origin, with the content host serving the studio's
// island: Boot mounts the build's packs, the home's island tile opens the "start" pack's entry through the
// game host, the island boots from the live releases, the hero stands on the sand, a thumb on the touch
// stick walks it into the sea until it swims, and the exit button closes the world and brings the home back.
//
// The live client is online only on the built-in origin, so the server listens on that port; the test
// carries a resource lock so that such tests run one at a time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/os/args.h"
#include "engine/os/test_home.h"
#include "engine/os/window_state.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/viewport.h"
#include "kit/doll/doll_rig.h"
#include "kit/live.h"
#include "server/testing/server_process.h"
#include "shell/boot.h"
#include "shell/exit_btn.h"
#include "shell/home.h"
#include "shell/packs.h"
#include "shell/shell.h"
#include "shell/test_booted_app.h"
#include "worlds/start/start.h"

namespace qavrin {
namespace {

class StartCheck : public testing_shell::BootedAppTest {
 protected:
  void SetUp() override {
    ASSERT_GT(server::testing::port_of(QV_WEB_ORIGIN), 0) << QV_WEB_ORIGIN;
    auto started = server::testing::ServerProcess::start(
        QV_PACKS_DIR,
        {"--port=" + std::to_string(server::testing::port_of(QV_WEB_ORIGIN)),
         "--cdn=" + std::string(QV_CDN_DIR), "--data=" + (home.path() / "server").string()},
        server::testing::ServerProcess::Mode::App);
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    register_start_world();
    boot({"--base=" + std::string(QV_WEB_ORIGIN)}, 1280, 720);
  }

  // What the app's frame does with an event: the UI first, then the scene tree.
  void send(qv::InputEvent e) {
    ui.layout();
    if (!ui.handle_input(e)) tree.push_input(e);
  }
  glm::vec2 to_window(glm::vec2 design) const {
    const qv::render::Rect r = ui.design_to_window({design.x, design.y, 0, 0});
    return {r.x, r.y};
  }
  void touch(int index, glm::vec2 design, bool pressed) {
    const glm::vec2 at = to_window(design);
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Touch;
    e.index = index;
    e.x = at.x;
    e.y = at.y;
    e.pressed = pressed;
    send(e);
  }
  void drag(int index, glm::vec2 from, glm::vec2 to) {
    const glm::vec2 a = to_window(from), b = to_window(to);
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::TouchDrag;
    e.index = index;
    e.x = b.x;
    e.y = b.y;
    e.dx = b.x - a.x;
    e.dy = b.y - a.y;
    send(e);
  }
};

TEST_F(StartCheck, TheIslandTileOpensTheWorldWhereTheHeroWalksIntoTheSeaAndSwims) {
  ASSERT_TRUE(shell->packs()->is_loaded("start")) << "Boot mounted the server's start pack";
  ASSERT_TRUE(tap(tile("Tile_island")));
  EXPECT_TRUE(shell->home()->is_busy_shown() || shell->has_game());

  // The boot fetches the island and builds the doll from the content host.
  ASSERT_TRUE(tree.run_until_realtime([&] { return shell->is_exit_shown(); }, 90.0))
      << shell->home()->busy_message()->text();
  auto* start = dynamic_cast<Start*>(shell->game());
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->name(), "Game_start");
  EXPECT_EQ(start->state(), "play");
  World* world = start->world();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(start->live(), shell->live()) << "the Shell's own client";
  EXPECT_FALSE(start->live()->offline());
  // The studio publishes every piece: the island is live throughout, and the doll was built.
  EXPECT_EQ(start->tag_text().rfind("גרסה ", 0), 0u) << start->tag_text() << " | " << start->tag_detail();
  ASSERT_NE(world->doll_rig(), nullptr);
  EXPECT_TRUE(world->doll_rig()->ok());
  EXPECT_NE(world->sfx(), nullptr);

  // Everything the island draws in 2D lies under the Shell's exit button (90) and overlays.
  std::vector<const qv::Node*> stack = {start};
  int layers = 0;
  while (!stack.empty()) {
    const qv::Node* node = stack.back();
    stack.pop_back();
    if (auto* layer = dynamic_cast<const qv::ui::CanvasLayer*>(node)) {
      ++layers;
      EXPECT_LT(layer->layer(), 90) << layer->name();
    }
    for (const auto& child : node->children())
      stack.push_back(child.get());
  }
  EXPECT_GE(layers, 3) << "the tag, the controls and the underwater tint";

  Hero& hero = *world->hero();
  tree.step(1.0 / 60);
  const std::string_view surface = hero.surface();
  EXPECT_TRUE(surface == "sand" || surface == "wetsand") << surface;
  EXPECT_FALSE(hero.swimming());
  EXPECT_FALSE(hero.air());
  EXPECT_NEAR(hero.y(), world->field()->height_at(hero.x(), hero.z()), 0.05f);

  // A thumb on the joystick pushed up: away from the camera, which starts behind the hero, so the hero
  // walks the way it faces, out from the island's middle and into the sea.
  Controls* controls = world->controls();
  ASSERT_NE(controls, nullptr);
  const Controls::Layout layout = controls->layout();
  const glm::vec2 home_point = layout.joy_home;
  touch(3, home_point, true);
  drag(3, home_point, home_point + glm::vec2(0.0f, -Controls::JOY_R));
  EXPECT_GT(controls->move_vector().y, 0.9f);
  const float from = std::hypot(hero.x(), hero.z());
  bool swam = false;
  for (int frame = 0; frame < 60 * 40 && !swam; ++frame) {
    tree.step(1.0 / 60);
    swam = hero.swimming();
  }
  EXPECT_TRUE(swam) << "at " << hero.x() << ", " << hero.z() << " depth " << hero.depth();
  EXPECT_GT(std::hypot(hero.x(), hero.z()), from);
  touch(3, home_point, false);
  EXPECT_EQ(controls->move_vector(), glm::vec2(0.0f));
  tree.step(1.0 / 60);
  EXPECT_TRUE(controls->show_dive()) << "the dive button shows while swimming";

  auto* exit = dynamic_cast<ExitBtn*>(shell->find_child("ExitButton"));
  ASSERT_TRUE(tap(exit));
  for (int i = 0; i < 3; ++i)
    tree.step(1.0 / 60);
  EXPECT_FALSE(shell->has_game());
  EXPECT_EQ(shell->find_child("Game_start"), nullptr);
  EXPECT_TRUE(shell->home_layer()->is_visible());
  EXPECT_FALSE(shell->home()->is_busy_shown());
  EXPECT_EQ(shell->live()->review_ids(), Start::REVIEW_IDS()) << "kept on the Shell's client";
}

}  // namespace
}  // namespace qavrin
