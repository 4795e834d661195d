// The avatar editor on its own: each tab in both orientations with the studio's doll in the preview
// (avatar_<orientation>.png, the three tabs side by side; avatar_failed.png when no doll loads), its controls
// pressed by node name, the automatic save and what happens to a save the hub link refuses, and the preview's
// builds and turning.
#include "shell/avatar/avatar_screen.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/ui/button.h"
#include "engine/ui/scroll_container.h"
#include "kit/palette.h"
#include "shell/avatar/preview.h"
#include "shell/avatar/test_avatar.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

using qv::Json;
using testing_avatar::RecordingHub;
using testing_screens::Orientation;

// The pages and hubs a test adds belong to the tree, so the pointers here only borrow them. `page`
// is the page opened last, and `live` is read at the moment open() runs: a test that wants another
// asset client assigns `live` before it opens the page.
class AvatarScreenTest : public testing_screens::ScreensTest {
 protected:
  // Services go in before the page joins the tree, because the page is set up on joining. Without
  // a hub the weak reference is empty and changes can only stay pending. The frames afterwards let
  // setup and layout run before a test looks at the page.
  AvatarScreen* open(Hub* hub = nullptr) {
    auto made = std::make_unique<AvatarScreen>();
    made->set_services({.hub = qv::Weak<Hub>(hub), .live = qv::Weak<Live>(live)});
    page = add(std::move(made));
    frames();
    return page;
  }
  RecordingHub* add_hub() { return add(std::make_unique<RecordingHub>()); }
  // Null when the name is not found or is no Control. The tests use that null to prove that a
  // panel did not paint a control.
  qv::ui::Control* part(std::string_view name) const {
    return dynamic_cast<qv::ui::Control*>(page->find_child(name));
  }
  // Presses a control the way a finger could, by its node name. A failed ASSERT leaves only this
  // helper, so the calling test runs on after it.
  void press_named(std::string_view name) {
    qv::ui::Control* control = part(name);
    ASSERT_NE(control, nullptr) << name;
    ui.layout();
    // Scrolled into view first, as a child's finger would.
    auto* panel = dynamic_cast<qv::ui::ScrollContainer*>(page->find_child("Panel"));
    // The tab row and the close button lie outside the scrolling panel and need no scrolling.
    if (panel && panel->is_ancestor_of(control)) {
      // The distance is measured at the current scroll, so it is added to it. At scroll 100, a
      // control 300 below the panel's top asks for scroll 390, which leaves it 10 below the edge.
      const float below = control->global_rect().y - panel->global_rect().y;
      panel->set_scroll(panel->scroll() + below - 10);
      frames();
    }
    // The hit test must find this very control at its centre. Without it a button hidden under
    // another one could still pass as pressed.
    ASSERT_EQ(ui.control_at(control->global_rect().center()), control) << name << " is covered";
    ASSERT_TRUE(press(control)) << name;
    frames();
  }
  // The hub's avatar messages, in the order they left.
  static std::vector<Json> avatar_sent(const RecordingHub& hub) {
    std::vector<Json> out;
    // Other message kinds are left out, so the tests can count saves exactly.
    for (const Json& m : hub.sent) {
      const std::string t = m.value("t", "");
      if (t == "look" || t == "ofs") out.push_back(m);
    }
    return out;
  }
  void advance(double seconds) {
    // Counts in steps of 1/60 s. Adding 0.5 rounds to the nearest frame, so 0.3 s gives 18 frames
    // even if the product falls just short of 18.
    const int n = static_cast<int>(seconds * 60 + 0.5);
    frames(n);
  }

  // Runs after the base class is constructed, which is what makes `tree` usable here.
  Live* live = testing_avatar::add_studio_live(*tree.root());
  AvatarScreen* page = nullptr;
};

