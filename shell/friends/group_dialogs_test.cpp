// The group dialogs against the test server's fixture world (the website-code account online), answers that
// the tests feed to the hub where the order of events matters, and a hub that never connected for the
// offline paths. Pictures in the build folder: code-symbols.png (the sixteen symbols on the page colour and
// on the keypad's pink), groups-keypad-*.png, groups-page-*.png and groups-found-*.png in both orientations.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/canvas.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/line_edit.h"
#include "kit/palette.h"
#include "kit/sfx.h"
#include "kit/ui.h"
#include "server/fixtures.h"
#include "shell/friends/code_symbols.h"
#include "shell/friends/friends.h"
#include "shell/friends/test_friends.h"
#include "shell/social_words.h"

namespace qavrin {
namespace {

namespace fx = server::fixtures;
using qv::ui::Button;
using qv::ui::Control;
using qv::ui::Label;
using testing_screens::Orientation;

const std::string SEARCH_REF(fx::GROUP_SEARCH_REF);

// Compared inside wait(), so a changed wording in the keypad shows up as a wait that does not
// succeed rather than as a text mismatch.
constexpr std::string_view NOT_FOUND = "לא נמצאה קבוצה עם הקוד הזה";
constexpr std::string_view INVITE_SENT = "ההזמנה נשלחה";

using CodeSymbolsGallery = testing_screens::ScreensTest;

// The sixteen drawings on the page colour, then on the pink of a keypad key.
TEST_F(CodeSymbolsGallery, AllSixteenOnThePageAndOnAKey) {
  orient(Orientation::Landscape);
  auto board = std::make_unique<Control>("Gallery");
  board->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  board->on_draw = [](qv::render::Canvas& canvas) {
    // Eight cells of 156 make 1248, which with a margin of 16 on both sides fills the width of
    // 1280.
    constexpr float CELL = 156;
    canvas.draw_rect({0, 0, 1280, 360}, palette::PAGE_BG);
    canvas.draw_rect({0, 360, 1280, 360}, palette::rgb(0x180a2a));
    for (int i = 0; i < 16; ++i) {
      // Column from i % 8, row from i < 8. Symbol 9, for example, is centred at x = 16 + 156 + 78
      // = 250 and y = 270.
      const float x = 16 + CELL * static_cast<float>(i % 8) + CELL / 2;
      const float y = (i < 8 ? 90.0f : 270.0f);
      CodeSymbols::draw(canvas, i, {x, y}, 64);
      // The same layout moved into the lower half: the key rows span 380 to 530 and 560 to 710,
      // inside the band that starts at 360. As x is the centre of the cell, going back 70 centres
      // a key 140 wide.
      const qv::render::Rect key{x - 70, y + 290, 140, 150};
      canvas.draw_box(key, {.fill = palette::BUTTON_PINK, .corner_radius = qv::render::CornerRadii::all(18)});
      CodeSymbols::draw(canvas, i, {x, key.y + 75}, 46);
    }
  };
  add(std::move(board));
  frames();
  shoot("code-symbols.png");
}

// Tests built on this fixture control the order of events by where they let frames pass. A fed
// message is handled at once, while the test server's own answers arrive only as frames or a
// wait() run.
class GroupDialogsTest : public testing_friends::FriendsTest {
 protected:
  // The screen on the fixture world, online, with the keypad of the join-a-group dialog open.
  void open_keypad() {
    open_online();
    // A fatal assertion in a helper ends only that helper. Without this check the keypad would be
    // opened on a screen that was not set up; the tests repeat the check after calling the helper
    // for the same reason.
    if (HasFatalFailure()) return;
    screen->_open_group_join();
    frames();
  }

  // Symbols are numbered from 0 and travel as letters from "a", so {2, 3, 4, 5, 6} is searched as
  // "cdefg". No frame passes between the taps.
  void tap_symbols(std::initializer_list<int> indexes) {
    for (int i : indexes)
      tap_on(fmt::format("Sym{}", i));
  }

  // The placeholder makes a comparison fail with a readable text when no dialog is open, instead
  // of dereferencing null.
  std::string title() const {
    const Label* l = in_dialog<Label>("Title");
    return l ? l->text() : "<no dialog>";
  }

  // The hub's roster as it is, changed by `edit`, as if the hub had sent it.
  template <class Edit>
  void feed_roster(Edit edit) {
    // Both lists are copied first and both are sent, because the message stands for a whole
    // roster: the list that `edit` leaves alone must go back unchanged.
    qv::Json members = hub->members();
    qv::Json groups = hub->groups();
    edit(members, groups);
    feed({{"t", "roster"}, {"members", members}, {"groups", groups}});
  }

