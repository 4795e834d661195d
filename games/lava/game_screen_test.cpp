// The lava game's own pictures, drawn as the app draws a frame (its 3D level under its canvas layers) in the
// offscreen window at 1280x720, on the shipped first level with the studio's placeholder models and seven
// bots, saved in the build folder: lava-countdown.png, lava-play.png (the HUD over the course),
// lava-crater.png (the player on the crater's first ledge), lava-rising.png (the crater's lava risen under
// the ledges) and lava-win.png (the win panel).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/window_frame.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/file_source.h"
#include "engine/os/args.h"
#include "engine/os/test_home.h"
#include "engine/os/window_state.h"
#include "engine/render/canvas.h"
#include "engine/render/image.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/ui/viewport.h"
#include "games/lava/course_view.h"
#include "games/lava/game.h"
#include "games/lava/test_live_host.h"

namespace qavrin::lava {
namespace {

constexpr qv::render::Vec2i SIZE{1280, 720};

class LavaPictures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto window = qv::render::Window::create(
        {.size = SIZE, .vsync = qv::render::Vsync::Off, .visibility = qv::render::WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
    auto canvas = qv::render::Canvas::create();
    ASSERT_TRUE(canvas.has_value()) << canvas.error().message;
    canvas_ = std::move(*canvas);
  }
  static void TearDownTestSuite() {
    canvas_.reset();
    window_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(window_ && canvas_);
    qv::io::mount(std::make_shared<qv::io::FolderSource>(std::filesystem::path(std::getenv("QV_BUILD_DIR")) /
                                                         "studio/pack"),
                  "studio_pack");
    qv::os::window_state().set_window_size({SIZE.x, SIZE.y});
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--bots=7", "--lavaq=2"}));
    ui.set_design_size(SIZE);
  }
  void TearDown() override {
    qv::os::set_user_args({});
    qv::io::unmount("studio_pack");
  }
  void frames(double seconds) {
    for (double s = 0; s < seconds; s += 1.0 / 60)
      tree.step(1.0 / 60);
  }
  template <class F>
  bool frames_until(F done, double seconds) {
    for (double s = 0; s < seconds; s += 1.0 / 60) {
      if (done()) return true;
      tree.step(1.0 / 60);
    }
    return done();
  }
  qv::render::Image shoot(const std::string& png) {
    ui.layout();
    window_->bind_framebuffer();
    ui.set_target(SIZE, 1.0f);
    EXPECT_TRUE(frame.draw(*tree.root(), SIZE, *canvas_, ui));
    auto image = qv::render::read_framebuffer(0, SIZE);
    EXPECT_TRUE(image.has_value());
    const auto path = qv::os::test_output_path(png);
    EXPECT_TRUE(qv::render::write_png(*image, path).has_value()) << path;
    return std::move(*image);
  }
  static glm::ivec3 rgb(const qv::render::Image& image, int x, int y) {
    const uint8_t* p = image.row(y) + x * 4;
    return {p[0], p[1], p[2]};
  }

  qv::SceneTree tree;
  qv::ui::Viewport ui{tree};
  WindowFrame frame{qv::render::Color::from_hex("2a1448")};
  static std::unique_ptr<qv::render::Window> window_;
  static std::unique_ptr<qv::render::Canvas> canvas_;
};
std::unique_ptr<qv::render::Window> LavaPictures::window_;
std::unique_ptr<qv::render::Canvas> LavaPictures::canvas_;

TEST_F(LavaPictures, CountdownPlayCraterRisingLavaAndWin) {
  test_live::LiveHost host;
  Live* live = host.start(*tree.root());
  Game* game = tree.root()->add_child(std::make_unique<Game>());
  game->live = live;
  ASSERT_TRUE(game->load_error().empty()) << game->load_error();
  game->_on_start({{"level", 0}, {"bots", 7}});  // a local start from the lobby
  // The placeholder models load on a worker thread: real time passes.
  ASSERT_TRUE(tree.run_until_realtime([&] { return game->state() == "ready"; }, 30.0)) << game->state();
  EXPECT_EQ(game->hud()->message()->text(), "3");
  ASSERT_EQ(game->bots.size(), 7u);
  shoot("lava-countdown.png");

  ASSERT_TRUE(frames_until([&] { return game->state() == "play"; }, 5));
  game->auto_drive = true;
  frames(5);
  EXPECT_GT(game->last_stone + game->bots[0].last, 0) << "they are on their way";
  const auto play = shoot("lava-play.png");
  // The HUD's jump button sits over the course at the lower right.
  const auto c = TouchPad::centres_for({SIZE.x, SIZE.y}, 0, 0);
  EXPECT_GT(rgb(play, static_cast<int>(c.act.x), static_cast<int>(c.act.y)).r, 150)
      << "the white-ringed button";

  // Into the crater: the player on the first ledge after the entry, the view turned toward the wall.
  game->auto_drive = false;
  CourseView* view = game->view();
  int ci = -1;
  for (int i = 0; i < view->stone_count(); ++i)
    if (view->kinds[static_cast<std::size_t>(i)] == "checkpoint" && ci < 0) ci = i;
  ASSERT_GE(ci, 0);
  const auto ledge = static_cast<std::size_t>(ci + 6);
  game->hero()->teleport({view->sx[ledge], view->sy[ledge], view->sz[ledge]}, 0.0f);
  // The bots come along onto the ledges: nobody is left behind outside the crater.
  for (std::size_t k = 0; k < game->bots.size(); ++k) {
    const auto s = static_cast<std::size_t>(ci + 4 + static_cast<int>(k % 3));
    game->bots[k].actor->teleport({view->sx[s], view->sy[s], view->sz[s]}, 0.0f);
  }
  // A longer boom from higher up, so the picture shows the ledges and what lies under them.
  game->cam()->pitch = 0.6f;
  game->cam()->dist = 5.5f;
  frames(1.5);
  EXPECT_TRUE(view->crater_loaded()) << "the crater model from the studio's content host";
  EXPECT_TRUE(view->in_crater(game->hero()->position()));
  shoot("lava-crater.png");

  // The lava rises behind the player up the crater.
  ASSERT_TRUE(view->hazard.has_value());
  view->hazard->active = true;
  view->hazard->level = view->sy[static_cast<std::size_t>(ci + 4)] - 0.6f;
  frames(1.0);
  EXPECT_GT(view->drawn_crater_lava(), view->hazard->start_y + 1.0f);
  shoot("lava-rising.png");

  game->_win();
  frames(0.3);
  EXPECT_EQ(game->state(), "won");
  EXPECT_TRUE(game->hud()->win_panel()->is_visible());
  shoot("lava-win.png");
}

}  // namespace
}  // namespace qavrin::lava
