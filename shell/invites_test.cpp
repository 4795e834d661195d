// The invitations overlay on a hub that is not connected, fed with the hub's messages by hand: which cards
// open, what they say, how long they live, and what an answer that cannot leave does.
#include "shell/invites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/label.h"
#include "kit/sfx.h"
#include "kit/test_screen.h"
#include "shell/hub.h"
#include "shell/social_words.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::Json;
using Kind = Invites::Kind;

// The hub here never connects, so every answer is one it cannot take, while messages handed to
// handle_frame still reach the overlay. Time moves only when a test steps the tree, which makes
// the lives exact. The tree owns the nodes; the pointers kept here only look at them.
class InvitesTest : public ScreenTest {
 protected:
  void SetUp() override {
    auto made = std::make_unique<Invites>();
    // Services and names are set before the overlay is added, because it reads the hub when it
    // joins the tree.
    made->set_services({.hub = hub});
    made->set_game_names(
        [](const std::string& id) { return id == "lava" ? std::string("הרצפה היא לבה") : id; });
    invites = add(std::move(made), add(std::make_unique<qv::ui::CanvasLayer>(100)));
    ui.layout();
  }

  void feed(const Json& msg) { hub->handle_frame(msg.dump()); }
  void run_s(double seconds, double dt_s = 0.25) {
    // Runs whole steps and rounds up: with steps of 0.25 s, 19.5 s is 78 steps and 0.6 s would run
    // 0.75 s. The small margin keeps a rounding error in the sum from adding one step too many.
    for (double t = 0; t < seconds - 1e-9; t += dt_s)
      tree.step(dt_s);
  }
  bool is_open(const std::string& tag) const { return invites->_cards().contains(tag); }
  // Null when no card is open under the tag.
  qv::ui::Control* card(const std::string& tag) const {
    auto it = invites->_cards().find(tag);
    return it == invites->_cards().end() ? nullptr : it->second.card.get();
  }
  // Counts from the start of the test, so later checks in a test expect the running total.
  long chimes() const { return std::count(sfx->events().begin(), sfx->events().end(), "chime"); }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  Hub* hub = tree.root()->add_child(std::make_unique<Hub>());
  Invites* invites = nullptr;
};