  qv::Json group_record(const std::string& code) const {
    for (const qv::Json& g : hub->groups())
      if (g.value("code", "") == code) return g;
    // An unknown code yields an empty object, so a page opened from it would carry no code and the
    // assertions of the calling test would fail.
    return qv::Json::object();
  }

  // Null stands for a missing list as well as for a missing row. A test that waits for a row to
  // vanish should therefore first see it present, as the leaving and approving tests do.
  Control* in_list(std::string_view name) const {
    return screen->_list ? dynamic_cast<Control*>(screen->_list->find_child(name)) : nullptr;
  }
  void show_groups_tab() {
    ASSERT_TRUE(press(*screen, "Page/Column/Top/Tab1"));
    frames();
  }
};

TEST_F(GroupDialogsTest, TheKeypadHasSixteenSymbolKeysWithTheirNames) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(title(), "קוד ההצטרפות");
  auto* grid = in_dialog<qv::ui::GridContainer>("SymbolGrid");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->child_count(), 16);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // A child of another type gives null here, which the assertion below catches before the key is
    // used.
    auto* key = dynamic_cast<Button*>(grid->child(i));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name(), fmt::format("Sym{}", i));
    EXPECT_TRUE(WordRule::is_titled(*key));
    EXPECT_EQ(key->press_feedback(), qv::ui::PressFeedback::Off) << "keys play no sound";
    auto* name = dynamic_cast<Label*>(key->find_child("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), CodeSymbols::NAMES[static_cast<std::size_t>(i)]);
    EXPECT_NE(key->find_child("CodeSymbol"), nullptr);
    EXPECT_GE(key->size().x, 92);
    EXPECT_GE(key->size().y, 86);
  }
  // The slots are there before anything is chosen, one for each symbol of a full code.
  EXPECT_EQ(in_dialog("CodeSlots")->child_count(), 5);
  EXPECT_EQ(line("JoinMsg"), "");
  EXPECT_FALSE(enabled("JoinGo"));
  expect_words(*screen);
}

TEST_F(GroupDialogsTest, FiveSymbolsEnableTheSearchWhichSendsTheirLetters) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_on("JoinBack");  // nothing to delete
  EXPECT_FALSE(enabled("JoinGo"));
  tap_symbols({2, 3, 4, 5});
  EXPECT_FALSE(enabled("JoinGo"));
  tap_symbols({6});
  EXPECT_TRUE(enabled("JoinGo"));
  tap_symbols({9});  // a sixth is refused
  // Shows that the sixth tap changed nothing. Had symbol 9 been taken, this deletion would remove
  // it and leave five symbols with the search still enabled; instead four remain and the button
  // goes off.
  tap_on("JoinBack");
  EXPECT_FALSE(enabled("JoinGo"));
  tap_symbols({6});
  EXPECT_TRUE(enabled("JoinGo"));
  tap_on("JoinGo");
  const auto gfs = sent("gfs");
  // Fatal, because the next line indexes the list of sent messages.
  ASSERT_EQ(gfs.size(), 1u);
  EXPECT_EQ(gfs[0].value("q", ""), "cdefg");
  EXPECT_EQ(line("JoinMsg"), SEARCHING);
  EXPECT_FALSE(enabled("JoinGo"));
  tap_on("JoinGo");
  EXPECT_EQ(sent("gfs").size(), 1u) << "one search at a time";
  // Deleting a symbol gives the search up.
  tap_on("JoinBack");
  EXPECT_EQ(line("JoinMsg"), "");
  tap_symbols({7});
  // Five symbols again, now "cdefh". The enabled button shows that the deletion really ended the
  // wait, since during a wait five symbols are not enough to enable it.
  EXPECT_TRUE(enabled("JoinGo"));
}

TEST_F(GroupDialogsTest, TheKeypadsColumnsFollowTheWindowAsItOpens) {
  struct Case {
    Orientation orientation;
    int columns;
  };
  // Sixteen keys make two rows of eight in landscape and four rows of four in portrait.
  const Case cases[] = {{Orientation::Landscape, 8}, {Orientation::Portrait, 4}};
  go_online();
  ASSERT_FALSE(HasFatalFailure());
  add_screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_screens::word(c.orientation));
    // The window has to be turned before the keypad opens, since that is when its columns are
    // settled.
    orient(c.orientation);
    frames();
    screen->_open_group_join();
    frames();
    auto* grid = in_dialog<qv::ui::GridContainer>("SymbolGrid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), c.columns);
    // The first key of the second row stands under the first key.
    const auto first = in_dialog("Sym0")->global_rect();
    const auto below = in_dialog(fmt::format("Sym{}", c.columns))->global_rect();
    EXPECT_NEAR(below.x, first.x, 1);
    EXPECT_GT(below.y, first.bottom());
    // The last key stands in the last row. The distance between the first two rows is taken as the
    // row step, so Sym15 is expected one step below the first key in landscape and three steps
    // below it in portrait.
    EXPECT_NEAR(in_dialog("Sym15")->global_rect().y, first.y + (16 / c.columns - 1) * (below.y - first.y), 1);
    // A turn of the window keeps the columns of the open keypad.
    orient(c.orientation == Orientation::Landscape ? Orientation::Portrait : Orientation::Landscape);
    frames();
    EXPECT_EQ(grid->columns(), c.columns);
  }
}

