// The avatar editor in a running Shell, opened from the user menu and pressed by node name as the self-check
// presses it: against the app's own server, where an account's choice is stored, comes back on the next
// opening and survives a restart of the server in the middle of an edit; and against the test server, whose
// record of the "look" and "ofs" messages shows what left.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/ui/button.h"
#include "engine/ui/scroll_container.h"
#include "kit/palette.h"
#include "server/fixtures.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/hub.h"
#include "shell/net.h"
#include "shell/session.h"
#include "shell/test_shell.h"
#include "shell/usermenu/user_menu.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
namespace fixtures = server::fixtures;
using qv::Json;
using server::testing::ServerProcess;

class AvatarCheck : public testing_shell::ShellTest {
 protected:
  void TearDown() override {
    server.reset();
    if (!_data.empty()) fs::remove_all(_data);
  }

  // The app's own server on a data folder of the test's own, on `port` (0: a free one).
  void start_app_server(int port = 0) {
    if (_data.empty()) {
      _data = fs::temp_directory_path() / ("qavrin_avatar_" + qv::io::random_id(8));
      fs::create_directories(_data);
    }
    std::vector<std::string> args = {"--data=" + _data.string(), "--guest-min-age=0"};
    if (port > 0) args.push_back("--port=" + std::to_string(port));
    auto started = ServerProcess::start({}, std::move(args), ServerProcess::Mode::App);
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + server->base_url()}));
  }

  bool online() {
    return wait([&] { return shell->hub()->status() == HubStatus::Online; }, 30);
  }

  // A control of `root` by node name, scrolled into view and pressed with a tap where nothing covers it.
  void press(qv::Node* root, std::string_view name) {
    ASSERT_NE(root, nullptr) << name;
    auto* control = dynamic_cast<qv::ui::Control*>(root->find_child(name));
    ASSERT_NE(control, nullptr) << name;
    ui.layout();
    for (qv::Node* up = control->parent(); up; up = up->parent()) {
      if (auto* scroll = dynamic_cast<qv::ui::ScrollContainer*>(up)) {
        scroll->set_scroll(scroll->scroll() + control->global_rect().y - scroll->global_rect().y - 10);
        step();
        ui.layout();
        break;
      }
    }
    ASSERT_EQ(ui.control_at(control->global_rect().center()), control) << name << " is covered";
    ASSERT_TRUE(tap(control)) << name;
    step();
  }

  AvatarScreen* open_from_menu() {
    ui.layout();
    EXPECT_TRUE(tap(home()->account_button()));
    step();
    press(shell->user_menu(), "Tile_profile");
    press(shell->user_menu(), "OpenAvatar");
    EXPECT_EQ(shell->user_menu(), nullptr);
    return shell->avatar_screen();
  }

  // The editor's automatic save went out and the hub answered it.
  bool saved(AvatarScreen* page, std::int64_t rev_before) {
    return wait([&] {
      return page->save_countdown_s() < 0 && !page->model().has_pending() && page->model().rev() > rev_before;
    });
  }

  void close(AvatarScreen* page) {
    press(page, "Close");
    EXPECT_EQ(shell->avatar_screen(), nullptr);
    step();
  }

  fs::path _data;
};

