// The clan bar on a hub that is not connected, fed with clan records by hand: what it shows to the leader and
// to a member, the remove dialog, and requests that cannot leave.
#include "shell/clan_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/grid_container.h"
#include "kit/sfx.h"
#include "kit/test_screen.h"
#include "shell/hub.h"
#include "shell/social_words.h"
#include "shell/test_hub.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::Json;

// The id the session signs in with: a record whose lead is ME shows the leader's view, and one led
// by A or B shows a member's.
constexpr const char* ME = "kme000000000";
constexpr const char* A = "kaa000000000";
constexpr const char* B = "kbb000000000";
constexpr const char* C = "kcc000000000";

// Runs a real Hub and a TestSession, with the bar on a full-screen host. Records go in through
// `handle_frame`, so the hub's own parsing and its `clan_changed` signal drive the bar, and the
// tests do not call `_rebuild` themselves. The tree owns the nodes; the fixture keeps plain
// pointers to them.
class ClanBarTest : public ScreenTest {
 protected:
  void SetUp() override {
    auto made = std::make_unique<testing::TestSession>();
    kid = add(std::move(made));
    kid->sign_in(ME, "tok-tok-tok-tok-tok");
    auto h = std::make_unique<Hub>();
    h->set_services({.session = kid});
    hub = add(std::move(h));
    auto* layer = add(std::make_unique<qv::ui::CanvasLayer>(5));
    host = add(std::make_unique<qv::ui::Control>("Host"), layer);
    host->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
    auto b = std::make_unique<ClanBar>();
    // Before `add_child`, because joining the tree runs `ready`, which connects to the hub and
    // host given here.
    b->setup(hub, kid, host);
    bar = host->add_child(std::move(b));
    ui.layout();
  }

  // Feeds one record without a "max". An empty lead with no members stands for being in no clan.
  // The layout afterwards gives the new nodes their places, so rectangles can be read at once.
  void clan(const std::string& lead, const std::vector<std::string>& ms,
            const std::vector<std::string>& inv = {}) {
    hub->handle_frame(Json{{"t", "cns"}, {"lead", lead}, {"ms", ms}, {"inv", inv}}.dump());
    ui.layout();
  }
  // Taps the centre of the node at `path`, counted from the bar unless another root is given. A
  // missing node is recorded as a failure and returns false, so a caller's ASSERT_TRUE ends the
  // test there.
  bool press(const std::string& path, const qv::Node* root = nullptr) {
    auto* control = dynamic_cast<qv::ui::Control*>((root ? root : bar)->get_node(path));
    EXPECT_NE(control, nullptr) << path;
    if (!control) return false;
    // A tap goes by position, and a dialog opened since the last layout has not been placed yet.
    ui.layout();
    return tap(control->global_rect().center());
  }
  // The names of the row's entries, in order.
  std::vector<std::string> row() const {
    std::vector<std::string> names;
    // With no clan there is no "Dots" node, and the list comes back empty.
    if (const qv::Node* dots = bar->get_node("Dots"))
      for (const auto& c : dots->children())
        names.push_back(c->name());
    return names;
  }

  // Members are built in the order they are declared and before SetUp, so the audio server exists
  // when Sfx joins the tree. It runs without an output device.
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  testing::TestSession* kid = nullptr;
  Hub* hub = nullptr;
  qv::ui::Control* host = nullptr;
  ClanBar* bar = nullptr;
};

// The design size of a phone held this way, and a layout at it.
void turn(qv::ui::Viewport& ui, qv::render::Vec2i design) {
  ui.set_design_size(design);
  ui.set_target(design);
  // The first layout gives the host its new size, which may change the dots' column count; the
  // second places the dots by that count.
  ui.layout();
  ui.layout();
}

TEST_F(ClanBarTest, NoClanHidesTheBarAndLeavesItEmpty) {
  // No record has come yet, so this is the result of the build that `ready` does.
  EXPECT_FALSE(bar->is_visible());
  EXPECT_EQ(bar->child_count(), 0);
  clan(A, {A, ME});
  EXPECT_TRUE(bar->is_visible());
  EXPECT_GT(bar->child_count(), 0);
  const qv::render::Rect rect = bar->global_rect();
  EXPECT_FLOAT_EQ(rect.x, ClanBar::EDGE);
  EXPECT_FLOAT_EQ(rect.y, ClanBar::TOP);
  // Leaving the clan must remove the old content as well as hide it.
  clan("", {});
  EXPECT_FALSE(bar->is_visible());
  EXPECT_EQ(bar->child_count(), 0);
}