TEST_F(GroupDialogsTest, ACodeWithoutAGroupSaysSoAndTheNextSearchIsAnsweredToo) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_symbols({0, 0, 0, 0, 0});
  tap_on("JoinGo");
  ASSERT_TRUE(wait([&] { return line("JoinMsg") == NOT_FOUND; }));
  EXPECT_TRUE(enabled("JoinGo")) << "the same five symbols may be searched again";
  tap_on("JoinBack");
  tap_symbols({1});
  // Changing the choice clears the old message. This check and the next one also make the second
  // wait meaningful: with the first "not found" text still on the line, it would succeed at once
  // without a second answer.
  EXPECT_EQ(line("JoinMsg"), "");
  tap_on("JoinGo");
  EXPECT_EQ(line("JoinMsg"), SEARCHING);
  ASSERT_TRUE(wait([&] { return line("JoinMsg") == NOT_FOUND; }));
  const auto gfs = sent("gfs");
  ASSERT_EQ(gfs.size(), 2u);
  // The last "a" was deleted and symbol 1 put in its place, so the second query ends in "b".
  EXPECT_EQ(gfs[1].value("q", ""), "aaaab");
}

TEST_F(GroupDialogsTest, OnlyTheAnswerToTheLastCodeSentCounts) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_symbols({0, 0, 0, 0, 0});
  tap_on("JoinGo");
  // Kept to be compared by address: a found group would replace the keypad with another dialog.
  Control* keypad = dialog();
  // An answer to some earlier search, before this one's.
  feed({{"t", "gfr"}, {"res", {{{"r", "stale"}, {"kind", 3}}}}, {"q", "cdefg"}});
  EXPECT_EQ(dialog(), keypad);
  EXPECT_EQ(line("JoinMsg"), SEARCHING);
  // This is the server's own answer to "aaaaa", and it ends the wait. The message fed next names
  // that same code, so only the finished wait can keep it from opening a group.
  ASSERT_TRUE(wait([&] { return line("JoinMsg") == NOT_FOUND; }));
  // No search waits now: a found answer changes nothing.
  feed({{"t", "gfr"}, {"res", {{{"r", "late"}, {"kind", 3}}}}, {"q", "aaaaa"}});
  EXPECT_EQ(dialog(), keypad);
}

