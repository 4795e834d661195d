/*
 * Drives a real Hud on a 1280 x 720 test screen and checks what a player or the game would notice:
 * texts, visibility, positions and emitted signals. Time moves only when a test steps the tree, so
 * timers, queued removals and the per-frame placing happen at known points.
 */
#include "games/lava/hud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/test_screen.h"
#include "shell/word_rule.h"

namespace qavrin::lava {
namespace {

class HudTest : public ScreenTest {
 public:
  // The order matters. The Hud's constructor places the strip before it has joined the screen, so
  // the first layout gives the root its size, the step runs process() to place the strip by that
  // size, and the second layout settles the result.
  void SetUp() override {
    ui.set_design_size({1280, 720});
    hud = add(std::make_unique<Hud>());
    ui.layout();
    tree.step(1.0 / 60);
    ui.layout();
  }
  // Rounding in the 0.1 sums can add a step, so the tests keep well clear of the exact NOTICE_S
  // moment.
  void wait(double seconds) {
    for (double s = 0; s < seconds; s += 0.1)
      tree.step(0.1);
  }
  Hud* hud = nullptr;
};

TEST_F(HudTest, ANoticeClearsOnlyWhatItShowed) {
  hud->notice("שלום");
  EXPECT_TRUE(hud->message()->is_visible());
  EXPECT_EQ(hud->message()->text(), "שלום");
  wait(Hud::NOTICE_S + 0.2);
  EXPECT_FALSE(hud->message()->is_visible());

  // The countdown takes the line before the notice's time is up: the notice must not wipe it.
  hud->notice("החיבור נותק");
  wait(2);
  hud->say("3");
  // Five seconds have now passed since the notice, so its timer has fired and found a newer
  // message.
  wait(3);
  EXPECT_TRUE(hud->message()->is_visible());
  EXPECT_EQ(hud->message()->text(), "3");

  // A second notice restarts the time: the first one's clearing passes it by.
  hud->notice("א");
  wait(3);
  hud->notice("ב");
  // The first notice is 5 s old here and the second only 2 s. The wait after it brings the second
  // to 4.5 s, past its own limit.
  wait(2);
  EXPECT_EQ(hud->message()->text(), "ב");
  wait(2.5);
  EXPECT_FALSE(hud->message()->is_visible());
}

TEST_F(HudTest, OnlyAWebUrlMakesTheUpdateButtonAndIsHandedOn) {
  struct Case {
    std::string url;
    bool web;
  };
  const Case cases[] = {
      {"https://example.org/app.apk", true},
      {"http://127.0.0.1:8503/api/app/x", true},
      {"HTTPS://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"intent://x#Intent;end", false},
      {"https://", false},
      {"https:///path", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Hud::is_web_url(c.url), c.web);
  }

  std::vector<std::string> opened;
  hud->update_pressed.connect(*hud, [&](const std::string& url) { opened.push_back(url); });
  hud->notice("יש גרסה", "file:///etc/passwd");
  EXPECT_FALSE(hud->update_button()->is_visible()) << "not a web address: a plain notice";
  EXPECT_EQ(hud->message()->text(), "יש גרסה");
  hud->notice("יש גרסה חדשה", "https://example.org/q.apk");
  ASSERT_TRUE(hud->update_button()->is_visible());
  EXPECT_EQ(hud->update_button()->text(), "יש גרסה חדשה, להורדה");
  // Emitting pressed directly runs the HUD's own handler, including its second URL check, without
  // depending on where the button lies.
  hud->update_button()->pressed.emit();
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/q.apk"});
}

TEST_F(HudTest, TheDotsRowRebuildsOnlyForAChangedList) {
  EXPECT_FALSE(hud->others()->is_visible());
  hud->set_others({{"bot1", false}, {"bot2", true}});
  EXPECT_EQ(hud->dots_builds(), 1);
  EXPECT_EQ(hud->others()->child_count(), 2);
  EXPECT_TRUE(hud->others()->is_visible());
  hud->set_others({{"bot1", false}, {"bot2", true}});
  EXPECT_EQ(hud->dots_builds(), 1);
  // Only one done flag differs, which is enough to change the ring colour and so to need a
  // rebuild.
  hud->set_others({{"bot1", true}, {"bot2", true}});
  EXPECT_EQ(hud->dots_builds(), 2);
  // Lets the queued removals happen, so the child count further down sees no leftover dots.
  tree.step(1.0 / 60);
  hud->set_others({});
  tree.step(1.0 / 60);
  EXPECT_FALSE(hud->others()->is_visible());
  EXPECT_EQ(hud->others()->child_count(), 0);
}

TEST_F(HudTest, TheStripKeepsItsNamesAndTheMuteCircleReactsOnThePress) {
  EXPECT_EQ(hud->find_child("MuteBtn", qv::Recursive::Yes), hud->mute_button());
  EXPECT_EQ(hud->find_child("Others", qv::Recursive::Yes), hud->others());
  EXPECT_EQ(hud->find_child("ViewBtn", qv::Recursive::Yes), hud->view_button());
  EXPECT_TRUE(WordRule::is_titled(*hud->mute_button()));
  EXPECT_TRUE(WordRule::unworded(*hud).empty());
  // Right edge 12 + 56 + 10 px in from the screen's right edge, 8 px down.
  const auto r = hud->mute_button()->global_rect();
  EXPECT_FLOAT_EQ(r.x + r.width, 1280 - 78);
  EXPECT_FLOAT_EQ(r.y, 8);

  int mutes = 0;
  hud->mute_pressed.connect(*hud, [&] { mutes++; });
  // Goes in by screen position rather than by emitting the signal, so it also covers the circle's
  // place and its reaction to input.
  touch(r.center(), true);
  EXPECT_EQ(mutes, 1) << "on the press, before any release";
  touch(r.center(), false);
  EXPECT_EQ(mutes, 1);

  EXPECT_FALSE(hud->view_button()->is_visible());
  hud->set_controls(true);
  EXPECT_TRUE(hud->view_button()->is_visible());
  EXPECT_TRUE(hud->pad()->controls_on());
  hud->set_controls(false);
  EXPECT_FALSE(hud->view_button()->is_visible());
  EXPECT_EQ(hud->stick(), glm::vec2(0, 0));
}

}  // namespace
}  // namespace qavrin::lava