TEST_F(AvatarScreenTest, EveryTabInBothOrientationsShowsTheDollBesideItsControls) {
  for (Orientation o : testing_screens::BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    open();
    // Fatal on purpose: the pixel checks below mean nothing without a doll, and the reason for the
    // failed build is printed.
    ASSERT_NE(page->preview()->doll(), nullptr) << page->preview()->failed_reason();
    EXPECT_EQ(page->is_stacked(), o == Orientation::Portrait);
    std::vector<qv::render::Image> shots;
    for (const char* tab : {"hair", "skin", "clothes"}) {
      // set_tab only stores the name; the panel changes with the _paint that follows.
      page->set_tab(tab);
      page->_paint();
      frames();
      expect_words(*page);
      expect_laid_out(*page, tab, {"Panel"});
      ASSERT_NE(page->find_child(std::string("Tab_") + tab), nullptr);
      ASSERT_TRUE(page->preview()->view()->render_world().has_value());
      // The doll stands in the middle of the picture, and the page shows through around it.
      auto picture = page->preview()->view()->picture()->read_pixels();
      ASSERT_TRUE(picture.has_value());
      const int w = picture->width, h = picture->height;
      // Four bytes to a pixel with alpha last, so 4 * x + 3 is the alpha of column x. The centre
      // must be nearly opaque, while pixel (2, 2), near the corner, must be fully clear.
      EXPECT_GT(picture->row(h / 2)[4 * (w / 2) + 3], 200) << "no doll at the centre";
      EXPECT_EQ(picture->row(2)[4 * 2 + 3], 0) << "the background is not transparent";
      shots.push_back(capture());
    }
    testing_screens::write_sheet(shots, std::string("avatar_") + testing_screens::word(o) + ".png", 3);
    // The old page has to be gone before the next orientation opens its own. `page` dangles from
    // these frames until open() assigns it again.
    page->queue_free();
    frames();
  }
}

TEST_F(AvatarScreenTest, ControlsPressedByNameChangeTheModelAndTheTabsKeepTheOpenLayer) {
  orient(Orientation::Portrait);
  open();
  EXPECT_EQ(part("HairC_0") != nullptr, true) << "bob shows the hair colours";
  // The order matters, since a press can only find what the one before it painted: the skin
  // swatches exist after Tab_skin, and the layer buttons after Tab_clothes.
  for (const char* name : {"Hair_longwavy", "HairC_5", "Tab_skin", "Skin_6", "Tab_clothes", "Layer_shoes"})
    press_named(name);
  EXPECT_NE(part("Visible"), nullptr);
  // Acts on the open layer, which the last press of the loop made "shoes".
  press_named("Item_none");
  const AvatarModel& m = page->model();
  EXPECT_EQ(m.hs(), "longwavy");
  EXPECT_EQ(m.hair_c(), 5);
  EXPECT_EQ(m.skin(), 6);
  EXPECT_EQ(m.worn_on("shoes"), "");
  EXPECT_EQ(part("Visible"), nullptr) << "a layer that wears nothing has no shown switch";
  EXPECT_EQ(part("Col_0"), nullptr) << "nor colours";

  // Leaving the clothes tab and coming back rebuilds the panel, so the open layer has to be
  // remembered by the page and not by the buttons.
  press_named("Tab_hair");
  press_named("Tab_clothes");
  EXPECT_EQ(page->open_layer(), "shoes");
  press_named("Layer_top");
  press_named("Col_3");
  EXPECT_EQ(m.color_of("tee"), AvatarModel::PALETTE[3]);
  // A change made straight on the model bypasses the page, so nothing repaints until _paint is
  // called by hand. The colour is one the palette does not hold.
  ASSERT_TRUE(page->model().set_color("tee", 0x123456));
  page->_paint();
  frames();
  for (std::size_t i = 0; i < AvatarModel::PALETTE.size(); ++i) {
    auto* swatch = dynamic_cast<qv::ui::Button*>(part("Col_" + std::to_string(i)));
    ASSERT_NE(swatch, nullptr);
    EXPECT_NE(swatch->style(qv::ui::ButtonState::Normal).border_color, palette::TITLE_GOLD)
        << "an off-palette colour selects no swatch";
  }
  // The switch hides the layer without taking the garment off, so the button is still there
  // afterwards, with its other word.
  press_named("Visible");
  EXPECT_FALSE(m.is_visible("top"));
  EXPECT_EQ(dynamic_cast<qv::ui::Button*>(part("Visible"))->text(), "מוסתר");

  press_named("Tab_hair");
  press_named("Hair_none");
  EXPECT_EQ(m.hs(), "");
  EXPECT_EQ(part("HairC_0"), nullptr) << "no hair, no hair colours";
}

