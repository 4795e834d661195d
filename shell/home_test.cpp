// The home screen as the Shell builds it, drawn offscreen in both orientations, signed out, signed in with
// the update banner, and signed in to the server's fixture world with the friends badge and the clan bar;
// saved as home-<orientation>-<signed-out|signed-in|fixture-world>.png in the build folder. The checks
// hold what a look at the pictures shows: everything on screen, nothing over anything else.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/os/open_url.h"
#include "kit/test_canvas.h"
#include "server/fixtures.h"
#include "server/testing/server_process.h"
#include "shell/clan_bar.h"
#include "shell/config.h"
#include "shell/hub.h"
#include "shell/session.h"
#include "shell/test_shell.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Rect;
using testing_shell::ShellTest;

bool overlaps(const Rect& a, const Rect& b) {
  return !a.intersected(b).is_empty();
}

class HomeScreenTest : public ShellTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override { ASSERT_TRUE(_oc.is_open()) << "no GL context"; }

  // Turns the window, lets the Shell refit, draws the home and checks its layout.
  void shoot(int width, int height, const char* file) {
    SCOPED_TRACE(file);
    window(width, height);
    step(2);
    const qv::render::Vec2i design = ui.design_size();
    ASSERT_EQ(design, width > height ? qv::render::DESIGN_LANDSCAPE : qv::render::DESIGN_PORTRAIT);
    ui.layout();

    const Rect screen{0, 0, static_cast<float>(design.x), static_cast<float>(design.y)};
    const Rect column = home()->tiles()->parent_control()->global_rect();
    std::vector<const qv::ui::Control*> parts = {home()->friends_button(), home()->version_label(),
                                                 home()->tiles(), home()->account_button()};
    if (home()->banner()->is_visible()) parts.push_back(home()->banner());
    for (const qv::ui::Control* c : parts) {
      const Rect r = c->global_rect();
      EXPECT_EQ(r.intersected(screen), r) << c->name() << " leaves the screen";
    }
    EXPECT_FALSE(overlaps(home()->friends_button()->global_rect(), column));
    if (home()->friends_badge()->is_visible()) {
      const Rect badge = home()->friends_badge()->global_rect();
      const Rect button = home()->friends_button()->global_rect();
      EXPECT_TRUE(overlaps(badge, button)) << "the badge sits on the button's corner";
      EXPECT_LT(badge.x, button.x) << "left of the button";
      EXPECT_EQ(badge.intersected(screen), badge);
    }
    EXPECT_FALSE(overlaps(home()->version_label()->global_rect(), column));
    if (home()->banner()->is_visible()) {
      EXPECT_FALSE(overlaps(home()->banner()->global_rect(), column)) << "the banner covers the column";
      EXPECT_FALSE(overlaps(home()->banner()->global_rect(), home()->friends_button()->global_rect()));
    }

    _oc.bind(design, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    ASSERT_TRUE(image.has_value());
    const auto path = testing_canvas::output_path(file);
    ASSERT_TRUE(write_png(*image, path).has_value()) << path;
    const uint8_t* corner = image->row(image->height / 2) + 4 * 4;
    EXPECT_EQ((std::array<int, 3>{corner[0], corner[1], corner[2]}), (std::array<int, 3>{0x2a, 0x14, 0x48}))
        << "the page background";
  }

  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(HomeScreenTest, SignedOut) {
  start();
  EXPECT_EQ(home()->who()->text(), "משחקים בלי חשבון");
  EXPECT_EQ(home()->account_button()->text(), "התחברות");
  EXPECT_FALSE(home()->banner()->is_visible());
  shoot(720, 1280, "home-portrait-signed-out.png");
  shoot(1280, 720, "home-landscape-signed-out.png");
}

TEST_F(HomeScreenTest, SignedInWithTheUpdateBanner) {
  testing_shell::write_signed_in_session("נועה");
  start();
  peer()._on_notice("יש גרסה חדשה", Config::app_url() + "qavrin.apk");
  // What the family hub will feed: the tallest column and the badge, to see that they fit too.
  home()->set_friends("חברים מחוברים: 1", 3);
  EXPECT_EQ(home()->who()->text(), "שלום נועה");
  EXPECT_EQ(home()->account_button()->text(), "התפריט שלי");
  EXPECT_EQ(home()->banner()->text(), "יש גרסה חדשה, להורדה");
  EXPECT_TRUE(home()->banner()->is_visible());
  shoot(720, 1280, "home-portrait-signed-in.png");
  shoot(1280, 720, "home-landscape-signed-in.png");
}

// The website-code account's world on the real server: a request to me, a declined notice and a request to
// join my group make the badge 3, and a clan invitation accepted puts the clan bar under the coin chip.
TEST_F(HomeScreenTest, SignedInToTheFixtureWorld) {
  namespace fixtures = server::fixtures;
  auto started = server::testing::ServerProcess::start();
  ASSERT_TRUE(started) << started.error().message;
  const auto server = std::move(*started);
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + server->base_url()}));
  start();
  qv::Task<qv::Json> signing_in = shell->session()->redeem_code(std::string(fixtures::WEBSITE_CODE_AS_TYPED));
  ASSERT_TRUE(tree.run_until_realtime([&] { return signing_in.is_done(); }, 15));
  ASSERT_EQ(signing_in.result().value("kind", ""), "ok");
  Hub* hub = shell->hub();
  ASSERT_TRUE(
      tree.run_until_realtime([&] { return hub->status() == HubStatus::Online && hub->me_ok(); }, 15));
  ASSERT_TRUE(tree.run_until_realtime([&] { return hub->social_badge() == 3; }, 15)) << hub->social_badge();
  // The leader's invitation, answered as its card's "ClanYes" does.
  const std::string leader(fixtures::CLAN_LEADER);
  const qv::Json clan = {{"t", "cns"},
                         {"lead", leader},
                         {"ms", {leader, std::string(fixtures::WEBSITE_KID.pid)}},
                         {"inv", qv::Json::array()},
                         {"max", 4}};
  hub->handle_frame(clan.dump());
  step();
  EXPECT_TRUE(home()->friends_badge()->is_visible());
  ClanBar* bar = shell->clan_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->is_visible());
  // Shown, to see that it keeps off the bar, once its number has counted up to the balance.
  shell->coin_chip()->set_pinned(true);
  step(90);
  shoot(720, 1280, "home-portrait-fixture-world.png");
  shoot(1280, 720, "home-landscape-fixture-world.png");

  // Led by the child: the chip's corner takes touches even while it is invisible, so it must leave the
  // remove buttons to the leader.
  const std::string member(fixtures::FRIEND_ONE);
  const qv::Json led = {{"t", "cns"},
                        {"lead", std::string(fixtures::WEBSITE_KID.pid)},
                        {"ms", {std::string(fixtures::WEBSITE_KID.pid), member}},
                        {"inv", qv::Json::array()}};
  hub->handle_frame(led.dump());
  shell->coin_chip()->set_pinned(false);
  for (const qv::render::Vec2i window_size : {qv::render::Vec2i{720, 1280}, qv::render::Vec2i{1280, 720}}) {
    SCOPED_TRACE(window_size.x);
    window(window_size.x, window_size.y);
    step(15);
    ui.layout();
    EXPECT_EQ(shell->coin_chip()->opacity(), 0) << "the chip is invisible and takes touches all the same";
    const Rect chip = shell->coin_chip()->global_rect();
    EXPECT_FALSE(overlaps(bar->global_rect(), chip));
    EXPECT_FLOAT_EQ(bar->global_rect().x, ClanBar::EDGE);
    EXPECT_GT(bar->global_rect().y, chip.y + chip.height);
    const auto* kick = bar->get_node_as<qv::ui::Control>("Dots/Kick_" + member);
    ASSERT_NE(kick, nullptr);
    const qv::ui::Control* hit = ui.control_at(kick->global_rect().center());
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == kick || kick->is_ancestor_of(hit)) << hit->name();
  }

  // A clan of six with the update banner at the top centre: the bar keeps beside the banner and off the
  // tiles.
  qv::Json six = led;
  for (int i = 0; i < 4; ++i)
    six["ms"].push_back("kz" + std::to_string(i) + "0000000000");
  hub->handle_frame(six.dump());
  peer()._on_notice("יש גרסה חדשה", Config::app_url() + "qavrin.apk");
  for (const qv::render::Vec2i window_size : {qv::render::Vec2i{720, 1280}, qv::render::Vec2i{1280, 720}}) {
    SCOPED_TRACE(window_size.x);
    window(window_size.x, window_size.y);
    step(2);
    ui.layout();
    ui.layout();
    const Rect banner = home()->banner()->global_rect();
    for (const char* part : {"Title", "Dots", "ClanLeave"}) {
      const Rect r = bar->get_node_as<qv::ui::Control>(part)->global_rect();
      EXPECT_FALSE(overlaps(r, banner)) << part;
      EXPECT_FALSE(overlaps(r, home()->tiles()->global_rect())) << part;
      EXPECT_FALSE(overlaps(r, home()->friends_button()->global_rect())) << part;
    }
  }
  shoot(720, 1280, "home-portrait-clan-and-banner.png");
}

}  // namespace
}  // namespace qavrin