TEST(InviteLives, FollowTheAnswerTimeWithinOneToSixHundredSeconds) {
  const struct {
    Kind kind;
    // Null is a missing field. A value that is no number, such as the text "9000" or an array,
    // counts as missing too.
    Json ms;
    // Game cards: a large one gets no grace (30000 gives 30) and falls back to 20 s at zero or
    // below; a small one adds 3 s (10000 gives 13, missing gives 20 + 3) but gets 90 s at zero or
    // below. Group and clan cards add 2 s and are then clamped: 60000 gives 62, a missing group
    // time gives 602 and so 600, and -60000 gives -58 and so 1. Milliseconds lose their fraction
    // first: 30500.9 gives 30.5 + 2.
    double life_s;
  } cases[] = {
      {Kind::LargeGame, nullptr, 20}, {Kind::LargeGame, 30000, 30},     {Kind::LargeGame, 0, 20},
      {Kind::LargeGame, -4000, 20},   {Kind::LargeGame, 1e12, 600},     {Kind::LargeGame, 500, 1},
      {Kind::LargeGame, "9000", 20},  {Kind::SmallGame, nullptr, 23},   {Kind::SmallGame, 0, 90},
      {Kind::SmallGame, -1, 90},      {Kind::SmallGame, 10000, 13},     {Kind::SmallGame, 1e12, 600},
      {Kind::Group, nullptr, 600},    {Kind::Group, 900000, 600},       {Kind::Group, 60000, 62},
      {Kind::Group, -60000, 1},       {Kind::Clan, nullptr, 122},       {Kind::Clan, 30500.9, 32.5},
      {Kind::Clan, 1e9, 600},         {Kind::Clan, Json::array(), 122},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(Invites::life_s(c.kind, c.ms), c.life_s)
        << "kind " << static_cast<int>(c.kind) << ", ms " << c.ms.dump();
}

TEST_F(InvitesTest, EachKindOfCardShowsItsWordsAndGoesAtTheEndOfItsLife) {
  // The answer times are chosen for their edges: -5 falls back to 20 s on a large card, 0 to 90 s
  // on a small one, and the group's 15 minutes are cut to 600 s.
  feed({{"t", "gvi"}, {"s", "big"}, {"g", "lava"}, {"ms", -5}});
  feed({{"t", "gvi"}, {"s", "small"}, {"g", "nope"}, {"soft", 1}, {"ms", 0}});
  feed({{"t", "gii"}, {"code", "zzzzz"}, {"id", "gggg"}, {"k", 1}, {"ms", 15 * 60 * 1000}});
  feed({{"t", "cni"}, {"id", "llll"}});
  ASSERT_EQ(invites->open_count(), 4);
  EXPECT_EQ(chimes(), 4);
  EXPECT_EQ(invites->_cards().at("big").game, "lava");
  EXPECT_TRUE(invites->_cards().at("grp_zzzzzgggg").game.empty());

  const struct {
    const char* tag;
    const char* name;
    const char* title;
    const char* yes;
    const char* no;
    double life_s;
    float button_height;
  } cards[] = {
      {"small", "GameInvite", "חבר מזמין אותך למשחק", "Yes", "No", 90, 64},
      {"big", "GameInvite", "מזמינים אותך למשחק!", "Yes", "No", 20, 80},
      {"clan_llll", "ClanInvite", "מזמינים אותך לקלאן!", "ClanYes", "ClanNo", 122, 80},
      {"grp_zzzzzgggg", "GroupInvite", "מזמינים אותך לקבוצה!", "GroupYes", "GroupNo", 600, 80},
  };
  for (const auto& c : cards) {
    SCOPED_TRACE(c.tag);
    const qv::ui::Control* panel = card(c.tag);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->name(), c.name);
    EXPECT_EQ(panel->get_node_as<qv::ui::Label>("Column/Title")->text(), c.title);
    for (const char* name : {c.yes, c.no}) {
      const auto* button = panel->get_node_as<qv::ui::Button>(std::string("Column/Buttons/") + name);
      ASSERT_NE(button, nullptr) << name;
      EXPECT_FLOAT_EQ(button->minimum_size().y, c.button_height) << name;
      EXPECT_GE(button->minimum_size().x, 220) << name;
    }
    EXPECT_DOUBLE_EQ(invites->_cards().at(c.tag).life_s, c.life_s);
  }
  EXPECT_EQ(card("big")->get_node_as<qv::ui::Label>("Column/Game")->text(), "הרצפה היא לבה");
  EXPECT_EQ(card("small")->get_node_as<qv::ui::Label>("Column/Game")->text(), "nope") << "the id";
  EXPECT_NE(card("big")->get_node("Column/Bar"), nullptr);
  EXPECT_EQ(card("small")->get_node("Column/Bar"), nullptr) << "a small card has no bar";
  EXPECT_TRUE(WordRule::unworded(*invites).empty());

  // The lives in the order they end.
  double at = 0;
  // Each card is looked at half a second before and half a second after its end. For the first
  // that is 19.5 s and 20.5 s; the next then runs 90 - 0.5 - 20.5 = 69 s to stand at 89.5 s. The
  // list must stay sorted by life, or a run would come out negative and step nothing.
  for (const auto& c : {cards[1], cards[0], cards[2], cards[3]}) {
    SCOPED_TRACE(c.tag);
    run_s(c.life_s - 0.5 - at);
    EXPECT_TRUE(is_open(c.tag));
    run_s(1);
    EXPECT_FALSE(is_open(c.tag));
    at = c.life_s + 0.5;
  }
  EXPECT_EQ(invites->open_count(), 0);
  // Closed cards are freed at the end of a frame, so one more short step lets the last holder go.
  tree.step(1.0 / 60);
  EXPECT_EQ(invites->child_count(), 0) << "every card freed";
}

TEST_F(InvitesTest, TheBarOfALargeCardEmptiesOverItsClampedLife) {
  // Two large cards born at the same moment, one cut down to 600 s and one given the 20 s of a
  // card without a usable answer time.
  feed({{"t", "gvi"}, {"s", "huge"}, {"g", "lava"}, {"ms", 1e12}});
  feed({{"t", "gvi"}, {"s", "none"}, {"g", "lava"}, {"ms", -5}});
  auto* huge = card("huge")->get_node_as<InviteBar>("Column/Bar");
  auto* none = card("none")->get_node_as<InviteBar>("Column/Bar");
  ASSERT_TRUE(huge && none);
  EXPECT_FLOAT_EQ(huge->fraction(), 1);
  run_s(10);
  // Ten of 20 seconds are gone. This is the last use of `none`: its card ends during the next run
  // and the pointer dies with it.
  EXPECT_NEAR(none->fraction(), 0.5, 0.01) << "20 s for no answer time";
  EXPECT_NEAR(huge->fraction(), 1 - 10.0 / 600, 0.01);
  run_s(290);
  // 300 s of 600 have passed. A bar measured against the time that was sent would still look full.
  EXPECT_NEAR(huge->fraction(), 0.5, 0.01) << "600 s at most";
  // Brings the total to 600.5 s, just past the longest life.
  run_s(300.5);
  EXPECT_FALSE(is_open("huge"));
}