TEST_F(ClanBarTest, TheLeaderCanRemoveEveryOtherMemberButNotHimself) {
  clan(ME, {ME, A, B}, {C});
  EXPECT_EQ(row(), (std::vector<std::string>{std::string("Dot_") + ME, std::string("Kick_") + A,
                                             std::string("Kick_") + B, std::string("Wait_") + C}));
  for (const char* id : {A, B}) {
    const auto* kick = bar->get_node_as<qv::ui::Button>(std::string("Dots/Kick_") + id);
    ASSERT_NE(kick, nullptr);
    EXPECT_TRUE(WordRule::is_titled(*kick));
    EXPECT_EQ(kick->focus_mode(), qv::ui::FocusMode::None);
    EXPECT_NE(kick->get_node(std::string("Dot_") + id), nullptr);
    EXPECT_FLOAT_EQ(kick->minimum_size().x, ClanBar::DOT);
  }
  // The cast would also give null for a missing node, but the row compared above proves that this
  // one exists.
  EXPECT_EQ(dynamic_cast<qv::ui::Button*>(bar->get_node(std::string("Dots/Dot_") + ME)), nullptr);
  const auto* leave = bar->get_node_as<qv::ui::Button>("ClanLeave");
  ASSERT_NE(leave, nullptr);
  EXPECT_FLOAT_EQ(leave->minimum_size().y, 40);
  EXPECT_TRUE(WordRule::unworded(*bar).empty());

  // The invitee joins: its faded dot becomes a remove button.
  clan(ME, {ME, A, B, C});
  // C stands last in the new member list, so its button must be the last entry.
  EXPECT_EQ(row().back(), std::string("Kick_") + C);
}

TEST_F(ClanBarTest, ALongRecordShowsAtMostItsMaxMembersAndNeverMoreThanTheCaps) {
  // The wide shape gives eight columns, which the width and height below count on.
  turn(ui, qv::render::DESIGN_LANDSCAPE);
  // ME comes first and leads, so the first entry must be a plain "Dot_" and the other members are
  // "Kick_" buttons.
  Json ms = Json::array({ME});
  Json inv = Json::array();
  for (int i = 0; i < 5000; ++i) {
    ms.push_back("km" + std::to_string(i));
    inv.push_back("ki" + std::to_string(i));
  }
  // "max" as the hub sent it: missing or not a number is 8 for the hub.
  // Two rows of eight dots at most; members first.
  const struct {
    Json max;
    int members;
    int waiting;
  } cases[] = {{nullptr, 8, 8}, {3, 3, 12}, {"5", 8, 8}, {0, 12, 4}, {-2, 12, 4}, {1000, 12, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max.dump());
    Json frame = {{"t", "cns"}, {"lead", ME}, {"ms", ms}, {"inv", inv}};
    // Null stands for a record with no "max" key at all.
    if (!c.max.is_null()) frame["max"] = c.max;
    hub->handle_frame(frame.dump());
    ui.layout();
    const std::vector<std::string> names = row();
    const auto count = [&](std::string_view prefix) {
      return std::ranges::count_if(names, [&](const std::string& n) { return n.starts_with(prefix); });
    };
    EXPECT_EQ(count("Dot_") + count("Kick_"), c.members);
    EXPECT_EQ(count("Wait_"), c.waiting);
    EXPECT_EQ(names.front(), std::string("Dot_") + ME) << "in the record's order";
    const qv::render::Rect dots = bar->get_node_as<qv::ui::Control>("Dots")->global_rect();
    // The width is 8 * 54 + 7 * 6 = 474 and the height 2 * 54 + 6 = 114. The case with 3 members
    // has 15 dots, which still reach the full first row and a second one.
    EXPECT_FLOAT_EQ(dots.width, 8 * ClanBar::DOT + 7 * ClanBar::DOT_GAP) << "the dots wrap";
    EXPECT_FLOAT_EQ(dots.height, 2 * ClanBar::DOT + ClanBar::DOT_GAP);
  }
}

// Upright, the home's update banner stands at the top centre: the dots keep to narrow rows beside it, and a
// turn of the screen re-rows them.
TEST_F(ClanBarTest, TheDotsRowFollowsTheScreensShape) {
  turn(ui, qv::render::DESIGN_PORTRAIT);
  // Seven members in all, within the eight that a record without "max" allows.
  std::vector<std::string> ms = {ME};
  for (int i = 0; i < 6; ++i)
    ms.push_back("km" + std::to_string(i));
  clan(ME, ms);
  const auto dots = [&] { return bar->get_node_as<qv::ui::GridContainer>("Dots")->global_rect(); };
  const auto columns = [&] { return bar->get_node_as<qv::ui::GridContainer>("Dots")->columns(); };
  const float row_width = 3 * ClanBar::DOT + 2 * ClanBar::DOT_GAP;
  EXPECT_EQ(columns(), ClanBar::DOTS_PER_ROW_UPRIGHT);
  EXPECT_FLOAT_EQ(dots().width, row_width);
  // Seven dots in rows of three make three rows, 3 + 3 + 1, so the height is 3 * 54 + 2 * 6 = 174,
  // the same as the width.
  EXPECT_FLOAT_EQ(dots().height, 3 * ClanBar::DOT + 2 * ClanBar::DOT_GAP);

  turn(ui, qv::render::DESIGN_LANDSCAPE);
  EXPECT_EQ(columns(), ClanBar::DOTS_PER_ROW);
  // All seven fit in one row of eight columns, and the empty eighth adds no width: 7 * 54 + 6 * 6
  // = 414. No record is sent between the turns, so the resize handler alone does this.
  EXPECT_FLOAT_EQ(dots().width, 7 * ClanBar::DOT + 6 * ClanBar::DOT_GAP);
  EXPECT_FLOAT_EQ(dots().height, ClanBar::DOT);
  turn(ui, qv::render::DESIGN_PORTRAIT);
  EXPECT_EQ(columns(), ClanBar::DOTS_PER_ROW_UPRIGHT);
  EXPECT_FLOAT_EQ(dots().width, row_width);
}