TEST_F(AvatarCheck, TheChoiceIsStoredByTheServerComesBackAndSurvivesARestartMidEdit) {
  start_app_server();
  start();
  ASSERT_TRUE(wait([&] { return shell->session()->has_guest(); }));
  qv::Task<Json> opening = shell->session()->open_account("רוני", "4827");
  ASSERT_TRUE(wait([&] { return opening.is_done(); }));
  ASSERT_EQ(opening.result().value("kind", ""), "ok") << opening.result().dump();
  step();
  ASSERT_TRUE(shell->session()->logged_in());
  ASSERT_TRUE(online());

  AvatarScreen* page = open_from_menu();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->model().rev(), 0) << "a new account has no outfit stored";
  press(page, "Hair_ponytail");
  press(page, "Tab_skin");
  press(page, "Skin_6");
  press(page, "Tab_clothes");
  press(page, "Layer_top");
  press(page, "Item_sweater");
  ASSERT_TRUE(saved(page, 0));
  EXPECT_EQ(page->note(), AvatarScreen::SAVED);
  close(page);

  page = open_from_menu();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->model().hs(), "ponytail");
  EXPECT_EQ(page->model().skin(), 6);
  EXPECT_EQ(page->model().worn_on("top"), "sweater");
  const std::int64_t rev = page->model().rev();
  EXPECT_GE(rev, 1);
  // The tabs show it too: the saved style and tone carry the selected marks.
  press(page, "Tab_skin");
  auto* tone = dynamic_cast<qv::ui::Button*>(page->find_child("Skin_6"));
  ASSERT_NE(tone, nullptr);
  EXPECT_EQ(tone->style(qv::ui::ButtonState::Normal).border_color, palette::TITLE_GOLD);

  // The server goes away in the middle of an edit; the change waits and goes out after the re-join.
  const int port = server->port();
  ASSERT_EQ(server->stop(), 0);
  ASSERT_TRUE(wait([&] { return shell->hub()->status() != HubStatus::Online; }));
  press(page, "Skin_3");
  ASSERT_TRUE(wait([&] { return page->save_countdown_s() < 0; }));
  EXPECT_TRUE(page->model().has_pending()) << "the refused save was kept";
  start_app_server(port);
  ASSERT_TRUE(online());
  ASSERT_TRUE(saved(page, rev));
  close(page);

  page = open_from_menu();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->model().skin(), 3);
  EXPECT_EQ(page->model().worn_on("top"), "sweater");
  EXPECT_EQ(page->model().hs(), "ponytail");
}

TEST_F(AvatarCheck, TheTestServerRecordsTheLookAndTheOutfitAsTheyLeft) {
  start_server();
  start();
  qv::Task<Json> signing_in = shell->session()->redeem_code(std::string(fixtures::WEBSITE_CODE_AS_TYPED));
  ASSERT_TRUE(wait([&] { return signing_in.is_done(); }));
  ASSERT_EQ(signing_in.result().value("kind", ""), "ok");
  step();
  ASSERT_TRUE(online());

  AvatarScreen* page = open_from_menu();
  ASSERT_NE(page, nullptr);
  const std::int64_t base = page->model().rev();
  press(page, "Hair_longwavy");
  press(page, "Tab_clothes");
  press(page, "Layer_swim");
  press(page, "Item_wetsuit");
  press(page, "Col_2");
  ASSERT_TRUE(saved(page, base));
  EXPECT_EQ(page->model().rev(), base + 1) << "the test server answers one above the base";

  qv::Task<Json> reading = shell->net()->call_json("/__stats", Json::object(), "GET");
  ASSERT_TRUE(wait([&] { return reading.is_done(); }));
  const Json record = reading.result();
  const Json& avatar = record["avatar"];
  ASSERT_TRUE(avatar.is_array()) << record.dump();
  std::vector<Json> looks, outfits;
  for (const Json& m : avatar)
    (m.value("t", "") == "ofs" ? outfits : looks).push_back(m);
  ASSERT_FALSE(looks.empty());
  EXPECT_EQ(looks.front(), Json({{"t", "look"}, {"hs", "longwavy"}}));
  ASSERT_EQ(outfits.size(), 1u) << avatar.dump();
  EXPECT_EQ(outfits[0]["base"], base);
  const Json& o = outfits[0]["o"];
  EXPECT_EQ(o["v"], 1);
  EXPECT_EQ(o["wd"]["worn"]["swim"], "wetsuit");
  EXPECT_EQ(o["wd"]["worn"].size(), 8u);
  EXPECT_EQ(o["wd"]["vis"].size(), 8u);
  EXPECT_EQ(o["wd"]["col"]["wetsuit"], Json({AvatarModel::PALETTE[2], nullptr}));
  EXPECT_EQ(o["skin"], page->model().skin());
}

}  // namespace
}  // namespace qavrin
