/*
 * Checks the controls by sending them input events through the UI and the scene tree, as the app
 * would, and reading back the stick, camera amounts, roles and signals. The fixture puts the layer
 * under a World node that can be paused on its own terms, counts jumps and lists dive signals in
 * order. Most tests walk a table of cases on one fixture, so each round lets go of what it pressed
 * before the next begins. Pixel positions assume the 720 x 1280 screen, where k is 0.8.
 */
#include "kit/controls.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <functional>
#include <vector>

#include "kit/test_screen.h"

namespace qavrin {
namespace {

using Role = Controls::Role;
using Type = qv::InputEvent::Type;

// Sees every event that reaches the tree after the controls.
struct Probe : qv::Node {
  Probe() : qv::Node("Probe") {}
  // Notes the type and leaves the event as it is, so the list shows what arrived and in which
  // order.
  void input(qv::InputEvent& e) override { seen.push_back(e.type); }
  std::vector<Type> seen;
};

// A portrait screen of 720 x 1280 (k 0.8): the stick's home at (136, 1156.8), the jump button at
// (596.8, 1171.2), the dive button at (612.8, 1032).
class ControlsTest : public ScreenTest {
 public:
  void SetUp() override {
    probe = add(std::make_unique<Probe>());
    // A node between the tree and the controls, because is_live() asks the parent whether it can
    // process.
    world = add(std::make_unique<qv::Node>("World"));
    controls = world->add_child(std::make_unique<Controls>());
    controls->jump_pressed.connect(*controls, [this] { jumps++; });
    controls->dive_changed.connect(*controls, [this](bool on) { dives.push_back(on); });
    // Gives the surface its size before the first event, as hit tests depend on it.
    ui.layout();
  }

  // As the app hands events on: to the UI first, then to the tree.
  void send(qv::InputEvent e) {
    if (!ui.handle_input(e)) tree.push_input(e);
  }
  static qv::InputEvent event(Type type, glm::vec2 at = {0, 0}, glm::vec2 motion = {0, 0}) {
    qv::InputEvent e;
    e.type = type;
    e.x = at.x;
    e.y = at.y;
    e.dx = motion.x;
    e.dy = motion.y;
    return e;
  }
  void touch(int index, glm::vec2 p, bool pressed) {
    qv::InputEvent e = event(Type::Touch, p);
    e.index = index;
    e.pressed = pressed;
    send(e);
  }
  void press(int index, glm::vec2 p) { touch(index, p, true); }
  void release(int index, glm::vec2 p = {0, 0}) { touch(index, p, false); }
  // The event carries the end point and the motion that led there; the stick uses the point, a
  // one-finger camera drag the motion.
  void drag(int index, glm::vec2 from, glm::vec2 to) {
    qv::InputEvent e = event(Type::TouchDrag, to, to - from);
    e.index = index;
    send(e);
  }
  void key(int32_t code, bool pressed, bool echo = false) {
    qv::InputEvent e = event(Type::Key);
    e.key = code;
    e.pressed = pressed;
    e.echo = echo;
    send(e);
  }
  void mouse_button(int button, bool pressed, glm::vec2 at) {
    qv::InputEvent e = event(Type::MouseButton, at);
    e.button = button;
    e.pressed = pressed;
    send(e);
  }
  void mouse_motion(glm::vec2 to, glm::vec2 motion) { send(event(Type::MouseMotion, to, motion)); }
  // Notches travel in dy; a positive one zooms in.
  void wheel(float notches) { send(event(Type::Wheel, {0, 0}, {0, notches})); }

  // Worked out by hand from layout_for(): x is 24 + 140 * 0.8 = 136 and y is 1280 - 154 * 0.8 =
  // 1156.8. Changing an offset there means changing these points too.
  static constexpr glm::vec2 HOME{136, 1156.8f};
  static constexpr glm::vec2 JUMP{596.8f, 1171.2f};
  static constexpr glm::vec2 DIVE{612.8f, 1032};