TEST_F(AvatarScreenTest, ChangesAreSavedOnce1_2SecondsAfterTheLastAndTheHubsAnswerRaisesTheRevision) {
  RecordingHub* hub = add_hub();
  // The record must be in place before the page opens, because the model is loaded from it. Its
  // outfit revision, 4, is what the model reports below.
  hub->give_me({{"id", "k1"},
                {"hs", "bob"},
                {"prof", {{"human", {{"hs", "bob"}}}}},
                {"of", {{"rev", 4}, {"o", {{"v", 1}}}}}});
  open(hub);
  EXPECT_EQ(page->model().rev(), 4);
  press_named("Hair_ponytail");
  advance(1.0);
  // This second change comes about 1.0 s after the first and restarts the 1.2 s countdown. Had it
  // not, the save would have left 0.2 s later, inside the next advance, and the emptiness check
  // would fail.
  press_named("HairC_7");
  advance(1.0);
  EXPECT_TRUE(avatar_sent(*hub).empty()) << "1.0 s after the last change nothing left yet";
  // Brings the time since the last change to about 1.3 s, just past the countdown.
  advance(0.3);
  const std::vector<Json> sent = avatar_sent(*hub);
  ASSERT_EQ(sent.size(), 2u);
  // One save carries both changes as two messages: the style goes alone as a "look", the colour
  // inside the "human" part of the next one.
  EXPECT_EQ(sent[0], Json({{"t", "look"}, {"hs", "ponytail"}}));
  EXPECT_EQ(sent[1]["human"]["hairC"], 7);
  EXPECT_EQ(page->note(), AvatarScreen::SAVED);
  // Longer than a whole countdown, so one that started again by itself would show up as a third
  // message.
  advance(2.0);
  EXPECT_EQ(avatar_sent(*hub).size(), 2u) << "saved once";

  press_named("Tab_skin");
  press_named("Skin_3");
  EXPECT_EQ(page->note(), "") << "a change empties the note";
  page->_flush();
  ASSERT_EQ(avatar_sent(*hub).back()["t"], "ofs");
  // The outfit names the revision it was built on, which is still 4 because the hub has not
  // answered yet.
  EXPECT_EQ(avatar_sent(*hub).back()["base"], 4);
  hub->handle_frame(Json({{"t", "ofs"}, {"rev", 5}, {"o", {{"v", 1}}}}).dump());
  EXPECT_EQ(page->model().rev(), 5);
}

TEST_F(AvatarScreenTest, ASaveTheLinkRefusesStaysPendingUntilTheNextChangeTheRejoinOrTheClose) {
  RecordingHub* hub = add_hub();
  hub->give_me({{"id", "k1"},
                {"hs", "bob"},
                {"prof", {{"human", {{"hs", "bob"}}}}},
                {"of", {{"rev", 1}, {"o", {{"v", 1}}}}}});
  open(hub);
  struct Step {
    const char* name;
    std::function<void()> then;  // what sends the refused change
  };
  // Each step gives the refused change another chance to leave. The close stands last because it
  // ends the page's work.
  const Step steps[] = {
      {"the next change",
       [&] {
         // Puts the gloves on or takes them off, whichever is a real change, so the setter accepts
         // it in either state.
         ASSERT_TRUE(page->model().wear("gloves", page->model().worn_on("gloves").empty() ? "gloves" : ""));
         page->_flush();
       }},
      {"the re-join",
       [&] {
         // The record that comes with the re-join has no skin in its outfit. The pending skin must
         // survive that and still be sent.
         hub->rejoin({{"id", "k1"}, {"of", {{"rev", 1}, {"o", {{"v", 1}}}}}});
       }},
      {"the close", [&] { page->_close(); }},
  };
  // Moves on by one in each step (4, 5, 6), so set_skin always gets a new value and accepts it.
  // After the increment the value in use is skin - 1.
  int skin = 4;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    hub->sent.clear();
    // Only the link refuses here. The model accepts the change, and it must stay pending there
    // without the note claiming it was saved.
    hub->accepting = false;
    ASSERT_TRUE(page->model().set_skin(skin++));
    page->_flush();
    EXPECT_TRUE(avatar_sent(*hub).empty());
    EXPECT_TRUE(page->model().has_pending());
    EXPECT_NE(page->note(), AvatarScreen::SAVED);
    hub->accepting = true;
    step.then();
    const std::vector<Json> sent = avatar_sent(*hub);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()["t"], "ofs");
    EXPECT_EQ(sent.back()["o"]["skin"], skin - 1);
    EXPECT_FALSE(page->model().has_pending());
  }
}

