// Captions drawn offscreen in both orientations, the caption box and the correction dialog (PNGs named
// captions-*.png in the build folder), for a developer account signed in on the real server: where the box
// sits, how long it stays, what takes touches, the close mark, and the switch in "captions.cfg".
#include "shell/captions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/io/files.h"
#include "engine/ui/canvas_layer.h"
#include "server/fixtures.h"
#include "shell/test_screens.h"

namespace qavrin {
namespace {

using testing_screens::BOTH;
using testing_screens::Orientation;
namespace fixtures = server::fixtures;

class CaptionsScreen : public testing_screens::ScreensTest {
 protected:
  void SetUp() override {
    start_server();
    add_session();
  }
  // The website-code account has the developer flag.
  void sign_in_developer() {
    const qv::Json result = await(session->redeem_code(std::string(fixtures::WEBSITE_CODE_AS_TYPED)));
    ASSERT_EQ(result.value("kind", ""), "ok") << result.dump();
    ASSERT_TRUE(session->gombi());
  }
  Captions* open() {
    if (layer) tree.root()->remove_child(layer).reset();
    layer = add(std::make_unique<qv::ui::CanvasLayer>(95, "CaptionsLayer"));
    auto made = std::make_unique<Captions>();
    made->set_services({.session = session, .net = net});
    captions = add(std::move(made), layer);
    frames();
    return captions;
  }