  Probe* probe = nullptr;
  qv::Node* world = nullptr;
  Controls* controls = nullptr;
  int jumps = 0;
  // The values of dive_changed in the order they were sent, so a doubled or lost signal shows up.
  std::vector<bool> dives;
};

TEST(ControlsLayout, ScalesWithTheScreenAndKeepsOutOfTheInsets) {
  // The cases cover a scale between its limits, the upper limit, insets larger than the 24 px
  // margin, and the lower limit. With insets of 60 and 44, home is at 60 + 140 = 200 and jump at
  // 1280 - 44 - 124 = 1112.
  struct Case {
    glm::vec2 size;
    float left, right;
    float k;
    glm::vec2 home, jump, dive;
  } cases[] = {
      {{720, 1280}, 0, 0, 0.8f, {136, 1156.8f}, {596.8f, 1171.2f}, {612.8f, 1032}},
      {{1280, 720}, 0, 0, 1.0f, {164, 566}, {1132, 584}, {1152, 410}},
      {{1280, 720}, 60, 44, 1.0f, {200, 566}, {1112, 584}, {1132, 410}},
      {{300, 400}, 0, 0, 0.6f, {108, 307.6f}, {201.6f, 318.4f}, {213.6f, 214}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y << " insets " << c.left << "," << c.right);
    const Controls::Layout l = Controls::layout_for(c.size, c.left, c.right);
    EXPECT_NEAR(l.k, c.k, 1e-5);
    // Compares by distance, since the positions come from float arithmetic and need not match
    // exactly.
    EXPECT_NEAR(glm::distance(l.joy_home, c.home), 0, 1e-3);
    EXPECT_NEAR(glm::distance(l.jump, c.jump), 0, 1e-3);
    EXPECT_NEAR(glm::distance(l.dive, c.dive), 0, 1e-3);
  }
}

TEST_F(ControlsTest, LayoutFollowsTheLayersSize) {
  const Controls::Layout l = controls->layout();
  EXPECT_FLOAT_EQ(l.k, 0.8f);
  EXPECT_NEAR(glm::distance(l.joy_home, HOME), 0, 1e-3);
}

TEST_F(ControlsTest, TheStickIsMeasuredFromItsHomeOrWhereTheThumbLanded) {
  // One radius is 80 px here, so 40 px from the origin is half a push. The last case drags the
  // finger off the screen, to (-164, 1556.8): the role was settled on landing, so the stick still
  // follows.
  struct Case {
    const char* name;
    glm::vec2 down, to;
    bool floats;
    glm::vec2 stick;  // y up
  } cases[] = {
      {"at home, pushed right", HOME + glm::vec2(10, 0), HOME + glm::vec2(40, 0), false, {0.5f, 0}},
      {"near home, pushed up", HOME + glm::vec2(0, -100), HOME + glm::vec2(0, -40), false, {0, 0.5f}},
      {"far from home: floats there", {250, 700}, {250, 660}, true, {0, 0.5f}},
      {"pushed past the rim: length 1", HOME, HOME + glm::vec2(-300, 400), false, {-0.6f, -0.8f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    press(0, c.down);
    ASSERT_NE(controls->role_of(0), nullptr);
    EXPECT_EQ(*controls->role_of(0), Role::Stick);
    EXPECT_EQ(controls->is_stick_floating(), c.floats);
    // Pressed near home, the stick may already be pushed before the first drag, so zero is
    // expected only where it floats.
    if (c.floats) {
      EXPECT_EQ(controls->stick(), glm::vec2(0, 0)) << "pushing starts where the thumb landed";
    }
    drag(0, c.down, c.to);
    EXPECT_NEAR(controls->stick().x, c.stick.x, 1e-4);
    EXPECT_NEAR(controls->stick().y, c.stick.y, 1e-4);
    // No key is held, so the touch stick decides the movement.
    EXPECT_EQ(controls->move_vector(), controls->stick());
    release(0, c.to);
    EXPECT_EQ(controls->stick(), glm::vec2(0, 0));
    EXPECT_FALSE(controls->is_stick_floating());
    EXPECT_EQ(controls->role_of(0), nullptr);
  }
  EXPECT_EQ(jumps, 0);
  EXPECT_TRUE(dives.empty());
}

TEST_F(ControlsTest, TouchesTakeTheirRoleByWhereTheyLand) {
  // The positions test the borders: the jump button reaches 1.3 * 78 * 0.8 = 81.12 px, so 81 above
  // its centre still counts. The stick's zone ends at x 324 and begins at y 384, so (300, 900) is
  // in it while (100, 300) and (400, 700) are not.
  struct Case {
    const char* name;
    bool show_dive;
    glm::vec2 at;
    Role role;
  } cases[] = {
      {"on the jump button", false, JUMP, Role::Jump},
      {"at the jump button's reach", false, JUMP + glm::vec2(0, -81), Role::Jump},
      {"on the hidden dive button", false, DIVE, Role::Cam},
      {"on the dive button", true, DIVE, Role::Dive},
      {"on the lower left", false, {300, 900}, Role::Stick},
      {"on the upper left", false, {100, 300}, Role::Cam},
      {"in the middle", false, {400, 700}, Role::Cam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    controls->set_show_dive(c.show_dive);
    // Cleared after set_show_dive(), so the round starts with nothing counted.
    jumps = 0;
    dives.clear();
    press(3, c.at);
    ASSERT_NE(controls->role_of(3), nullptr);
    EXPECT_EQ(*controls->role_of(3), c.role);
    EXPECT_EQ(jumps, c.role == Role::Jump ? 1 : 0);
    EXPECT_EQ(controls->is_jump_held(), c.role == Role::Jump);
    EXPECT_EQ(dives, c.role == Role::Dive ? std::vector<bool>{true} : std::vector<bool>{});
    // The same drag in each role: a camera touch gathers the 30 px, the buttons ignore it, and the
    // stick drops back to zero on release.
    drag(3, c.at, c.at + glm::vec2(30, 0));
    release(3, c.at);
    EXPECT_FALSE(controls->is_jump_held());
    EXPECT_FALSE(controls->is_dive_held());
    EXPECT_EQ(dives, c.role == Role::Dive ? (std::vector<bool>{true, false}) : std::vector<bool>{});
    EXPECT_EQ(controls->stick(), glm::vec2(0, 0));
    EXPECT_EQ(controls->take_cam_drag(), c.role == Role::Cam ? glm::vec2(30, 0) : glm::vec2(0, 0));
  }
}

TEST_F(ControlsTest, HidingTheHeldDiveButtonLetsGoOfIt) {
  controls->set_show_dive(true);
  press(1, DIVE);
  // The finger is still down; hiding the button ends the dive without waiting for it to lift.
  controls->set_show_dive(false);
  EXPECT_EQ(dives, (std::vector<bool>{true, false}));
  EXPECT_FALSE(controls->is_dive_held());
  controls->set_show_dive(false);  // no change: nothing again
  release(1, DIVE);
  EXPECT_EQ(dives, (std::vector<bool>{true, false, false}));
}

TEST_F(ControlsTest, OneFingerDragsTheCameraAndTwoPinchToZoom) {
  press(0, {400, 300});
  drag(0, {400, 300}, {430, 310});
  drag(0, {430, 310}, {420, 340});
  // The two drags add up: (30, 10) + (-10, 30) = (20, 40).
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(20, 40));
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(0, 0)) << "taken";
  release(0);
  // Puts finger 0 back at a known point, where it rests as the fixed end of the pinches below.
  press(0, {400, 300});

  // Distances are taken from the finger at (400, 300). 100 to 50 px gives (100 - 50) / 100 = 0.5
  // and 100 to 200 gives -1. Exactly 20 px does not zoom, because the distance has to be above
  // PINCH_MIN_PX.
  struct Pinch {
    const char* name;
    glm::vec2 second, moved_to;
    float zoom;
  } pinches[] = {
      {"together by half: farther", {400, 400}, {400, 350}, 0.5f},
      {"apart to twice: closer", {400, 400}, {400, 500}, -1.0f},
      {"20 px apart: no zoom", {400, 320}, {400, 600}, 0},
  };
  for (const Pinch& p : pinches) {
    SCOPED_TRACE(p.name);
    press(1, p.second);
    drag(1, p.second, p.moved_to);
    // Taking the zoom also resets it for the next case.
    EXPECT_NEAR(controls->take_zoom(), p.zoom, 1e-5);
    EXPECT_EQ(controls->take_cam_drag(), glm::vec2(0, 0)) << "a pinch drags nothing";
    release(1);
  }
}

TEST_F(ControlsTest, KeysMoveJumpAndDive) {
  key(SDLK_w, true);
  key(SDLK_d, true);
  // Two keys at right angles give (1, 1), shortened to length 1.
  EXPECT_NEAR(controls->keyboard_stick().x, 0.7071f, 1e-4);
  EXPECT_NEAR(controls->keyboard_stick().y, 0.7071f, 1e-4);
  EXPECT_NEAR(glm::length(controls->move_vector()), 1, 1e-5);
  key(SDLK_d, false);
  key(SDLK_UP, true);
  EXPECT_EQ(controls->keyboard_stick(), glm::vec2(0, 1)) << "W and the up arrow are one push";
  // The up arrow has a bit of its own, so letting go of W does not end the push.
  key(SDLK_w, false);
  EXPECT_EQ(controls->keyboard_stick(), glm::vec2(0, 1));
  key(SDLK_UP, false);
  key(SDLK_LEFT, true);
  // The stick pushed halfway loses to a held key.
  press(0, HOME);
  // Half a push, length 0.5, against the key's length of 1.
  drag(0, HOME, HOME + glm::vec2(0, -40));
  EXPECT_EQ(controls->move_vector(), glm::vec2(-1, 0));
  key(SDLK_LEFT, false);
  // With the key up, the stick that was held all along takes over without a new touch.
  EXPECT_EQ(controls->move_vector(), controls->stick());
  release(0);

  key(SDLK_SPACE, true);
  key(SDLK_SPACE, true, true);  // auto-repeat
  key(SDLK_SPACE, false);
  EXPECT_EQ(jumps, 1);

  key(SDLK_LSHIFT, true);
  EXPECT_TRUE(dives.empty()) << "no dive button shown";
  // No dive was begun, so this release has nothing to end and sends no signal.
  key(SDLK_LSHIFT, false);
  controls->set_show_dive(true);
  key(SDLK_LSHIFT, true);
  key(SDLK_LSHIFT, true, true);
  key(SDLK_LSHIFT, false);
  EXPECT_EQ(dives, (std::vector<bool>{true, true, false}));
}

TEST_F(ControlsTest, MouseDragsTheCameraAndTheWheelZooms) {
  // Motion turns the camera only between a press and a release of button 1 or 3.
  mouse_motion({300, 300}, {5, 5});
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(0, 0)) << "no button held";
  mouse_button(3, true, {300, 300});
  mouse_motion({310, 290}, {10, -10});
  mouse_button(1, false, {310, 290});
  mouse_motion({320, 290}, {10, 0});
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(10, -10));
  wheel(1);
  EXPECT_NEAR(controls->take_zoom(), -0.08f, 1e-6);
  wheel(-1);
  wheel(-1);
  // Two steps of 0.08 add up until they are taken.
  EXPECT_NEAR(controls->take_zoom(), 0.16f, 1e-6);
}

TEST_F(ControlsTest, EveryEventGoesOnToTheRestOfTheApp) {
  press(0, HOME);
  drag(0, HOME, HOME + glm::vec2(10, 0));
  release(0);
  key(SDLK_SPACE, true);
  wheel(1);
  // Five events went in and five came through in the same order, though the controls had acted on
  // them.
  EXPECT_EQ(probe->seen,
            (std::vector<Type>{Type::Touch, Type::TouchDrag, Type::Touch, Type::Key, Type::Wheel}));
  EXPECT_EQ(ui.control_at({300, 900}), nullptr) << "the surface lets the pointer through";
}

// Whatever is held when the layer is switched off or its world pauses comes loose, and stays loose when
// its input ends unseen by a live layer.
TEST_F(ControlsTest, NothingStaysHeldWhileDisabledOrPaused) {
  struct Case {
    const char* name;
    bool pause;  // pause the world instead of disabling the layer
    // The fixture is passed in, because the table is built once and the functions capture nothing.
    std::function<void(ControlsTest&)> hold, let_go;
  } cases[] = {
      {"touch stick, disabled", false,
       [](ControlsTest& t) {
         t.press(0, HOME);
         t.drag(0, HOME, HOME + glm::vec2(0, -80));
       },
       [](ControlsTest& t) { t.release(0); }},
      {"key, disabled", false, [](ControlsTest& t) { t.key(SDLK_a, true); },
       [](ControlsTest& t) { t.key(SDLK_a, false); }},
      {"touch stick, paused", true,
       [](ControlsTest& t) {
         t.press(0, HOME);
         t.drag(0, HOME, HOME + glm::vec2(0, -80));
       },
       [](ControlsTest& t) { t.release(0); }},
      {"key, paused", true, [](ControlsTest& t) { t.key(SDLK_a, true); },
       [](ControlsTest& t) { t.key(SDLK_a, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold(*this);
    // Makes sure that something was really held, or the checks after it would prove nothing.
    ASSERT_NE(controls->move_vector(), glm::vec2(0, 0));
    if (c.pause) {
      // With the world pausable, pausing the tree makes the layer's parent stop processing, and
      // the layer is no longer live. The layer itself still gets events, as its own mode is
      // Always.
      world->set_process_mode(qv::ProcessMode::Pausable);
      tree.set_paused(true);
    } else {
      controls->set_enabled(false);
      // Checked only here: disabling drops everything at once, while a pause keeps it until its
      // own release arrives.
      EXPECT_EQ(controls->move_vector(), glm::vec2(0, 0));
    }
    // The release comes while the layer is not live, which is the point of the test.
    c.let_go(*this);
    // New input while off counts for nothing.
    press(2, HOME + glm::vec2(20, 0));
    key(SDLK_w, true);
    key(SDLK_SPACE, true);
    // Undoes both ways of switching off; the one that was not used is unchanged by this.
    tree.set_paused(false);
    controls->set_enabled(true);
    EXPECT_EQ(controls->move_vector(), glm::vec2(0, 0));
    EXPECT_EQ(controls->stick(), glm::vec2(0, 0));
    // Finger 0 was let go of while off, and finger 2 was not taken when it went down.
    EXPECT_EQ(controls->role_of(0), nullptr);
    EXPECT_EQ(controls->role_of(2), nullptr);
    EXPECT_EQ(jumps, 0);
    // Ends the inputs begun while off, so that the next case starts with nothing pressed.
    key(SDLK_w, false);
    release(2);
  }
}

TEST_F(ControlsTest, DisablingLetsGoOfTheDiveAndTheGatheredCamera) {
  controls->set_show_dive(true);
  // Holds the dive by Shift rather than by touch, the other source that disabling has to let go
  // of.
  key(SDLK_RSHIFT, true);
  press(1, {400, 300});
  drag(1, {400, 300}, {420, 300});
  mouse_button(1, true, {400, 300});
  controls->set_enabled(false);
  EXPECT_EQ(dives, (std::vector<bool>{true, false}));
  // Drag gathered before the switch-off is thrown away and does not turn the camera later.
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(0, 0));
  EXPECT_FALSE(controls->is_mouse_dragging());
  key(SDLK_RSHIFT, false);
  EXPECT_EQ(dives, (std::vector<bool>{true, false})) << "let go once";
  // Enabling brings nothing back: the mouse button and finger 1 are still down in the player's
  // hand, but both were forgotten, so their motion below counts for nothing until a new press.
  controls->set_enabled(true);
  mouse_motion({420, 300}, {20, 0});
  drag(1, {420, 300}, {440, 300});
  EXPECT_EQ(controls->take_cam_drag(), glm::vec2(0, 0));
}

}  // namespace
}  // namespace qavrin