TEST_F(AvatarScreenTest, AnOutfitSentButNeverAnsweredGoesAgainAfterTheRejoin) {
  RecordingHub* hub = add_hub();
  hub->give_me({{"id", "k1"}, {"of", {{"rev", 1}, {"o", {{"v", 1}}}}}});
  open(hub);
  ASSERT_TRUE(page->model().wear("swim", "hero"));
  page->_flush();
  ASSERT_EQ(avatar_sent(*hub).size(), 1u);
  // The link dropped before the answer came: the new link is given the outfit again.
  hub->rejoin({{"id", "k1"}, {"of", {{"rev", 1}, {"o", {{"v", 1}}}}}});
  ASSERT_EQ(avatar_sent(*hub).size(), 2u);
  EXPECT_EQ(avatar_sent(*hub)[1]["o"]["wd"]["worn"]["swim"], "hero");
  // The answer ends the wait, so the re-join on the next line has nothing to repeat and the count
  // stays at 2.
  hub->handle_frame(Json({{"t", "ofs"}, {"rev", 2}, {"o", {{"v", 1}}}}).dump());
  hub->rejoin({{"id", "k1"}, {"of", {{"rev", 2}, {"o", {{"v", 1}}}}}});
  EXPECT_EQ(avatar_sent(*hub).size(), 2u) << "an answered outfit is not sent again";

  // A guest's outfit is refused for good: it waits for no answer.
  ASSERT_TRUE(page->model().wear("swim", "trunks"));
  page->_flush();
  hub->handle_frame(R"({"t":"err","c":"need_pass"})");
  hub->rejoin({{"id", "k1"}, {"of", {{"rev", 2}, {"o", {{"v", 1}}}}}});
  // The third message is the flush of the trunks itself; the re-join after the refusal adds none.
  EXPECT_EQ(avatar_sent(*hub).size(), 3u);
}

TEST_F(AvatarScreenTest, ClosingSavesBeforeClosedAndWithoutAHubTheChangeStaysPending) {
  RecordingHub* hub = add_hub();
  open(hub);
  std::size_t sent_at_close = 0;
  // Counts inside the handler, at the moment `closed` is emitted. A count taken after the press
  // could not tell whether the save came before the signal or after it.
  page->closed.connect(*page, [&] { sent_at_close = avatar_sent(*hub).size(); });
  press_named("Hair_shortclassic");
  press_named("Close");
  EXPECT_EQ(sent_at_close, 1u);
  frames();

  open();
  ASSERT_TRUE(page->model().set_skin(7));
  page->_close();
  EXPECT_TRUE(page->model().has_pending());
}

TEST_F(AvatarScreenTest, OnlyTheNewestOfTwoBuildsIsShownAndAnnounced) {
  open();
  Preview* preview = page->preview();
  std::vector<bool> results;
  preview->built.connect(*page, [&](bool ok) { results.push_back(ok); });
  // The first build waits on a Live that has to ask the network; the second one is served at once.
  Live* slow = add(std::make_unique<Live>());
  preview->set_live(slow);
  // This build took `slow` when it started, so giving the preview another Live afterwards affects
  // only the next build.
  preview->build_look(page->model().look());
  ASSERT_TRUE(preview->is_building());
  preview->set_live(live);
  Json second = page->model().look();
  second["hair"] = "ponytail";
  preview->build_look(second);
  qv::scene3d::Node3D* shown = preview->doll();
  ASSERT_TRUE(wait([&] { return slow->is_ready(); }, 15));
  // The second build may still be loading on a busy machine: only its end says which one won.
  ASSERT_TRUE(wait([&] { return !preview->is_building(); }, 15));
  frames(2);
  // Exactly one result: the overtaken build ends without emitting, neither true nor false.
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(preview->doll(), shown);
  EXPECT_FALSE(preview->is_building());
}

TEST_F(AvatarScreenTest, ABuildUnderWayWhenThePageClosesIsAbandoned) {
  Live* slow = add(std::make_unique<Live>());
  // Replaced before open(), so the page's very first build is the one left waiting.
  live = slow;
  open();
  Preview* preview = page->preview();
  ASSERT_TRUE(preview->is_building());
  EXPECT_TRUE(preview->message()->is_visible()) << "loading, and no doll yet";
  Count count(preview->built);
  page->_close();
  page->queue_free();
  frames();
  // Once `slow` is ready, a build that was still alive would go on and announce itself. Checking
  // earlier would prove nothing.
  ASSERT_TRUE(wait([&] { return slow->is_ready(); }, 15));
  frames(2);
  EXPECT_EQ(count.n, 0);
}