  qv::ui::CanvasLayer* layer = nullptr;
  Captions* captions = nullptr;
};

TEST_F(CaptionsScreen, TheBoxAndTheDialogInBothOrientations) {
  sign_in_developer();
  // Something under the captions, to see that the box lets it be seen and touched.
  auto* under = add(std::make_unique<qv::ui::Control>("Under"));
  under->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  for (Orientation o : BOTH) {
    SCOPED_TRACE(testing_screens::word(o));
    orient(o);
    open();
    expect_words(*captions);
    captions->show_text("יאללה, מתחילים! מי שנוגע ברצפה נפסל, אז קופצים מאבן לאבן עד הדגל", "school", 1800);
    frames();
    ASSERT_TRUE(captions->box()->is_visible());
    const qv::render::Rect box = captions->box()->global_rect();
    const float inset =
        o == Orientation::Portrait ? Captions::PORTRAIT_INSET_PX : Captions::LANDSCAPE_INSET_PX;
    EXPECT_FLOAT_EQ(box.x, inset);
    EXPECT_FLOAT_EQ(box.width, ui.visible_size().x - 2 * inset);
    EXPECT_FLOAT_EQ(box.y, Captions::TOP_PX);
    EXPECT_LT(box.bottom(), ui.visible_size().y / 3) << "the top part of the screen";
    EXPECT_EQ(captions->label()->text().find("האפליקציה"), std::string::npos) << "never the place";

    // Only the two buttons take touches; the rest of the box is the screen beneath.
    auto* fix = at<qv::ui::Button>(*captions, "CaptionBox/Row/CaptionFix");
    auto* close = at<qv::ui::Button>(*captions, "CaptionBox/Row/CaptionClose");
    EXPECT_EQ(ui.control_at(fix->global_rect().center()), fix);
    EXPECT_EQ(ui.control_at(close->global_rect().center()), close);
    EXPECT_EQ(ui.control_at(captions->label()->global_rect().center()), under);
    EXPECT_EQ(ui.control_at({box.x + 2, box.y + 2}), under);
    shoot(std::string("captions-box-") + testing_screens::word(o) + ".png");

    ASSERT_TRUE(press(fix));
    frames();
    ASSERT_NE(captions->dialog(), nullptr);
    EXPECT_EQ(at<qv::ui::TextEdit>(*captions->dialog(), "Column/FixEdit")->text(), captions->last_text());
    EXPECT_EQ(at<qv::ui::Label>(*captions->dialog(), "Column/Place")->text(), "האפליקציה");
    qv::ui::Control* hit = ui.control_at({10, ui.visible_size().y - 10});
    EXPECT_EQ(hit, captions->dialog()->find_child("Dim"))
        << "the dialog takes every touch: " << (hit ? hit->path() : "none");
    expect_words(*captions);
    shoot(std::string("captions-dialog-") + testing_screens::word(o) + ".png");

    // The caption's time runs out while the dialog is open: the box stays until the reader is done.
    tree.step(4.0);
    EXPECT_TRUE(captions->box()->is_visible());
    ASSERT_TRUE(press(*captions->dialog(), "Column/Buttons/Cancel"));
    frames();
    EXPECT_EQ(captions->dialog(), nullptr);
    ASSERT_TRUE(press(close));
    EXPECT_FALSE(captions->box()->is_visible()) << "the close mark hides it at once";
    EXPECT_EQ(captions->hide_left_s(), 0);
  }
}

TEST_F(CaptionsScreen, TheCloseMarkIsACrossWhenTheFontsLackIt) {
  sign_in_developer();
  open();
  auto* close = at<qv::ui::Button>(*captions, "CaptionBox/Row/CaptionClose");
  EXPECT_TRUE(WordRule::is_titled(*close));
  // The app's fonts (Hebrew and Latin) carry no U+2716; the button then draws the cross itself.
  ASSERT_TRUE(captions->close_is_drawn());
  EXPECT_TRUE(close->text().empty()) << "no empty box of a missing glyph";
  EXPECT_TRUE(static_cast<bool>(close->on_draw));
}

TEST_F(CaptionsScreen, HowLongACaptionStays) {
  sign_in_developer();
  open();
  struct Case {
    int ms;
    double shown_s;
  };
  for (const Case c : {Case{1800, 3.3}, Case{30'000, 20.0}, Case{0, 3.0}}) {
    captions->show_text("שלום", "school", c.ms);
    EXPECT_DOUBLE_EQ(captions->hide_left_s(), c.shown_s) << c.ms;
    tree.step(c.shown_s - 0.05);
    EXPECT_TRUE(captions->box()->is_visible()) << c.ms;
    tree.step(0.1);
    EXPECT_FALSE(captions->box()->is_visible()) << c.ms;
  }
}

TEST_F(CaptionsScreen, OnlyForTheDeveloperFlagAndTheSwitch) {
  open();
  captions->show_text("שלום", "school", 1000);
  EXPECT_FALSE(captions->box()->is_visible()) << "signed out: no developer flag";
  EXPECT_FALSE(await(captions->post_fix("שלום", "שלום!", "")));
  EXPECT_TRUE(stats()["textfix"].empty());

  sign_in_developer();
  EXPECT_TRUE(captions->enabled()) << "on without a captions file";
  captions->show_text("", "school", 1000);
  EXPECT_FALSE(captions->box()->is_visible()) << "an empty text";
  captions->show_text("שלום", "school", 1000);
  EXPECT_TRUE(captions->box()->is_visible());

  captions->set_enabled(false);
  EXPECT_FALSE(captions->box()->is_visible());
  EXPECT_FALSE(captions->allowed());
  // A restart reads the switch back from the file.
  open();
  EXPECT_FALSE(captions->enabled());
  captions->show_text("שלום", "school", 1000);
  EXPECT_FALSE(captions->box()->is_visible());
}

TEST_F(CaptionsScreen, ABrokenCaptionsFileReadsAsOnAndIsKeptAside) {
  const auto path = qv::io::user_path(Captions::FILE_NAME);
  const std::string broken = "[c]\non=tru\n";
  ASSERT_TRUE(qv::io::write_file_atomic(path, broken));
  open();
  EXPECT_TRUE(captions->enabled());
  captions->set_enabled(false);
  EXPECT_EQ(qv::io::read_file(qv::io::user_path("captions.cfg.bad")).value_or(""), broken);
  open();
  EXPECT_FALSE(captions->enabled());
}

}  // namespace
}  // namespace qavrin
