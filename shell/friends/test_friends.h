// For the tests of the friends screen and its dialogs: the screen on the test server's fixture world with the
// hub online, or on a hub that never connected (every sender refuses) and takes what a test feeds it, and the
// open dialog's parts found and tapped by their node names.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "server/fixtures.h"
#include "shell/friends/friends.h"
#include "shell/hub.h"
#include "shell/test_screens.h"
#include "shell/test_social.h"

namespace qavrin {

// The screen's own state, which only its tests look into.
struct FriendsPeer {
  static int& tab(Friends& screen) { return screen._tab; }
  static bool& rj_seen(Friends& screen) { return screen._rj_seen; }
  static std::string& open_after(Friends& screen) { return screen._open_after; }
};

}  // namespace qavrin

namespace qavrin::testing_friends {

using testing_screens::Orientation;

// Whom the screen's session is signed in as.
enum class Account { WebsiteKid, Guest };

class FriendsTest : public testing_social::SocialTest {
 protected:
  // The fixture world as the tests name it: the website-code account and the players and groups around it.
  static inline const std::string ME{server::fixtures::WEBSITE_KID.pid};
  static inline const std::string F1{server::fixtures::FRIEND_ONE};  // online
  static inline const std::string F2{server::fixtures::FRIEND_TWO};  // offline
  static inline const std::string REQUESTER{server::fixtures::REQUESTER};
  static inline const std::string INVITEE{server::fixtures::INVITEE};
  static inline const std::string MEMBER_GROUP{server::fixtures::MEMBER_GROUP};  // F1 is its admin
  static inline const std::string OWN_GROUP{server::fixtures::OWN_GROUP};        // ME is its admin
  static inline const std::string ASKER{server::fixtures::GROUP_ASKER};          // asks to join OWN_GROUP

  // What both search dialogs show while a search runs, and when the server refuses one for coming too often.
  static constexpr std::string_view SEARCHING = "מחפשים...";
  static constexpr std::string_view SEARCH_RATE = "יותר מדי חיפושים, אפשר לנסות עוד רגע";

  // The screen on the fixture world, online.
  void open_online(Orientation o = Orientation::Portrait) {
    orient(o);
    go_online();
    if (HasFatalFailure()) return;
    add_screen();
  }

  // The screen, held upright, signed in on a hub that never connected.
  void open_offline() {
    make_offline_hub();
    add_screen();
  }

  // Held upright: a session signed in as `who` and a hub on it that never connected, before any screen, so
  // that a test can feed the hub what it would have had.
  void make_offline_hub(Account who = Account::WebsiteKid) {
    orient(Orientation::Portrait);
    kid = tree.root()->add_child(std::make_unique<testing_social::TestSession>());
    if (who == Account::WebsiteKid)
      kid->sign_in(server::fixtures::WEBSITE_KID.pid, server::fixtures::WEBSITE_KID.tok);
    auto made = std::make_unique<Hub>();
    made->set_services({.session = kid});
    hub = tree.root()->add_child(std::move(made));
  }

  // A Friends screen on the hub and session there are now, laid out.
  void add_screen() {
    auto made = std::make_unique<Friends>();
    made->set_services({.session = kid, .hub = hub});
    screen = tree.root()->add_child(std::move(made));
    frames(2);
  }

  // Hands `msg` to the hub as if its socket had brought it.
  void feed(const qv::Json& msg) { hub->handle_frame(msg.dump()); }

  // The screen's tab, whether it reported the declined notices as seen, and the group page it waits to open.
  int tab() const { return FriendsPeer::tab(*screen); }
  bool rj_seen() const { return FriendsPeer::rj_seen(*screen); }
  std::string& open_after() const { return FriendsPeer::open_after(*screen); }

  qv::ui::Control* dialog() const { return screen ? screen->_overlay.get() : nullptr; }

  template <class T = qv::ui::Control>
  T* in_dialog(std::string_view name) const {
    qv::ui::Control* d = dialog();
    return d ? dynamic_cast<T*>(d->find_child(name)) : nullptr;
  }

  // Taps the control `name` of the open dialog; a test failure when there is none.
  void tap_on(std::string_view name) {
    qv::ui::Control* c = in_dialog(name);
    ASSERT_NE(c, nullptr) << "no " << name << " in the dialog";
    EXPECT_TRUE(press(c)) << name << " took no touch";
  }

  // The text of the open dialog's label `name`.
  std::string line(std::string_view name) const {
    const auto* l = in_dialog<qv::ui::Label>(name);
    return l ? l->text() : "<no " + std::string(name) + ">";
  }

  // The open dialog has a button `name` that takes presses.
  bool enabled(std::string_view name) const {
    const auto* b = in_dialog<qv::ui::Button>(name);
    return b && !b->is_disabled();
  }

  // A label of the open dialog showing exactly `text`.
  bool shows(std::string_view text) const { return dialog() && find_label(*dialog(), text) != nullptr; }
  // The first label under `root` (itself included) showing exactly `text`.
  static const qv::ui::Label* find_label(const qv::Node& root, std::string_view text) {
    if (const auto* l = dynamic_cast<const qv::ui::Label*>(&root); l && l->text() == text) return l;
    for (const auto& child : root.children())
      if (const qv::ui::Label* found = find_label(*child, text)) return found;
    return nullptr;
  }

  Friends* screen = nullptr;
};

}  // namespace qavrin::testing_friends