TEST_F(InvitesTest, ASecondInvitationForAnOpenCardShowsNothingNewAndPlaysNoChime) {
  const Json gvi = {{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}};
  feed(gvi);
  feed(gvi);
  feed({{"t", "gii"}, {"code", "abcde"}, {"id", "gggg"}, {"k", 0}});
  // The kind differs but the code and the inviter are the same, and only these two make the tag,
  // so it is still the same invitation.
  feed({{"t", "gii"}, {"code", "abcde"}, {"id", "gggg"}, {"k", 3}});
  EXPECT_EQ(invites->open_count(), 2);
  EXPECT_EQ(chimes(), 2);
  // No second holder was added and hidden either. This is counted before the withdrawals, whose
  // cards stay children until the frame ends.
  EXPECT_EQ(invites->child_count(), 2);

  feed({{"t", "gvx"}, {"s", "r1"}});
  feed({{"t", "gix"}, {"code", "abcde"}, {"id", "gggg"}});
  EXPECT_EQ(invites->open_count(), 0) << "withdrawn";
  feed(gvi);
  EXPECT_EQ(invites->open_count(), 1) << "a withdrawn card's tag is free again";
  // Two from before and one for the card that came again; the withdrawals themselves are silent.
  EXPECT_EQ(chimes(), 3);
}

TEST_F(InvitesTest, CardsAreListedOldestFirstWhateverTheirTags) {
  // Tags chosen so that their sorted order ("clan_" < "grp_" < "room") is none of the arrival orders.
  const Json game = {{"t", "gvi"}, {"s", "room9"}, {"g", "lava"}};
  const Json group = {{"t", "gii"}, {"code", "abcde"}, {"id", "gggg"}, {"k", 0}};
  const Json clan = {{"t", "cni"}, {"id", "llll"}};
  const Json game_gone = {{"t", "gvx"}, {"s", "room9"}};
  const Json group_gone = {{"t", "gix"}, {"code", "abcde"}, {"id", "gggg"}};
  const Json clan_gone = {{"t", "cnx"}, {"id", "llll"}};
  const std::string G = "room9", R = "grp_abcdegggg", C = "clan_llll";
  const struct {
    const char* what;
    std::vector<Json> arrive;
    // The tags in the order of arrival; `after` is the same list with its middle tag moved to the
    // end, so G, R, C becomes G, C, R.
    std::vector<std::string> order;
    Json withdraw;  // the middle card, which then comes again
    std::vector<std::string> after;
  } cases[] = {
      {"game, group, clan", {game, group, clan}, {G, R, C}, group_gone, {G, C, R}},
      {"clan, game, group", {clan, game, group}, {C, G, R}, game_gone, {C, R, G}},
      {"group, clan, game", {group, clan, game}, {R, C, G}, clan_gone, {R, G, C}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Json& msg : c.arrive)
      feed(msg);
    EXPECT_EQ(invites->_cards().tags(), c.order);
    feed(c.withdraw);
    // The withdrawn card is the one that arrived second in every case, so this message brings the
    // same card back.
    feed(c.arrive[1]);
    EXPECT_EQ(invites->_cards().tags(), c.after) << "a card that comes again is the newest";
    // The cases share their three tags, and a card left open would swallow the next case's
    // invitation, so all are withdrawn here.
    for (const Json& gone : {game_gone, group_gone, clan_gone})
      feed(gone);
    ASSERT_EQ(invites->open_count(), 0);
  }
}

TEST_F(InvitesTest, TheGroupKindWordIsClampedIntoTheTable) {
  const struct {
    Json k;
    // Out of range goes to the nearest end: 9 gives the last word and -3 the first. 3.7 is cut to
    // 3, and a value that is no number gives the first word.
    std::string_view word;
  } cases[] = {{9, "חוג"}, {-3, "משפחה"}, {2, "חברים"}, {3.7, "בני דודים"}, {"x", "משפחה"}};
  int n = 0;
  for (const auto& c : cases) {
    // The cards of earlier cases stay open, so each case needs a code of its own (c0, c1 and so
    // on), or its invitation would be ignored.
    const std::string code = "c" + std::to_string(n++);
    feed({{"t", "gii"}, {"code", code}, {"id", "gggg"}, {"k", c.k}});
    const qv::ui::Control* panel = card("grp_" + code + "gggg");
    ASSERT_NE(panel, nullptr) << c.k.dump();
    EXPECT_EQ(panel->get_node_as<qv::ui::Label>("Column/Kind")->text(), c.word) << c.k.dump();
  }
}