TEST_F(GroupDialogsTest, AnAnswerThatNamesNoCodeAnswersTheSearchUnderWay) {
  go_online();
  ASSERT_FALSE(HasFatalFailure());
  add_screen();
  struct Case {
    const char* what;
    // Optional, so that a missing "q" and an empty one are separate cases.
    std::optional<std::string> q;  // none: the answer has no "q"
    bool answers;
  };
  const Case cases[] = {
      {"its own code", "aaaaa", true},
      {"an empty code", "", true},
      {"no code", std::nullopt, true},
      {"another code", "cdefg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen->_open_group_join();
    tap_symbols({0, 0, 0, 0, 0});
    tap_on("JoinGo");
    // Created after the press and before the feed, so it counts both the fed answer and the
    // server's. That is why the case ends at two.
    Count answers(hub->group_found);
    qv::Json gfr = {{"t", "gfr"}, {"res", {{{"r", SEARCH_REF}, {"kind", 3}}}}};
    // With no value the key is left out altogether, not set to null or an empty string.
    if (c.q) gfr["q"] = *c.q;
    feed(gfr);
    // An accepted answer replaces the keypad with the found group. An answer for "cdefg" leaves
    // the keypad as it was, still searching for "aaaaa".
    EXPECT_EQ(title(), c.answers ? "נמצאה קבוצה" : "קוד ההצטרפות");
    if (!c.answers) {
      EXPECT_EQ(line("JoinMsg"), SEARCHING);
    }
    // The server's own answer too, so that none is on its way during the next case.
    ASSERT_TRUE(wait([&] { return answers.n == 2; }));
  }
}

TEST_F(GroupDialogsTest, SearchErrorsShowTheirTextAndEnableTheSearch) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_symbols({0, 0, 0, 0, 0});
  struct Case {
    const char* code;
    std::string_view text;
  };
  // "rate" comes twice to show that a search after an error handles its own error too. "boom"
  // stands for a code without a text of its own, which gets the general one.
  const Case cases[] = {{"rate", SEARCH_RATE}, {"rate", SEARCH_RATE}, {"boom", social::SOMETHING_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tap_on("JoinGo");
    EXPECT_FALSE(enabled("JoinGo"));
    // Fed straight after the press, before a frame can bring the server's own answer, so the error
    // is what ends the wait.
    feed({{"t", "err"}, {"c", c.code}});
    EXPECT_EQ(line("JoinMsg"), c.text);
    EXPECT_TRUE(enabled("JoinGo"));
  }
}

TEST_F(GroupDialogsTest, AnOfflineSearchSaysSoAndCanBeTriedAgain) {
  open_offline();
  screen->_open_group_join();
  frames();
  tap_symbols({2, 3, 4, 5, 6});
  tap_on("JoinGo");
  EXPECT_EQ(line("JoinMsg"), social::NO_CONNECTION);
  EXPECT_TRUE(enabled("JoinGo"));
}

TEST_F(GroupDialogsTest, AFoundGroupShowsOnlyItsKindAndAsksToJoinWithAPhrase) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_symbols({2, 3, 4, 5, 6});
  tap_on("JoinGo");
  ASSERT_TRUE(wait([&] { return in_dialog("GroupResult") != nullptr; }));
  EXPECT_EQ(title(), "נמצאה קבוצה");
  Control* row = in_dialog("GroupResult");
  std::vector<std::string> texts;
  // A std::function, because the lambda calls itself by name. It gathers label texts in tree
  // order, parents before children, so the comparison below checks the order and that the row
  // shows no further text.
  std::function<void(const qv::Node&)> collect = [&](const qv::Node& n) {
    if (auto* l = dynamic_cast<const Label*>(&n)) texts.push_back(l->text());
    for (const auto& c : n.children())
      collect(*c);
  };
  collect(*row);
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(social::GROUP_KIND[fx::GROUP_SEARCH_KIND]),
                                             "לבקש להצטרף"}));
  expect_words(*screen);
  // Pressing the row itself leads to the choice of phrases. Nothing has been asked of the group
  // yet; the request goes out with the phrase.
  ASSERT_TRUE(press(row));
  ASSERT_NE(in_dialog("Phrase1"), nullptr);
  EXPECT_TRUE(find_label(*dialog(), "הקבוצה"));
  tap_on("Phrase1");
  const auto gfq = sent("gfq");
  ASSERT_EQ(gfq.size(), 1u);
  EXPECT_EQ(gfq[0].value("r", ""), SEARCH_REF);
  // The phrase is sent by its number. The default of -1 makes a message without the field fail
  // instead of passing for a valid phrase.
  EXPECT_EQ(gfq[0].value("s", -1), 1);
  EXPECT_NE(in_dialog("SentOk"), nullptr);
}

TEST_F(GroupDialogsTest, ANewGroupOpensItsPageOnceTheHubAnswersTheCreation) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // Opened as the self-check may, from the friends tab.
  screen->_open_group_add();
  frames();
  EXPECT_EQ(title(), "להוסיף קבוצה");
  expect_words(*screen);
  tap_on("NewGroup");
  EXPECT_EQ(title(), "איזו קבוצה?");
  for (std::size_t i = 0; i < 5; ++i) {
    const Button* kind = in_dialog<Button>(fmt::format("Kind{}", i));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->text(), social::GROUP_KIND[i]);
  }
  // Together with the loop above this pins the number of kinds at five.
  EXPECT_EQ(in_dialog("Kind5"), nullptr);
  expect_words(*screen);

  tap_on("Kind3");
  for (int i = 0; i < 5; ++i)
    EXPECT_FALSE(enabled(fmt::format("Kind{}", i))) << "one creation at a time";
  // Pressed while the creation of kind 3 is waiting. The count of "gcreate" messages below shows
  // that this press sent nothing.
  tap_on("Kind1");
  // The answer to another group request is not the creation's.
  feed({{"t", "gok"}, {"op", "request"}, {"code", ""}});
  EXPECT_EQ(title(), "איזו קבוצה?");
  ASSERT_TRUE(wait([&] { return in_dialog("JoinCode") != nullptr; }));
  const auto gcreate = sent("gcreate");
  ASSERT_EQ(gcreate.size(), 1u);
  EXPECT_EQ(gcreate[0].value("kind", -1), 3);
  EXPECT_EQ(title(), social::GROUP_KIND[3]);
  EXPECT_NE(in_dialog("DeleteGroup"), nullptr) << "the creator administers it";
  EXPECT_EQ(in_dialog("LeaveGroup"), nullptr);
  EXPECT_EQ(in_dialog("JoinCode")->child_count(), 5);
  EXPECT_TRUE(open_after().empty());
  // The dialog was opened from the friends tab, yet the screen has moved to the groups tab by the
  // time the new group's page is up.
  EXPECT_EQ(tab(), 1);
}

