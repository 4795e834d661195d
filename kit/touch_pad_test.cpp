/*
 * Checks the pad's centres, role choice, simultaneous touches and switching off, mostly by calling
 * its touch methods directly and once by pushing an event through the tree. The fixture lays out a
 * pad of known size, turns its controls on and counts action_pressed, so each test starts with no
 * touch held.
 */
#include "kit/touch_pad.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <memory>

#include "kit/test_screen.h"

namespace qavrin {
namespace {

using Role = TouchPad::Role;

// A landscape pad of 1280 x 720 without safe-area margins: the joystick at (164, 566), the action button at
// (1132, 584).
class TouchPadTest : public ScreenTest {
 public:
  void SetUp() override {
    ui.set_design_size({1280, 720});
    pad = add(std::make_unique<TouchPad>());
    pad->action_pressed.connect(*pad, [this] { actions++; });
    // Layout has to come before the first touch, because centres() computes from the pad's
    // laid-out size.
    ui.layout();
    pad->set_controls(true);
  }
  TouchPad* pad = nullptr;
  int actions = 0;
};

TEST_F(TouchPadTest, CentresFollowTheSizeAndTheWiderOfTheInsetAndTheMargin) {
  const auto c = TouchPad::centres_for({1280, 720}, 0, 0);
  EXPECT_EQ(c.joy, glm::vec2(164, 566));
  EXPECT_EQ(c.act, glm::vec2(1132, 584));
  // The left inset of 60 replaces the margin of 24 and moves the joystick right by 36; the right
  // inset of 10 is raised to 24.
  const auto inset = TouchPad::centres_for({1280, 720}, 60, 10);
  EXPECT_EQ(inset.joy, glm::vec2(200, 566));
  EXPECT_EQ(inset.act, glm::vec2(1132, 584)) << "an inset under the 24 px margin changes nothing";
  EXPECT_EQ(pad->centres().joy, c.joy);
}

TEST_F(TouchPadTest, APressTakesItsRoleByWhereItBegins) {
  struct Case {
    glm::vec2 at;
    Role role;
    glm::vec2 stick;
  };
  // The points sit close to the limits: 100 from the button against a reach of 101.4, and 160
  // above the joystick against 170. (40, 700) is about 183 from the joystick, so only the
  // lower-left zone catches it. (380, 250) is left of 384 but above the zone's top at 288.
  const Case cases[] = {
      {{1132, 584}, Role::Act, {0, 0}},                                 // on the action button
      {{1132 + 100, 584}, Role::Act, {0, 0}},                           // within 1.3 radii of it
      {{164 + 50, 566}, Role::Stick, {0.5f, 0}},                        // right of the joystick's centre
      {{164, 566 - 160}, Role::Stick, {0, 1}},                          // within 1.7 radii, above: full up
      {{40, 700}, Role::Stick, glm::normalize(glm::vec2(-124, -134))},  // lower-left corner
      {{640, 360}, Role::Cam, {0, 0}},                                  // the middle of the screen
      {{380, 250}, Role::Cam, {0, 0}},                                  // left but high up
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at.x << "," << c.at.y);
    pad->touch_press(index, c.at);
    ASSERT_NE(pad->role_of(index), nullptr);
    EXPECT_EQ(*pad->role_of(index), c.role);
    EXPECT_NEAR(pad->stick().x, c.stick.x, 1e-4);
    EXPECT_NEAR(pad->stick().y, c.stick.y, 1e-4);
    pad->touch_release(index);
    EXPECT_EQ(pad->role_of(index), nullptr);
    EXPECT_EQ(pad->stick(), glm::vec2(0, 0));
    ++index;
  }
  // Only the first two cases begin on the button.
  EXPECT_EQ(actions, 2);
}

TEST_F(TouchPadTest, TouchesKeepTheirRolesAndWorkTogether) {
  pad->touch_press(1, {1132, 584});                // jump held
  pad->touch_press(2, {164, 566});                 // stick at rest
  pad->touch_press(3, {700, 300});                 // camera
  pad->touch_drag(1, {164 + 80, 566}, {-900, 0});  // the jump finger slides over the joystick
  EXPECT_EQ(pad->stick(), glm::vec2(0, 0)) << "a touch that began on the button never moves the stick";
  EXPECT_TRUE(pad->is_down());
  pad->touch_drag(2, {164, 566 + 300}, {0, 300});
  EXPECT_EQ(pad->stick(), glm::vec2(0, -1)) << "normalised, measured from the fixed centre";
  pad->touch_drag(3, {710, 296}, {10, -4});
  pad->touch_drag(3, {715, 296}, {5, 0});
  // Only touch 3 counts: (10, -4) + (5, 0). The motion of touches 1 and 2 belongs to other roles
  // and is not added.
  EXPECT_EQ(pad->take_cam_drag(), glm::vec2(15, -4));
  EXPECT_EQ(pad->take_cam_drag(), glm::vec2(0, 0));
  pad->touch_release(1);
  EXPECT_FALSE(pad->is_down());
  // Releasing the button clears only its own state; touch 2 still holds the stick.
  EXPECT_EQ(pad->stick(), glm::vec2(0, -1));
}

TEST_F(TouchPadTest, WithTheControlsOffNothingIsReadAndAHeldStickDrops) {
  pad->touch_press(1, {164 + 100, 566});
  EXPECT_EQ(pad->stick(), glm::vec2(1, 0));
  pad->set_controls(false);
  EXPECT_EQ(pad->stick(), glm::vec2(0, 0));
  EXPECT_EQ(pad->role_of(1), nullptr);
  pad->touch_press(2, {1132, 584});
  pad->touch_press(3, {164 + 100, 566});
  // touch_press checks the switch itself, so direct calls that bypass input() are refused too.
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(pad->stick(), glm::vec2(0, 0));

  // Through the tree as the app hands on touches no control took.
  pad->set_controls(true);
  qv::InputEvent e;
  e.type = qv::InputEvent::Type::Touch;
  e.index = 4;
  e.pressed = true;
  e.x = 1132;
  e.y = 584;
  // This press goes through input(), so the conversion to pad coordinates is exercised as well.
  tree.push_input(e);
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(pad->is_down());
}

}  // namespace
}  // namespace qavrin
