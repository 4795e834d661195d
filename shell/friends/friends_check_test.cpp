// The friend dialogs as the self-check drives them: a Friends screen on the test server's fixture world,
// nodes pressed by name, and the server's record of what the app sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/line_edit.h"
#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/friends/test_friends.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using qv::ui::Control;

class FriendsCheckTest : public testing_friends::FriendsTest {
 protected:
  void SetUp() override {
    open_online();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait([&] { return shown("CodeRow") != nullptr; })) << "no lists";
  }

  // The first control named `name` that is shown now (a closed dialog or a replaced row may linger hidden
  // until the end of its frame).
  Control* shown(std::string_view name) const { return shown_in(*screen, name); }
  static Control* shown_in(const qv::Node& root, std::string_view name) {
    for (const auto& child : root.children()) {
      auto* c = dynamic_cast<Control*>(child.get());
      if (c && !c->is_visible()) continue;
      if (c && c->name() == name) return c;
      if (Control* found = shown_in(*child, name)) return found;
    }
    return nullptr;
  }

  // Waits for the control to be shown anywhere on the screen, then taps it.
  void tap_shown(std::string_view name) {
    ASSERT_TRUE(wait([&] { return shown(name) != nullptr; })) << "no " << name;
    EXPECT_TRUE(press(shown(name))) << name << " took no touch";
  }

  // The one message of `type` the server took, with the field `key` equal to `value`.
  void expect_recorded(std::string_view type, const char* key, const qv::Json& value) {
    const qv::Json got = recorded(type);
    ASSERT_EQ(got.size(), 1u) << got.dump();
    EXPECT_EQ(got[0][key], value) << got.dump();
  }

  bool in_list(const qv::Json& list, std::string_view id) const {
    if (!list.is_array()) return false;
    for (const qv::Json& e : list)
      if (e.is_string() && e.get<std::string>() == id) return true;
    return false;
  }
};

TEST_F(FriendsCheckTest, AcceptsTheFriendRequest) {
  const std::string asker(fx::REQUESTER);
  tap_shown("Request_" + asker);
  tap_shown("Approve");
  ASSERT_TRUE(wait([&] { return shown("Friend_" + asker) != nullptr; }));
  EXPECT_EQ(shown("Request_" + asker), nullptr);
  expect_recorded("fra", "id", asker);
}

TEST_F(FriendsCheckTest, FindsTheThirdKidByNameAndAsksIt) {
  tap_shown("AddFloat");
  auto* field = dynamic_cast<qv::ui::LineEdit*>(shown("SearchInput"));
  ASSERT_NE(field, nullptr);
  field->set_text(fx::THIRD_KID.name);
  tap_shown("SearchGo");
  tap_shown("Result");
  tap_shown("Phrase0");
  tap_shown("SentOk");
  const std::string asked = "Sent_" + std::string(fx::THIRD_KID.pid);
  ASSERT_TRUE(wait([&] { return shown(asked) != nullptr; }));
  expect_recorded("fnq", "r", fx::FRIEND_SEARCH_REF);
  EXPECT_EQ(recorded("fnq")[0]["s"], 0);
}

TEST_F(FriendsCheckTest, ReportsAFriendAndThenUnblocksIt) {
  const std::string id(fx::FRIEND_TWO);
  tap_shown("Friend_" + id);
  tap_shown("ReportBtn");
  tap_shown("Reason1");
  tap_shown("ConfirmYes");
  tap_shown("ReportOk");
  ASSERT_TRUE(wait([&] { return shown("BlockedRow") != nullptr && shown("Friend_" + id) == nullptr; }));
  expect_recorded("rpt", "id", id);
  EXPECT_EQ(recorded("rpt")[0]["r"], 1);

  tap_shown("BlockedRow");
  ASSERT_TRUE(wait([&] { return shown("Blocked_" + id) != nullptr; }));
  Control* row = shown("Blocked_" + id);
  EXPECT_TRUE(press(shown_in(*row, "Unblock")));
  ASSERT_TRUE(wait([&] { return hub->blocked().empty() && shown("BlockedRow") == nullptr; }));
  expect_recorded("ublk", "id", id);
}

TEST_F(FriendsCheckTest, InvitesAnOnlineFriendToTheClan) {
  const std::string id(fx::FRIEND_ONE);
  tap_shown("Friend_" + id);
  tap_shown("ClanInvite");
  ASSERT_TRUE(wait([&] { return in_list(hub->clan()["inv"], id); }));
  expect_recorded("cnv", "id", id);
  ASSERT_TRUE(hub_route("/__clan_join?id=" + id));
  ASSERT_TRUE(wait([&] { return in_list(hub->clan()["ms"], id); }));
  EXPECT_FALSE(in_list(hub->clan()["inv"], id));
}

}  // namespace
}  // namespace qavrin