TEST_F(GroupDialogsTest, AnErrorAfterACreationEndsItsWaitAndKeepsOnlyItsKindDisabled) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_group_new();
  frames();
  // Taken after the dialog has opened and before a press, so the checks in the loop measure only
  // what one creation adds: one listener on each signal, both gone once the error arrives.
  const int answers = hub->group_ok.connection_count();
  const int errors = hub->social_error.connection_count();
  const std::size_t groups = hub->groups().size();
  // No frame passes between a press and its fed error, so the server's answers come after it.
  for (int pressed : {3, 1}) {
    SCOPED_TRACE(pressed);
    tap_on(fmt::format("Kind{}", pressed));
    EXPECT_EQ(hub->group_ok.connection_count(), answers + 1);
    EXPECT_EQ(hub->social_error.connection_count(), errors + 1);
    feed({{"t", "err"}, {"c", "rate"}});
    EXPECT_EQ(hub->group_ok.connection_count(), answers);
    EXPECT_EQ(hub->social_error.connection_count(), errors);
    EXPECT_EQ(line("KindMsg"), "");
  }
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(enabled(fmt::format("Kind{}", i)), i != 1 && i != 3) << i;
  // The creations' own answers, after their errors, open nothing.
  ASSERT_TRUE(wait([&] { return hub->groups().size() == groups + 2; }));
  frames(2);
  EXPECT_EQ(title(), "איזו קבוצה?");
  EXPECT_TRUE(open_after().empty());
  EXPECT_EQ(sent("gcreate").size(), 2u);
}

TEST_F(GroupDialogsTest, AKeypadClosedDuringASearchOpensNothing) {
  open_keypad();
  ASSERT_FALSE(HasFatalFailure());
  tap_symbols({2, 3, 4, 5, 6});
  tap_on("JoinGo");
  // The pointer outlives the closing only until the frame ends, when the dialog is freed. It must
  // not be used after the wait() below.
  Control* keypad = dialog();
  screen->_close_overlay();
  // Answers drained before the end of the frame, while the closed keypad is not freed yet, are no one's.
  feed({{"t", "gfr"}, {"res", {{{"r", SEARCH_REF}, {"kind", 1}}}}, {"q", "cdefg"}});
  EXPECT_EQ(dialog(), nullptr);
  feed({{"t", "err"}, {"c", "rate"}});
  // The closed keypad still shows the searching text, so the fed error did not reach it.
  EXPECT_EQ(dynamic_cast<Label*>(keypad->find_child("JoinMsg"))->text(), SEARCHING);
  // Counting starts after the fed answer, so the wait below can be satisfied only by the server's
  // own answer to the search.
  Count answers(hub->group_found);
  ASSERT_TRUE(wait([&] { return answers.n > 0; }));
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(hub->group_found.connection_count(), 1) << "only the counter listens";
  EXPECT_EQ(hub->social_error.connection_count(), 0);
}

TEST_F(GroupDialogsTest, ANewGroupClosedBeforeItsAnswerOpensNothing) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  show_groups_tab();
  screen->_open_group_new();
  tap_on("Kind0");
  screen->_close_overlay();
  // An answer drained before the end of the frame, while the closed dialog is not freed yet, is no one's:
  // it would open the page of a group that is in the roster already.
  feed({{"t", "gok"}, {"op", "create"}, {"code", OWN_GROUP}});
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(open_after().empty());
  // The fed confirmation added no group. The roster grows by one only when the server's own
  // creation arrives, and that must not open a page either.
  const std::size_t groups = hub->groups().size();
  ASSERT_TRUE(wait([&] { return hub->groups().size() == groups + 1; }));
  frames(2);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_TRUE(open_after().empty());
}

TEST_F(GroupDialogsTest, AnOfflineCreationEnablesTheKindsAgain) {
  open_offline();
  screen->_open_group_new();
  frames();
  tap_on("Kind2");
  // Nothing was sent, so no group can have been made. Unlike after an error from the hub, the
  // pressed kind 2 is offered again with the rest.
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(enabled(fmt::format("Kind{}", i)));
  EXPECT_EQ(line("KindMsg"), social::NO_CONNECTION);
}

