// The groups tab against the real server, driven only by pressing the screen's controls by their names, as
// the self-check does: joining a group through the keypad, and creating one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/friends/test_friends.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using qv::ui::Control;

class GroupsCheck : public testing_friends::FriendsTest {
 protected:
  void SetUp() override { open_online(); }

  // The first control of that name on the screen, the open dialog before anything under it.
  Control* named(std::string_view name) const {
    if (Control* found = in_dialog(name)) return found;
    return dynamic_cast<Control*>(screen->find_child(name));
  }
  void press_named(std::string_view name) {
    Control* control = named(name);
    ASSERT_NE(control, nullptr) << "no " << name;
    ASSERT_TRUE(press(control)) << name << " took no touch";
    frames();
  }
  void wait_for(std::string_view name) {
    ASSERT_TRUE(wait([&] { return dialog() && named(name); })) << "no " << name;
  }
  // Waits until the server recorded `count` messages of `type`, and gives them back.
  qv::Json recorded_n(std::string_view type, std::size_t count) {
    qv::Json found;
    EXPECT_TRUE(wait([&] {
      found = recorded(type);
      return found.size() >= count;
    })) << type;
    return found;
  }
};

TEST_F(GroupsCheck, JoinsAGroupThroughTheKeypad) {
  press_named("Tab1");
  press_named("AddFloat");
  press_named("JoinGroup");
  for (int i : {2, 3, 4, 5, 6})
    press_named(fmt::format("Sym{}", i));
  press_named("JoinGo");
  wait_for("GroupResult");
  press_named("GroupResult");
  press_named("Phrase3");
  wait_for("SentOk");
  press_named("SentOk");
  EXPECT_EQ(screen->_overlay.get(), nullptr);

  const qv::Json gfs = recorded_n("gfs", 1);
  ASSERT_EQ(gfs.size(), 1u);
  EXPECT_EQ(gfs[0].value("q", ""), fx::GROUP_SEARCH_CODE);
  const qv::Json gfq = recorded_n("gfq", 1);
  ASSERT_EQ(gfq.size(), 1u);
  EXPECT_EQ(gfq[0].value("r", ""), fx::GROUP_SEARCH_REF);
  EXPECT_EQ(gfq[0].value("s", -1), 3);
}

TEST_F(GroupsCheck, CreatesAGroupAndOpensItsPage) {
  press_named("Tab1");
  press_named("AddFloat");
  press_named("NewGroup");
  press_named("Kind0");
  wait_for("JoinCode");
  const qv::Json gcreate = recorded_n("gcreate", 1);
  ASSERT_EQ(gcreate.size(), 1u);
  EXPECT_EQ(gcreate[0].value("kind", -1), 0);
  EXPECT_TRUE(gcreate[0].contains("emoji") && gcreate[0]["emoji"].is_null());

  auto* title = dynamic_cast<qv::ui::Label*>(named("Title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), social::GROUP_KIND[0]);
  EXPECT_EQ(named("JoinCode")->child_count(), 5);
  EXPECT_NE(named("DeleteGroup"), nullptr);
  // The new group is listed under the page.
  ASSERT_EQ(hub->groups().size(), 3u);
  const std::string code = hub->groups().back().value("code", "");
  EXPECT_NE(screen->_list->find_child("Group_" + code), nullptr);
}

}  // namespace
}  // namespace qavrin