TEST_F(InvitesTest, AStaleLifeTimerNeverRemovesANewerCardWithTheSameTag) {
  // The first card of each case would end 5 s after it came: the game's 5000 ms as they are, the
  // clan's 3000 ms with 2 s of grace.
  const struct {
    Json first, gone, again;
    std::string tag;
  } cases[] = {
      {{{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}, {"ms", 5000}},
       {{"t", "gvx"}, {"s", "r1"}},
       {{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}, {"ms", 20000}},
       "r1"},
      {{{"t", "cni"}, {"id", "llll"}, {"ms", 3000}},
       {{"t", "cnx"}, {"id", "llll"}},
       {{"t", "cni"}, {"id", "llll"}, {"ms", 60000}},
       "clan_llll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    feed(c.first);
    run_s(1);
    feed(c.gone);
    feed(c.again);
    // Now 6 s into the case, past the end of the first card's life. The second came at 1 s and
    // lives 20 s as a game card or 62 s as a clan card, so it must still stand.
    run_s(5);
    EXPECT_TRUE(is_open(c.tag)) << "the first card's timer took the second card";
    // At 76 s both second cards are over; the longer one ended at 63 s.
    run_s(70);
    EXPECT_FALSE(is_open(c.tag)) << "the second card ends by its own life";
  }
}

TEST_F(InvitesTest, AJoinThatCannotLeaveKeepsTheCardAndSaysSo) {
  // Counts the tickets passed on over the whole test, for the last check.
  Count accepted(invites->accepted);
  const struct {
    Json msg;
    const char* tag;
    const char* yes;
    const char* no;
  } cards[] = {
      {{{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}}, "r1", "Yes", "No"},
      {{{"t", "gvi"}, {"s", "r2"}, {"g", "lava"}, {"soft", 1}}, "r2", "Yes", "No"},
      {{{"t", "gii"}, {"code", "abcde"}, {"id", "gggg"}, {"k", 0}}, "grp_abcdegggg", "GroupYes", "GroupNo"},
      {{{"t", "cni"}, {"id", "llll"}}, "clan_llll", "ClanYes", "ClanNo"},
  };
  auto button = [](qv::ui::Control* panel, const char* name) {
    return panel->get_node_as<qv::ui::Control>(std::string("Column/Buttons/") + name);
  };
  for (const auto& c : cards) {
    SCOPED_TRACE(c.tag);
    feed(c.msg);
    qv::ui::Control* panel = card(c.tag);
    ASSERT_NE(panel, nullptr);
    const auto* note = panel->get_node_as<qv::ui::Label>("Column/Note");
    EXPECT_FALSE(note->is_visible());
    // The taps go by screen position, so the new card must be laid out before its buttons have a
    // place to tap.
    ui.layout();
    ASSERT_TRUE(tap(button(panel, c.yes)->global_rect().center()));
    EXPECT_TRUE(is_open(c.tag));
    EXPECT_TRUE(note->is_visible());
    EXPECT_EQ(note->text(), social::NO_CONNECTION);
    // The note has just become visible and can move the buttons, so their places are worked out
    // again before the second tap.
    ui.layout();
    // Closing the card here also leaves the screen free for the next one, so a tap never lands on
    // an earlier card.
    ASSERT_TRUE(tap(button(panel, c.no)->global_rect().center()));
    EXPECT_FALSE(is_open(c.tag)) << "a decline closes the card all the same";
  }
  EXPECT_FALSE(invites->is_waiting("r1")) << "no ticket comes for an answer that never left";
  // The ticket does reach the overlay, but no wait was started for r1, so it is dropped.
  feed({{"t", "gvt"}, {"s", "r1"}, {"g", "lava"}, {"k", "tk"}});
  EXPECT_EQ(accepted.n, 0);
}

TEST_F(InvitesTest, TouchesPassEverywhereButOnTheCards) {
  feed({{"t", "gvi"}, {"s", "r1"}, {"g", "lava"}});
  ui.layout();
  // A point far from the card. The overlay covers it, yet no control claims it, so the running
  // game below would get the touch.
  EXPECT_EQ(ui.control_at({40, 1200}), nullptr) << "the overlay lets a touch through";
  const qv::render::Rect rect = card("r1")->global_rect();
  EXPECT_NEAR(rect.y, Invites::EDGE, 0.5);
  EXPECT_NEAR(rect.center().x, ui.design_size().x / 2.0f, 1);
  // Between the title and the buttons: the card's own face.
  EXPECT_EQ(ui.control_at({rect.center().x, rect.y + 8}), card("r1"));
}

}  // namespace
}  // namespace qavrin