TEST_F(GroupDialogsTest, AGroupSomeoneElseLeadsIsLeftAfterAYes) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  show_groups_tab();
  ASSERT_NE(in_list("Group_" + MEMBER_GROUP), nullptr);
  screen->_open_group(group_record(MEMBER_GROUP));
  frames();
  EXPECT_EQ(title(), social::GROUP_KIND[fx::MEMBER_GROUP_KIND]);
  EXPECT_EQ(in_dialog("DeleteGroup"), nullptr);
  // F1 is the only member record in it (the child has none of its own).
  EXPECT_EQ(in_dialog("Members")->child_count(), 1);
  EXPECT_EQ(in_dialog("JoinCode")->child_count(), 5);
  expect_words(*screen);
  tap_on("LeaveGroup");
  EXPECT_EQ(title(), "לצאת מהקבוצה?");
  expect_words(*screen);
  tap_on("ConfirmYes");
  // The dialog closes as soon as the request is sent; the row leaves the list later, when the
  // hub's answer has come.
  EXPECT_EQ(dialog(), nullptr);
  const auto gleave = sent("gleave");
  ASSERT_EQ(gleave.size(), 1u);
  EXPECT_EQ(gleave[0].value("code", ""), MEMBER_GROUP);
  ASSERT_TRUE(wait([&] { return in_list("Group_" + MEMBER_GROUP) == nullptr; }));
}

TEST_F(GroupDialogsTest, MyOwnGroupOffersDeletionWhichNoLeavesAlone) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_group(group_record(OWN_GROUP));
  tap_on("DeleteGroup");
  EXPECT_EQ(title(), "למחוק את הקבוצה?");
  tap_on("ConfirmNo");
  EXPECT_EQ(dialog(), nullptr);
  // Asked directly with the administrator's role, which is what turns the question and its yes
  // into a deletion.
  screen->_confirm_leave(OWN_GROUP, GroupRole::Admin);
  tap_on("ConfirmYes");
  EXPECT_TRUE(sent("gleave").empty());
  // Exactly one deletion after both questions, so the earlier no sent none.
  ASSERT_EQ(sent("gdelete").size(), 1u);
  EXPECT_EQ(sent("gdelete")[0].value("code", ""), OWN_GROUP);
}

TEST_F(GroupDialogsTest, AGroupWithoutAJoinCodeShowsNoneAndItsKindClamped) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  // The page is built from the record it is given, so the group need not be in the roster. With F1
  // as administrator it offers leaving, and kind 9 is brought down to 4, the last of the five.
  screen->_open_group({{"code", "qqqqq"}, {"kind", 9}, {"admin", F1}});
  frames();
  EXPECT_EQ(title(), social::GROUP_KIND[4]);
  EXPECT_EQ(in_dialog("JoinCode"), nullptr);
  EXPECT_NE(in_dialog("LeaveGroup"), nullptr);
}

TEST_F(GroupDialogsTest, AJoinCodeShowsAtMostFiveSymbols) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* jcode;
    int shown;
  };
  // Letters outside "a" to "p" have no symbol and are skipped: "xaybz" leaves "a" and "b", hence
  // two. The sixteen valid letters of the first case are cut to five.
  for (const Case& c : {Case{"abcdefghijklmnop", 5}, Case{"cdefg", 5}, Case{"xaybz", 2}}) {
    SCOPED_TRACE(c.jcode);
    screen->_open_group({{"code", "qqqqq"}, {"kind", 0}, {"admin", F1}, {"jcode", c.jcode}});
    frames();
    ASSERT_NE(in_dialog("JoinCode"), nullptr);
    EXPECT_EQ(in_dialog("JoinCode")->child_count(), c.shown);
  }
}

TEST_F(GroupDialogsTest, APrivateNameTitlesTheRowButNotThePageAndIsSavedTrimmed) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  show_groups_tab();
  qv::Json info = hub->friends_info();
  // Private names are kept by kind of entry and then by code, with "g" for groups. The rest of the
  // message goes back as the hub had it.
  info["pn"]["g"][MEMBER_GROUP] = "הכיתה של נועה";
  feed(info);
  frames();
  const auto* row_title = dynamic_cast<Label*>(in_list("Group_" + MEMBER_GROUP)->find_child("Title"));
  ASSERT_NE(row_title, nullptr);
  EXPECT_EQ(row_title->text(), "הכיתה של נועה");

  screen->_open_group(group_record(MEMBER_GROUP));
  frames();
  EXPECT_EQ(title(), social::GROUP_KIND[fx::MEMBER_GROUP_KIND]);
  auto* field = in_dialog<qv::ui::LineEdit>("PrivateName");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "הכיתה של נועה");
  EXPECT_EQ(field->max_length(), 14);
  EXPECT_EQ(in_dialog<Button>("PinBtn")->text(), "לנעוץ");
  // Pinning sends the name in the field along with the pin, which is why the first message below
  // carries the name although it was not edited.
  tap_on("PinBtn");
  EXPECT_EQ(dialog(), nullptr);

  screen->_open_group(group_record(MEMBER_GROUP));
  in_dialog<qv::ui::LineEdit>("PrivateName")->set_text("  חוג  ");
  tap_on("SaveName");
  const auto fnp = sent("fnp");
  ASSERT_EQ(fnp.size(), 2u);
  EXPECT_EQ(
      fnp[0],
      (qv::Json{{"t", "fnp"}, {"k", "g"}, {"id", MEMBER_GROUP}, {"name", "הכיתה של נועה"}, {"pin", true}}));
  EXPECT_EQ(fnp[1].value("name", ""), "חוג");
  // The default is the opposite of the expected value, so a message that left "pin" out would fail
  // here.
  EXPECT_EQ(fnp[1].value("pin", true), false);
}

