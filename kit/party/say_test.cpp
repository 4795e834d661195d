// Quick phrases: the panel's toggle and buttons, the bubbles over a character, and a picture of both
// (party-say.png in the build folder).
#include <gtest/gtest.h>

#include "engine/audio/audio_server.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitives.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "kit/party/say_bubble.h"
#include "kit/party/say_panel.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

using qv::render::Vec2;

// Puts a full-size control in place of the game and adds the panel after it, so a touch can land
// on a button or fall through to the control beneath. The raw pointers only observe: ownership
// passes to add() with each unique_ptr.
class SayTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void SetUp() override {
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    ui.set_design_size({1280, 720});
    ui.set_target({1280, 720});
    sfx = add(std::make_unique<Sfx>());
    game = add(std::make_unique<qv::ui::Control>("Game"));
    game->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    panel = add(std::make_unique<SayPanel>());
    ui.layout();
    ui.layout();
  }
  // Taps the centre of a named control of the panel. The visibility check makes a press on a
  // phrase fail while the grid is closed. A failed ASSERT returns from this helper only, so the
  // calling test runs on.
  void press(const char* name) {
    auto* b = dynamic_cast<qv::ui::Control*>(panel->find_child(name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->is_visible_in_tree()) << name;
    tap(b->global_rect().center());
    ui.layout();
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = nullptr;
  qv::ui::Control* game = nullptr;
  SayPanel* panel = nullptr;
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(SayTest, TheGridOpensClosesAndSays) {
  std::vector<int> said;
  panel->said.connect(*panel, [&](int i) { said.push_back(i); });
  EXPECT_FALSE(panel->is_open());
  press("SayToggle");
  EXPECT_TRUE(panel->is_open());
  press("SayToggle");
  EXPECT_FALSE(panel->is_open());
  press("SayToggle");
  press("Say3");
  EXPECT_FALSE(panel->is_open());
  EXPECT_EQ(said, std::vector<int>{3});
  // Three toggle presses and one phrase press make the 4 taps.
  EXPECT_EQ(std::count(sfx->events().begin(), sfx->events().end(), "tap"), 4) << "every button taps";
  // The grid is closed again here, and the hidden buttons are still found by name. Each name's
  // number must match the phrase at that index, since the index is what said carries.
  for (int i = 0; i < 8; ++i) {
    auto* b = dynamic_cast<qv::ui::Button*>(panel->find_child("Say" + std::to_string(i)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), SayPanel::PHRASES[static_cast<std::size_t>(i)]);
  }
}

TEST_F(SayTest, TouchesOutsideTheButtonsReachTheGame) {
  Count under(game->resized);  // any signal will do; what counts is who took the touch
  qv::InputEvent e;
  e.type = qv::InputEvent::Type::Touch;
  e.pressed = true;
  e.x = 300;
  e.y = 300;
  // Two buttons of 170, the gap of 8 and the edge of 14 take 362 from the right, so even an open
  // grid would start near x = 918, well clear of 300.
  ui.handle_input(e);
  EXPECT_EQ(ui.pointer_holder(0), game) << "the panel let it through";
}

TEST_F(SayTest, PhraseIndexesOutsideTheListHaveNoText) {
  // The low 32 bits of 1LL << 40 are zero, so a lookup that narrowed the index before checking it
  // would return phrase 0.
  const struct {
    long long index;
    bool known;
  } cases[] = {{0, true}, {7, true}, {8, false}, {-1, false}, {1LL << 40, false}};
  for (const auto& c : cases)
    EXPECT_EQ(SayPanel::phrase(c.index).has_value(), c.known) << c.index;
  EXPECT_EQ(*SayPanel::phrase(5), "חכו לי!");
}

TEST_F(SayTest, ANewBubbleReplacesTheOldAndEachFadesAway) {
  auto* actor = add(std::make_unique<qv::scene3d::Node3D>("Actor"));
  EXPECT_EQ(SayBubble::show_on(nullptr, "שלום!"), nullptr);
  SayBubble* first = SayBubble::show_on(actor, "שלום!", 2.2f);
  ASSERT_NE(first, nullptr);
  // The condition never holds, so this simply runs the tree for 1 s. The first bubble is then
  // still within its 2.8 s when the second is shown, which makes this a replacement and not a
  // fresh start.
  tree.run_until([] { return false; }, 1.0);
  SayBubble* second = SayBubble::show_on(actor, "יופי!", 2.2f);
  // One frame passes before the count, so a removal that waits for the end of a frame is accepted
  // too.
  tree.step(1.0 / 60);
  int bubbles = 0;
  for (const auto& child : actor->children())
    bubbles += dynamic_cast<SayBubble*>(child.get()) != nullptr;
  EXPECT_EQ(bubbles, 1);
  EXPECT_EQ(actor->find_child("SayBubble"), second);
  EXPECT_EQ(second->text(), "יופי!");
  EXPECT_FLOAT_EQ(second->position().y, 2.2f);
  actor->set_position({3, 0, 1});
  EXPECT_FLOAT_EQ(second->global_position().x, 3) << "it moves with the character";
  // With the single step above, the second bubble is now about 2.52 s old: part faded but still
  // there. The 0.4 s that follow bring it to about 2.92 s, past its end at 2.8 s.
  tree.run_until([] { return false; }, 2.5);
  EXPECT_GT(second->opacity(), 0);
  EXPECT_LT(second->opacity(), 1);
  tree.run_until([] { return false; }, 0.4);
  EXPECT_EQ(actor->find_child("SayBubble"), nullptr) << "gone 2.8 s after it was shown";
}

// Renders the stage to a target of its own, paints that as the background, draws the UI over it
// and reads the result back, both to save the picture and to look for the bubble's ink.
TEST_F(SayTest, PictureOfThePanelAndABubble) {
  // A little 3D stage behind the UI: a character with a bubble, seen by a camera.
  auto* world = add(std::make_unique<qv::scene3d::Node3D>("World"));
  auto* actor = world->add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Actor"));
  actor->set_mesh(*qv::render::Mesh::create(qv::render::capsule_mesh({.radius = 0.35f, .height = 1.6f})));
  auto skin = std::make_shared<qv::render::StandardMaterial>();
  skin->set_albedo(qv::render::Color::from_hex("7fd6c2"));
  actor->set_material(skin);
  actor->set_position({0, 0.8f, 0});
  auto* camera = world->add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  camera->set_position({0, 1.8f, 5});
  ASSERT_TRUE(camera->look_at({0, 1.4f, 0}).has_value());
  // The height is relative to the actor, whose origin is at 0.8, so the bubble hangs at 2.2 in the
  // world, the point projected below.
  SayBubble::show_on(actor, "הידד!", 1.4f);
  auto* layer = add(
      std::make_unique<SayBubbleLayer>(qv::Weak<qv::Node>(world), qv::Weak<qv::scene3d::Camera3D>(camera)));
  layer->set_theme(Ui::theme());
  // The bubble layer was added after the panel; this puts the panel behind it in the child order
  // no longer, but last again.
  tree.root()->move_child(panel, -1);
  press("SayToggle");
  ui.layout();

  auto view = qv::scene3d::Viewport3D::create({1280, 720});
  ASSERT_TRUE(view.has_value());
  (*view)->set_camera(camera);
  ASSERT_TRUE((*view)->render(*world).has_value());
  _oc.bind({1280, 720}, qv::render::colors::BLACK);
  auto& canvas = _oc.canvas();
  canvas.begin(qv::render::CanvasView::whole({1280, 720}));
  canvas.draw_render_target((*view)->target(), {0, 0, 1280, 720});
  canvas.end();
  ui.draw(canvas);
  auto image = _oc.target().read_pixels();
  ASSERT_TRUE(image.has_value());
  ASSERT_TRUE(write_png(*image, testing_canvas::output_path("party-say.png")).has_value());
  // The bubble's ink stands above the character's head, centred on it.
  const auto head = camera->project({0, 0.8f + 1.4f, 0}, {1280, 720});
  // The projection used the image's own 1280 by 720, so head is already in image pixels.
  ASSERT_TRUE(head.has_value());
  int ink = 0;
  for (int y = static_cast<int>(head->y) - 60; y < static_cast<int>(head->y); ++y) {
    for (int x = static_cast<int>(head->x) - 60; x < static_cast<int>(head->x) + 60; ++x) {
      const uint8_t* p = image->row(y) + 4 * x;
      // Four bytes a pixel; 5a2d6e is 90, 45, 110, and the bounds leave about 20 either way for
      // smoothed edges.
      ink += p[0] > 70 && p[0] < 110 && p[2] > 90 && p[2] < 130 && p[1] < 70;  // 5a2d6e
    }
  }
  EXPECT_GT(ink, 50);
}

}  // namespace
}  // namespace qavrin