TEST_F(ClanBarTest, AMemberSeesNoButtonOnAnyDot) {
  clan(A, {A, ME, B}, {C});
  EXPECT_EQ(row(), (std::vector<std::string>{std::string("Dot_") + A, std::string("Dot_") + ME,
                                             std::string("Dot_") + B, std::string("Wait_") + C}));
  // Covers the invited player's faded dot as well as the members' dots.
  for (const auto& c : bar->get_node("Dots")->children())
    EXPECT_EQ(dynamic_cast<qv::ui::Button*>(c.get()), nullptr) << c->name();
  ASSERT_TRUE(press(std::string("Dots/Dot_") + B));
  EXPECT_EQ(bar->_overlay(), nullptr);
}

TEST_F(ClanBarTest, TheRemoveDialogOpensOnTheHostAndItsCancelOnlyClosesIt) {
  clan(ME, {ME, A});
  ASSERT_TRUE(press(std::string("Dots/Kick_") + A));
  qv::ui::Control* dialog = bar->_overlay();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "ClanDialog");
  EXPECT_EQ(dialog->parent(), host);
  EXPECT_EQ(bar->dialog_member(), A);
  EXPECT_TRUE(WordRule::unworded(*dialog).empty());
  for (const auto& [name, size] : {std::pair{"Column/KickYes", qv::render::Vec2{380, 80}},
                                   std::pair{"Column/KickNo", qv::render::Vec2{380, 70}}}) {
    const auto* button = dialog->get_node_as<qv::ui::Button>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->minimum_size(), size) << name;
  }
  ui.layout();
  // This point lies outside the bar, whose left edge is at 14, and away from the dialog's buttons,
  // so a hit here has to come from the dialog's full-screen part.
  const qv::ui::Control* hit = ui.control_at({5, 5});
  EXPECT_TRUE(hit == dialog || dialog->is_ancestor_of(hit)) << "the backdrop takes every touch";

  ASSERT_TRUE(press("Column/KickNo", dialog));
  EXPECT_EQ(bar->_overlay(), nullptr);
  // The dialog is queued for deletion: the bar forgets it at the press, but the node stays under
  // the host until the tree steps.
  tree.step(1.0 / 60);
  EXPECT_EQ(host->find_child("ClanDialog", qv::Recursive::No), nullptr) << "freed";
}

TEST_F(ClanBarTest, ARebuildClosesTheDialogWhenItsMemberIsGoneOrTheChildNoLongerLeads) {
  clan(ME, {ME, A, B});
  ASSERT_TRUE(press(std::string("Dots/Kick_") + A));
  // An invitation rebuilds the whole bar. The dialog survives because it hangs on the host and A
  // is still in the list.
  clan(ME, {ME, A, B}, {C});
  EXPECT_NE(bar->_overlay(), nullptr) << "the member is still there";
  clan(ME, {ME, B});
  EXPECT_EQ(bar->_overlay(), nullptr) << "the member left";

  ASSERT_TRUE(press(std::string("Dots/Kick_") + B));
  ASSERT_NE(bar->_overlay(), nullptr);
  // B is still a member here, so the change of lead alone has to close the dialog.
  clan(B, {B, ME});
  EXPECT_EQ(bar->_overlay(), nullptr) << "the lead passed on";

  clan(ME, {ME, A});
  ASSERT_TRUE(press(std::string("Dots/Kick_") + A));
  // This takes the early return in `_rebuild`, which closes the dialog before any member list is
  // read.
  clan("", {});
  EXPECT_EQ(bar->_overlay(), nullptr) << "the clan is gone";
}

TEST_F(ClanBarTest, RequestsThatCannotLeaveSayNoConnection) {
  clan(ME, {ME, A});
  // The fixture's hub is not connected, so the leave request is refused and the note appears.
  ASSERT_TRUE(press("ClanLeave"));
  // Looked up after the last record: a rebuild would destroy this label and make a new hidden one.
  const auto* note = bar->get_node_as<qv::ui::Label>("Note");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->is_visible());
  EXPECT_EQ(note->text(), social::NO_CONNECTION);
  EXPECT_TRUE(bar->is_visible()) << "the bar stays as it was";

  ASSERT_TRUE(press(std::string("Dots/Kick_") + A));
  qv::ui::Control* dialog = bar->_overlay();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(press("Column/KickYes", dialog));
  // The same dialog, not one opened again, so the child can press the button once more.
  EXPECT_EQ(bar->_overlay(), dialog) << "the dialog stays open";
  EXPECT_TRUE(dialog->get_node_as<qv::ui::Label>("Column/Note")->is_visible());
}

}  // namespace
}  // namespace qavrin