TEST_F(AvatarScreenTest, AFailedBuildSaysSoAndKeepsTheControls) {
  Live* empty = add(std::make_unique<Live>());
  // With an empty object injected the client has nothing to serve, so the build ends in failure
  // instead of waiting on the network.
  empty->inject(Json::object());
  live = empty;
  orient(Orientation::Portrait);
  open();
  shoot("avatar_failed.png");
  Preview* preview = page->preview();
  EXPECT_EQ(preview->doll(), nullptr);
  EXPECT_FALSE(preview->failed_reason().empty());
  EXPECT_TRUE(preview->message()->is_visible());
  EXPECT_EQ(preview->message()->text(), Preview::FAILED);
  press_named("Hair_bob");
  press_named("Hair_ponytail");
  EXPECT_EQ(page->model().hs(), "ponytail");
}

TEST_F(AvatarScreenTest, ADragTurnsTheDollWithinASaneSpeedAndLeftAloneItTurnsByItself) {
  orient(Orientation::Portrait);
  open();
  Preview* preview = page->preview();
  ASSERT_NE(preview->doll(), nullptr);
  const qv::render::Vec2 at = preview->global_rect().center();
  qv::InputEvent down;
  down.type = qv::InputEvent::Type::Touch;
  down.pressed = true;
  down.x = at.x, down.y = at.y;
  // The touch starts the idle time, which keeps the doll's own spin out of the drag measurements
  // below.
  ui.handle_input(down);
  struct Case {
    float dx_px;
    double frame_s;
    float turn;  // expected
  };
  const Case cases[] = {
      {10, 1.0 / 60, 10 * Preview::DRAG_RAD_PER_PX},
      {-25, 1.0 / 60, -25 * Preview::DRAG_RAD_PER_PX},
      {4000, 5.0, Preview::MAX_TURN_PER_FRAME},  // a stalled frame and a long swipe
      {-9000, 1.0 / 60, -Preview::MAX_TURN_PER_FRAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx_px);
    qv::InputEvent drag;
    drag.type = qv::InputEvent::Type::TouchDrag;
    drag.x = at.x, drag.y = at.y;
    drag.dx = c.dx_px;
    ui.handle_input(drag);
    const float before = preview->yaw();
    tree.step(c.frame_s);
    // The yaw wraps at half a turn, so the plain difference can be off by a full turn. Going from
    // 3.1 to -3.1 gives -6.2, which the remainder turns into the true step of about 0.08.
    EXPECT_NEAR(std::remainder(preview->yaw() - before, 2 * std::numbers::pi_v<float>), c.turn, 1e-4);
  }
  // The mouse turns it only while its left button is held.
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "released");
    qv::InputEvent button;
    button.type = qv::InputEvent::Type::MouseButton;
    button.button = 1;
    button.pressed = held;
    button.x = at.x, button.y = at.y;
    ui.handle_input(button);
    qv::InputEvent motion;
    motion.type = qv::InputEvent::Type::MouseMotion;
    motion.x = at.x + 20, motion.y = at.y;
    motion.dx = 20;
    ui.handle_input(motion);
    const float before = preview->yaw();
    tree.step(1.0 / 60);
    EXPECT_NEAR(preview->yaw() - before, held ? 20 * Preview::DRAG_RAD_PER_PX : 0.0f, 1e-4);
  }
  const glm::quat expected = glm::angleAxis(preview->yaw(), glm::vec3(0, 1, 0));
  // A quaternion and its negative are the same rotation, hence the absolute value; 1 means the two
  // agree.
  EXPECT_NEAR(std::abs(glm::dot(preview->doll()->rotation(), expected)), 1.0f, 1e-4)
      << "the doll follows the yaw";
  // Still for three seconds after a touch, then 0.5 rad/s; a long frame turns it no more than 0.1 s would.
  advance(2.9);
  float before = preview->yaw();
  tree.step(1.0 / 60);
  EXPECT_NEAR(preview->yaw(), before, 1e-6);
  advance(0.2);
  before = preview->yaw();
  tree.step(0.05);
  EXPECT_NEAR(preview->yaw() - before, 0.025f, 1e-4);
  before = preview->yaw();
  tree.step(30.0);
  EXPECT_NEAR(preview->yaw() - before, Preview::SPIN_RAD_PER_S * Preview::MAX_FRAME_S, 1e-4);
}

}  // namespace
}  // namespace qavrin
