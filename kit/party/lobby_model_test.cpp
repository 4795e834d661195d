/*
 * Exercises the lobby's rules on a bare LobbyModel, with no screen, network or event loop. The
 * tests drive it through setup, the host's operations and apply_remote, then compare the whole row
 * of seats as an eight-letter string or read single counts. Since `changed` is emitted
 * synchronously, a counter connected to it can be read right after a call, which tells a silent
 * refusal from a real change. Each test builds its own models, so no state passes between tests.
 */
#include "kit/party/lobby_model.h"

#include <gtest/gtest.h>

#include <string>

namespace qavrin {
namespace {

// The permissive definition: one player is enough, and bots and levels are allowed. A refusal
// under it therefore comes from the host flag or the seats, not from the definition.
const qv::Json LAVA = {{"id", "lava"}, {"min", 1}, {"max", 8}, {"bots", true}, {"levels", true}};

// An awaited slot reads 'w' whatever its kind. Bot and blocked get letters of their own because
// both words begin with "b".
std::string kinds(const LobbyModel& m) {
  std::string out;
  // One letter a slot: me, friend, stranger, robot, empty, x for blocked, w for an awaited invitee.
  for (const LobbySlot& s : m.slots) {
    const std::string_view w = s.kind == SlotKind::Bot       ? "r"
                               : s.kind == SlotKind::Blocked ? "x"
                                                             : slot_kind_word(s.kind);
    out += s.wait ? 'w' : w[0];
  }
  return out;
}

TEST(LobbyModel, SetupSeatsMeAndBlocksBeyondTheMaximum) {
  LobbyModel m;
  int changes = 0;
  // Connected before setup, so the count shows that setup emits exactly once.
  m.changed.connect(m, [&] { ++changes; });
  m.setup({{"id", "g"}, {"max", 4}, {"extras", {{{"id", "track"}, {"options", {"a", "b"}}, {"value", 1}}}}});
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(kinds(m), "meeexxxx");
  EXPECT_EQ(m.extras, (qv::Json{{"track", 1}}));
  EXPECT_EQ(m.cap(), 4);
  EXPECT_TRUE(m.can_start());
  // Out-of-range definitions clamp.
  m.setup({{"min", 0}, {"max", 20}});
  EXPECT_EQ(m.max_players(), 8);
  EXPECT_EQ(m.min_players(), 1);
}

TEST(LobbyModel, CapAndTapsFollowTheRules) {
  LobbyModel m;
  m.setup(LAVA);
  EXPECT_EQ(m.cap(), 8);
  EXPECT_EQ(m.humans(), 1);
  m.set_cap(4);
  EXPECT_EQ(kinds(m), "meeexxxx");
  EXPECT_TRUE(m.toggle_block(1));
  EXPECT_EQ(m.cap(), 3);
  EXPECT_TRUE(m.toggle_block(1));
  EXPECT_EQ(m.cap(), 4);
  m.set_cap(8);
  EXPECT_EQ(m.slots[7].kind, SlotKind::Empty);
  // Seat 0 is mine and cannot close; 8 and -1 lie outside the array and are refused before it is
  // read.
  EXPECT_FALSE(m.toggle_block(0));
  EXPECT_FALSE(m.toggle_block(8));
  EXPECT_FALSE(m.toggle_block(-1));

  ASSERT_TRUE(m.seat(SlotKind::Friend, "דנה"));
  ASSERT_TRUE(m.seat(SlotKind::Stranger));
  // Three seats are taken, so the lower bound is max(1, 3, 1) = 3 and the 1 becomes 3.
  m.set_cap(1);
  EXPECT_EQ(m.cap(), 3);  // never below the players seated
  EXPECT_FALSE(m.toggle_block(1));
  EXPECT_EQ(m.slots[1].kind, SlotKind::Friend);
  EXPECT_EQ(m.slots[1].name, "דנה");

  m.set_cap(6);
  m.set_bots(true);
  // Six open seats less three people leave three bots; a cap of 4 below leaves one.
  EXPECT_EQ(m.bots(), 3);
  EXPECT_EQ(m.cap(), 6);
  m.set_cap(4);
  EXPECT_EQ(m.cap(), 4);
  EXPECT_EQ(m.bots(), 1);
  // Seat 3 holds the last bot. A bot does not keep its seat open, so the tap closes it.
  EXPECT_TRUE(m.toggle_block(3));
  EXPECT_EQ(m.cap(), 3);
  EXPECT_EQ(m.bots(), 0);
  m.set_bots(false);
  EXPECT_EQ(m.bots(), 0);
}

TEST(LobbyModel, BotsFillEveryOpenSeatAndCapBlocksFromTheEnd) {
  LobbyModel m;
  m.setup(LAVA);
  m.set_bots(true);
  EXPECT_EQ(m.bots(), 7);
  EXPECT_EQ(m.start_config()["bots"], 7);
  m.set_cap(5);
  EXPECT_EQ(kinds(m), "mrrrrxxx");
  m.set_bots(false);
  EXPECT_EQ(kinds(m), "meeeexxx");
}

TEST(LobbyModel, HintsAndHostOnlyOperations) {
  struct Case {
    qv::Json def;
    bool host;
    bool bots;
    bool can;
    std::string hint;
  };
  // One player of two is too few without bots; in the second row bots fill three seats and count
  // towards the minimum. The third row has enough players, so only the host flag refuses.
  const Case cases[] = {
      {{{"min", 2}, {"max", 4}, {"bots", true}}, true, false, false, "צריך עוד שחקנים"},
      {{{"min", 2}, {"max", 4}, {"bots", true}}, true, true, true, ""},
      {LAVA, false, false, false, "ממתינים שמי שפתח יתחיל"},
      {LAVA, true, false, true, ""},
  };
  for (const Case& c : cases) {
    LobbyModel m;
    m.setup(c.def, c.host);
    m.set_bots(c.bots);
    EXPECT_EQ(m.can_start(), c.can) << c.def.dump();
    EXPECT_EQ(m.start_hint(), c.hint) << c.def.dump();
  }
  LobbyModel m;
  m.setup({{"min", 2}, {"max", 4}, {"bots", true}});
  m.set_bots(true);
  EXPECT_EQ(m.start_config()["bots"], 3);
  m.set_level(2);  // no levels
  EXPECT_EQ(m.level, 0);
  m.waiting_block = true;
  EXPECT_FALSE(m.can_start());
  EXPECT_EQ(m.start_hint(), "מחכים לחברים");

  LobbyModel guest;
  guest.setup(LAVA, false);
  int changes = 0;
  // Connected after setup, so a count of 0 means that none of the refused operations emitted.
  guest.changed.connect(guest, [&] { ++changes; });
  EXPECT_FALSE(guest.toggle_block(3));
  guest.set_level(2);
  guest.set_bots(true);
  guest.set_search_more(true);
  EXPECT_EQ(guest.level, 0);
  EXPECT_FALSE(guest.bots_on);
  EXPECT_FALSE(guest.search_more);
  EXPECT_EQ(changes, 0);
}

TEST(LobbyModel, ExtraOptionIndexIsRangeChecked) {
  LobbyModel m;
  m.setup({{"extras", {{{"id", "track"}, {"options", {"a", "b", "c"}}}}}});
  int changes = 0;
  m.changed.connect(m, [&] { ++changes; });
  // Three options give the valid indices 0 to 2; 3 is the first one past the end.
  for (int bad : {-1, 3, 99}) {
    m.set_extra("track", bad);
    EXPECT_EQ(m.extras["track"], 0) << bad;
  }
  m.set_extra("nope", 1);
  EXPECT_FALSE(m.extras.contains("nope"));
  EXPECT_EQ(changes, 0);
  m.set_extra("track", 2);
  EXPECT_EQ(m.extras["track"], 2);
  EXPECT_EQ(changes, 1);
}

TEST(LobbyModel, ApplyRemoteRebuildsTheSeats) {
  LobbyModel m;
  m.setup(LAVA);
  m.apply_remote({{5, "G1"}, {9, "B2"}}, 9, false, true, 2, 0, 4);
  EXPECT_EQ(kinds(m), "msrrxxxx");
  EXPECT_EQ(m.slots[1].kc, "G1");
  EXPECT_FALSE(m.host);
  EXPECT_EQ(m.max_players(), 4);
  EXPECT_EQ(m.level, 2);

  LobbyModel h;
  h.setup(LAVA);
  h.apply_remote({{5, ""}}, 5, true, false, 0, 2, 4);
  EXPECT_EQ(kinds(h), "mwwexxxx");
  // One invitee has come in and one is still awaited: three seats are held, but only two count as
  // humans.
  h.apply_remote({{5, ""}, {6, ""}}, 5, true, false, 0, 1, 4);
  EXPECT_EQ(h.humans(), 2);
  EXPECT_EQ(kinds(h), "mswexxxx");
  // The room's cap closes empty seats from the end, never players or awaited ones.
  h.apply_remote({{5, ""}, {6, ""}}, 5, true, false, 0, 1, 8, 2);
  // The cap asks for two open seats, but three are held, so only the five empty ones behind them
  // close.
  EXPECT_EQ(kinds(h), "mswxxxxx");
}

TEST(LobbyModel, DuplicatePlayersTakeOneSeatAndTheOverflowIsCounted) {
  LobbyModel m;
  m.setup(LAVA);
  // Four entries name two players. The repeats take no seat and do not count as unseated either.
  m.apply_remote({{1, "G1"}, {2, "B1"}, {2, "B1"}, {1, "G1"}}, 1, true, false, 0, 0, 8);
  EXPECT_EQ(m.humans(), 2);
  EXPECT_EQ(m.unseated(), 0);
  // Six players in a room of four: four are seated, two are not, and the model says so.
  m.apply_remote({{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}}, 1, false, false, 0, 0, 4);
  EXPECT_EQ(m.humans(), 4);
  EXPECT_EQ(m.unseated(), 2);
}

}  // namespace
}  // namespace qavrin