TEST_F(GroupDialogsTest, AddingAFriendNeedsFriendsAndLeavesOutBlockedOnes) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_open_group(group_record(OWN_GROUP));
  EXPECT_TRUE(enabled("AddFriendToGroup"));
  // The block arrives while the group's page is already open. The picker opened next has to work
  // from the roster as it is then, not from the one the page was opened with.
  feed_roster([](qv::Json& members, qv::Json&) {
    for (qv::Json& m : members)
      if (m.value("id", "") == F2) m["blk"] = true;
  });
  tap_on("AddFriendToGroup");
  EXPECT_EQ(title(), "את מי להוסיף?");
  EXPECT_NE(in_dialog("PickFriend_" + F1), nullptr);
  EXPECT_EQ(in_dialog("PickFriend_" + F2), nullptr) << "blocked";
  expect_words(*screen);
  tap_on("PickFriend_" + F1);
  const auto gin = sent("gin");
  ASSERT_EQ(gin.size(), 1u);
  EXPECT_EQ(gin[0], (qv::Json{{"t", "gin"}, {"code", OWN_GROUP}, {"id", F1}}));
  ASSERT_TRUE(wait([&] { return line("FriendMsg") == INVITE_SENT; }));

  feed_roster([](qv::Json& members, qv::Json&) {
    for (qv::Json& m : members)
      m["friend"] = false;
  });
  // The page is opened anew, now with no friend in the roster, so there is no one to offer and the
  // button is disabled.
  screen->_open_group(group_record(OWN_GROUP));
  EXPECT_FALSE(enabled("AddFriendToGroup"));
}

TEST_F(GroupDialogsTest, ChooseAGroupShowsEachAnswerOnItsLine) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_pick_group_for(F1);
  frames();
  EXPECT_EQ(title(), "לאיזו קבוצה?");
  ASSERT_NE(in_dialog("PickGroup_" + MEMBER_GROUP), nullptr);
  ASSERT_NE(in_dialog("PickGroup_" + OWN_GROUP), nullptr);
  // No frame passes between a press and its fed answer, so the server's own answers wait until the end.
  struct Case {
    const char* code;
    std::string_view text;
  };
  // Two codes with texts of their own and one unknown code that falls back to the general text.
  const Case cases[] = {{"group_full", "הקבוצה מלאה"},
                        {"forbidden", "אין לך רשות להוסיף לקבוצה הזאת"},
                        {"what", "משהו לא עבד"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tap_on("PickGroup_" + OWN_GROUP);
    // A press clears the answer to the one before. Without this, an old error could be taken for
    // the answer to the new invitation.
    EXPECT_EQ(line("GroupMsg"), "");
    feed({{"t", "err"}, {"c", c.code}});
    EXPECT_EQ(line("GroupMsg"), c.text);
  }
  tap_on("PickGroup_" + MEMBER_GROUP);
  feed({{"t", "gis"}, {"code", MEMBER_GROUP}, {"id", F1}});
  EXPECT_EQ(line("GroupMsg"), INVITE_SENT);
  // Three refused invitations and one confirmed, all from the same open dialog.
  EXPECT_EQ(sent("gin").size(), 4u);
  // The dialog's listeners end with it.
  screen->_close_overlay();
  frames();
  // Listeners were still left at this point: an answer on one signal does not end the press's
  // listener on the other, so they have to go when the closed dialog is freed in the frame above.
  EXPECT_EQ(hub->social_error.connection_count(), 0);
  EXPECT_EQ(hub->group_invite_sent.connection_count(), 0);
}

TEST_F(GroupDialogsTest, APressListensOnceForEachAnswerAndNeitherEndsTheOther) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  screen->_pick_group_for(F1);
  // Counted before the press, so the last two checks show that the press left no listener behind
  // once both kinds of answer had come.
  const int errors = hub->social_error.connection_count();
  const int confirmations = hub->group_invite_sent.connection_count();
  tap_on("PickGroup_" + OWN_GROUP);
  // No frame passes, so the server's own answer comes only after these, to no listener.
  const qv::Json sent_msg = {{"t", "gis"}, {"code", OWN_GROUP}, {"id", F1}};
  const qv::Json full = {{"t", "err"}, {"c", "group_full"}};
  const qv::Json rate = {{"t", "err"}, {"c", "rate"}};
  struct Step {
    // A reference, so the messages above must live as long as the steps.
    const qv::Json& msg;
    std::string_view shown;
  };
  const Step steps[] = {
      {sent_msg, INVITE_SENT},
      {full, "הקבוצה מלאה"},  // the press's error listener outlived the confirmation
      {sent_msg, "הקבוצה מלאה"},
      {rate, "הקבוצה מלאה"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.msg.dump());
    feed(step.msg);
    EXPECT_EQ(line("GroupMsg"), step.shown);
  }
  EXPECT_EQ(hub->social_error.connection_count(), errors);
  EXPECT_EQ(hub->group_invite_sent.connection_count(), confirmations);
}

TEST_F(GroupDialogsTest, OfflinePickersSaySo) {
  open_offline();
  // A hub that never connected has no roster of its own, so one friend and one group are fed to
  // give both pickers a row to press.
  feed({{"t", "roster"},
        {"members", {{{"id", F1}, {"friend", true}}}},
        {"groups", {{{"code", OWN_GROUP}, {"kind", 0}, {"admin", ME}}}}});
  screen->_pick_group_for(F1);
  tap_on("PickGroup_" + OWN_GROUP);
  EXPECT_EQ(line("GroupMsg"), social::NO_CONNECTION);
  screen->_pick_friend_for(OWN_GROUP);
  tap_on("PickFriend_" + F1);
  EXPECT_EQ(line("FriendMsg"), social::NO_CONNECTION);
  // An invitation that could not be sent must not leave a listener waiting, or a later error meant
  // for something else would appear on the picker's line.
  EXPECT_EQ(hub->social_error.connection_count(), 0);
}

TEST_F(GroupDialogsTest, ApprovingAJoinRequestSendsItAndChimes) {
  open_online();
  ASSERT_FALSE(HasFatalFailure());
  show_groups_tab();
  // The row is named after the group as well as the person asking, so requests to different groups
  // by the same person stay apart.
  const std::string row = "GroupReq_" + OWN_GROUP + "_" + ASKER;
  ASSERT_NE(in_list(row), nullptr);
  ASSERT_TRUE(press(in_list(row)));
  EXPECT_EQ(title(), "בקשה להצטרף לקבוצה");
  EXPECT_TRUE(find_label(*dialog(), social::INTRO[fx::GROUP_ASKER_PHRASE]));
  EXPECT_EQ(in_dialog("BlockBtn"), nullptr);
  expect_words(*screen);
  tap_on("Approve");
  EXPECT_EQ(dialog(), nullptr);
  const auto gja = sent("gja");
  ASSERT_EQ(gja.size(), 1u);
  EXPECT_EQ(gja[0], (qv::Json{{"t", "gja"}, {"code", OWN_GROUP}, {"id", ASKER}}));
  EXPECT_TRUE(sent("gjd").empty());
  // Only the latest sound is compared, since opening the request may have played others before it.
  EXPECT_EQ(sfx->events().back(), "chime");
  ASSERT_TRUE(wait([&] { return in_list(row) == nullptr; }));
}

TEST_F(GroupDialogsTest, DecliningAJoinRequestOfflineSaysSo) {
  open_offline();
  // The text of the phrase is not looked at here; the dialog only has to open with the number 99
  // and stay usable.
  screen->_open_group_request(OWN_GROUP, ASKER, social::IntroPhrase{99});
  tap_on("Decline");
  EXPECT_EQ(line("RequestMsg"), social::NO_CONNECTION);
  // A failed answer keeps the dialog open, so the request can be answered again.
  ASSERT_NE(dialog(), nullptr);
}

TEST_F(GroupDialogsTest, PicturesInBothOrientations) {
  go_online();
  ASSERT_FALSE(HasFatalFailure());
  add_screen();
  for (Orientation o : testing_screens::BOTH) {
    SCOPED_TRACE(word(o));
    orient(o);
    show_groups_tab();
    screen->_open_group_join();
    frames();
    // Three of the five symbols, so the picture shows filled and empty slots side by side.
    tap_symbols({2, 3, 13});
    expect_words(*screen);
    shoot(fmt::format("groups-keypad-{}.png", word(o)));

    screen->_open_group(group_record(OWN_GROUP));
    frames();
    expect_words(*screen);
    shoot(fmt::format("groups-page-{}.png", word(o)));

    // Opened directly, without a search, so the picture does not depend on an answer from the
    // server.
    screen->_group_result(SEARCH_REF, social::GroupKind{fx::GROUP_SEARCH_KIND});
    frames();
    expect_words(*screen);
    shoot(fmt::format("groups-found-{}.png", word(o)));
    // Closed before the next turn, so the groups tab is pressed with no dialog over the screen.
    screen->_close_overlay();
  }
}

}  // namespace
}  // namespace qavrin
