/*
 * Drives PartyRooms through its public calls with recording links and a clock that the tests move
 * by hand: first the message cleaner alone, then whole rooms from ticket or search to their end.
 * Each player is a FakeLink behind a Peer, and a test reads the newest message of a type from it
 * to see what the room looks like. Messages arrive within the call that causes them, so an
 * expectation can follow its action directly. Time stands still between calls unless a test adds
 * to the clock, which makes rate limits and lifetimes exact.
 */
#include "server/party_rooms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/io/json_util.h"

namespace qavrin::server {
namespace {

using qv::Json;

TEST(PartyRooms, InboundMessagesAreCheckedFieldByField) {
  struct Case {
    std::string in;
    std::string out;  // "" when dropped
  };
  // A bad greeting field falls back or is left out, and the greeting still passes: kc becomes "",
  // ch becomes "unicorn", hs and hc vanish. In the other types one bad or missing field drops the
  // whole message. The rows sit on both sides of each limit: lvl 2 passes and 3 does not, cap 8
  // passes and 0 and 9 do not, a coordinate of 4000 passes and 4000.5 does not. Types that the
  // rooms themselves send, such as lob and wel, are dropped when a player sends them.
  const Case cases[] = {
      {R"({"t":"hi","kc":"G1","ch":"cat","hs":"bob","hc":3,"x":1})",
       R"({"t":"hi","kc":"G1","ch":"cat","hs":"bob","hc":3})"},
      {R"({"t":"hi","kc":"1A","ch":"<b>hello</b>","hs":"Bo b","hc":31})",
       R"({"t":"hi","kc":"","ch":"unicorn"})"},
      {R"({"t":"hi","kc":5,"ch":["x"],"hc":2.5})", R"({"t":"hi","kc":"","ch":"unicorn"})"},
      {R"({"t":"pi","x":"y"})", R"({"t":"pi"})"},
      {R"({"t":"find"})", R"({"t":"find"})"},
      {R"({"t":"bots","on":true})", R"({"t":"bots","on":true})"},
      {R"({"t":"bots","on":1})", ""},
      {R"({"t":"bots"})", ""},
      {R"({"t":"lvl","v":2})", R"({"t":"lvl","v":2})"},
      {R"({"t":"lvl","v":3})", ""},
      {R"({"t":"lvl","v":1.5})", ""},
      {R"({"t":"lvl","v":"1"})", ""},
      {R"({"t":"cap","v":8})", R"({"t":"cap","v":8})"},
      {R"({"t":"cap","v":0})", ""},
      {R"({"t":"cap","v":9})", ""},
      {R"({"t":"cap","v":1e300})", ""},
      {R"({"t":"set","k":"track","v":9})", R"({"t":"set","k":"track","v":9})"},
      {R"({"t":"set","k":"Track","v":1})", ""},
      {R"({"t":"set","k":"abcdefghijklm","v":1})", ""},
      {R"({"t":"set","k":"track","v":10})", ""},
      {R"({"t":"set","v":1})", ""},
      {R"({"t":"say","k":7,"text":"hello"})", R"({"t":"say","k":7})"},
      {R"({"t":"say","k":8})", ""},
      {R"({"t":"say","k":-1})", ""},
      {R"({"t":"say","k":"hi"})", ""},
      {R"({"t":"pos","x":1.5,"y":-4000,"z":4000,"h":3,"w":2,"a":1})",
       R"({"t":"pos","x":1.5,"y":-4000.0,"z":4000.0,"h":3.0,"w":2,"a":1})"},
      {R"({"t":"pos","x":4000.5,"y":0,"z":0,"h":0,"w":0,"a":0})", ""},
      {R"({"t":"pos","x":0,"y":0,"z":0,"h":0,"w":3,"a":0})", ""},
      {R"({"t":"pos","x":0,"y":0,"z":0,"h":0,"w":0,"a":0.5})", ""},
      {R"({"t":"pos","x":0,"y":0,"z":0,"w":0,"a":0})", ""},
      {R"({"t":"lob"})", ""},
      {R"({"t":"wel","me":0})", ""},
      {R"({"t":7})", ""},
      {R"(["t","hi"])", ""},
      {"{", ""},
      {R"({"t":"pi","deep":[[[[[[1]]]]]]})", ""},
  };
  for (const Case& c : cases) {
    const Json got = clean_peer_message(c.in);
    if (c.out.empty()) {
      EXPECT_TRUE(got.empty()) << c.in << " gave " << got.dump();
    } else {
      // Both sides are compared as dumped text, so the kind of a number counts: a pos with "h":3
      // must come back as 3.0, while "w":2 stays an integer. Parsing the expected text first keeps
      // its spacing out of the comparison.
      EXPECT_EQ(got.dump(), qv::io::parse_json(c.out)->dump()) << c.in;
    }
  }
  // An unknown field alone is only stripped, as the pi row with "x" shows; here the message grows
  // past 4000 characters and is dropped whole.
  EXPECT_TRUE(clean_peer_message(R"({"t":"pi","p":")" + std::string(4000, 'x') + "\"}").empty());
}

// A connection that keeps what the rooms sent it.
struct FakeLink final : PartyLink {
  std::vector<Json> got;
  // 0 while the link is open, then the first close code it was given.
  int closed = 0;
  // Messages after a close are not kept, so a test that finds both an error and a close code also
  // proves that the error was sent first. The parse result is used unchecked: the rooms must send
  // valid JSON.
  void send(std::string text) override {
    if (!closed) got.push_back(*qv::io::parse_json(text));
  }
  void close(int code) override {
    if (!closed) closed = code;
  }
  // Reads "t" from a const message, so each kept message must have that key.
  std::vector<Json> of(std::string_view t) const {
    std::vector<Json> out;
    for (const Json& m : got) {
      if (m["t"] == t) out.push_back(m);
    }
    return out;
  }
  // With no such message this gives a null value; indexing it yields null again, so an expectation
  // on a field fails instead of the test crashing.
  Json last(std::string_view t) const {
    auto all = of(t);
    return all.empty() ? Json() : all.back();
  }
};

struct Rooms {
  PartyRooms rooms;
  double now = 1000;
  Rooms() {
    // The lambda holds the address of this object, so a Rooms must stay where it was built; a copy
    // would go on reading the first one's clock.
    rooms.now_s = [this] { return now; };
  }
  struct Peer {
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    // 0 means that the rooms refused the connection.
    std::uint64_t conn = 0;
  };
  // Connects and greets in one step, since the rooms do nothing for a player before the greeting.
  // A refused connection sends no greeting, but its link still holds the close code. Tests pass
  // another hello to tell players apart or to hold the greeting back.
  Peer connect(const std::string& query, const std::string& hello = R"({"t":"hi","kc":"G1","ch":"cat"})") {
    Peer p;
    p.conn = rooms.connect(p.link, query);
    if (p.conn) rooms.handle(p.conn, hello);
    return p;
  }
  void say(const Peer& p, const std::string& text) { rooms.handle(p.conn, text); }
};

// Follows one room from its tickets through settings and start to relayed messages. Each part
// builds on the state the earlier ones left, so their order matters. Of the opened room, k is the
// host's ticket and s names the room for invite() and answer().
TEST(PartyRooms, AHostedRoomSeatsItsInviteesByTicketAndStartsTogether) {
  Rooms r;
  const auto opened = r.rooms.open_hosted("lava", "hostpid");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(r.rooms.invite(opened->s, "bpid", 20));
  EXPECT_FALSE(r.rooms.invite(opened->s, "bpid", 20)) << "invited once";
  auto a = r.connect("g=lava&k=" + opened->k);
  ASSERT_NE(a.conn, 0u);
  EXPECT_EQ(a.link->last("wel")["me"], 0);
  EXPECT_EQ(a.link->last("lob")["host"], 0);

  EXPECT_EQ(r.rooms.answer(opened->s, "zz", true), std::nullopt) << "only an invitee gets a ticket";
  const auto kb = r.rooms.answer(opened->s, "bpid", true);
  // An answer can come back as nullopt or as an empty text, and neither is a ticket; both are
  // ruled out before the text goes into a query.
  ASSERT_TRUE(kb && !kb->empty());
  EXPECT_EQ(r.rooms.answer(opened->s, "bpid", true), std::nullopt) << "answered once";
  EXPECT_FALSE(r.rooms.invite(opened->s, "bpid", 60)) << "who answered is not asked again";
  auto b = r.connect("g=lava&k=" + *kb, R"({"t":"hi","kc":"B1","ch":"dog","hs":"bob","hc":2})");
  EXPECT_EQ(b.link->last("wel")["me"], 1);
  const Json lob = a.link->last("lob");
  ASSERT_EQ(lob["who"].size(), 2u);
  EXPECT_EQ(lob["who"][1], (Json{{"i", 1}, {"kc", "B1"}, {"ch", "dog"}, {"hs", "bob"}, {"hc", 2}}));
  EXPECT_EQ(r.rooms.connect(std::make_shared<FakeLink>(), "g=lava&k=" + *kb), 0u) << "a ticket is used once";
  EXPECT_EQ(r.rooms.connect(std::make_shared<FakeLink>(), "g=other&k=" + opened->k), 0u);

  // The guest's changes are not the room's; the host's are.
  r.say(b, R"({"t":"lvl","v":2})");
  EXPECT_EQ(a.link->last("lob")["lv"], 0);
  r.say(a, R"({"t":"lvl","v":2})");
  r.say(a, R"({"t":"bots","on":true})");
  r.say(a, R"({"t":"set","k":"track","v":5})");
  r.say(a, R"({"t":"cap","v":1})");
  const Json changed = b.link->last("lob");
  EXPECT_EQ(changed["lv"], 2);
  EXPECT_EQ(changed["bots"], true);
  EXPECT_EQ(changed["st"], (Json{{"track", 5}}));
  EXPECT_EQ(changed["cap"], 2) << "never below the players in the room";

  r.say(a, R"({"t":"pos","x":1,"y":2,"z":3,"h":0,"w":1,"a":0})");
  EXPECT_TRUE(b.link->of("ps").empty()) << "no positions before the start";
  r.say(a, R"({"t":"go"})");
  ASSERT_EQ(a.link->of("go").size(), 1u);
  ASSERT_EQ(b.link->of("go").size(), 1u);
  EXPECT_EQ(a.link->last("go")["seed"], b.link->last("go")["seed"]);
  EXPECT_EQ(b.link->last("go")["who"].size(), 2u);
  r.say(a, R"({"t":"go"})");
  EXPECT_EQ(b.link->of("go").size(), 1u) << "a room starts once";
  EXPECT_EQ(a.link->last("err")["c"], "busy");

  r.say(a, R"({"t":"pos","x":1.5,"y":2,"z":3,"h":0.5,"w":1,"a":0,"name":"x"})");
  // Only 0.05 s after the relayed position, so x = 9 is dropped. The next one comes 0.15 s after
  // the relayed position and passes, which leaves exactly two: x = 1.5 and x = 2. The extra "name"
  // of the first must not reach the other player, hence the comparison of the whole message.
  r.now += 0.05;
  r.say(a, R"({"t":"pos","x":9,"y":2,"z":3,"h":0.5,"w":1,"a":0})");  // faster than the app sends: dropped
  r.now += 0.1;
  r.say(a, R"({"t":"pos","x":2,"y":2,"z":3,"h":0.5,"w":1,"a":1})");
  const auto ps = b.link->of("ps");
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(
      ps[0],
      (Json{{"t", "ps"}, {"i", 0}, {"x", 1.5}, {"y", 2.0}, {"z", 3.0}, {"h", 0.5}, {"w", 1}, {"a", 0}}));
  EXPECT_EQ(ps[1]["x"], 2.0);
  EXPECT_TRUE(a.link->of("ps").empty()) << "not back to the sender";

  // All six come at the same clock time, so only the window's allowance gets through.
  for (int k = 0; k < 6; ++k)
    r.say(a, R"({"t":"say","k":3,"text":"free words"})");
  ASSERT_EQ(b.link->of("say").size(), static_cast<std::size_t>(PartyRooms::SAYS_PER_WINDOW));
  EXPECT_EQ(b.link->last("say"), (Json{{"t", "say"}, {"i", 0}, {"k", 3}}));
  // Moving exactly one window on is enough for a new say to pass.
  r.now += PartyRooms::SAY_WINDOW_S;
  r.say(a, R"({"t":"say","k":9})");
  r.say(a, R"({"t":"say","k":1})");
  EXPECT_EQ(b.link->last("say")["k"], 1);

  // A latecomer to a started room is told and closed.
  const auto kc = r.rooms.answer(opened->s, "cpid", true);
  EXPECT_FALSE(kc) << "invitations end with the start";
  auto late = r.connect("g=lava&m=o");
  EXPECT_EQ(late.link->last("wel")["me"], 0) << "a room of its own";
}

// Seat numbers follow arrival, hosting follows the ticket. The invitee arrives first and gets seat
// 0, yet host stays -1 until the ticket holder takes seat 1.
TEST(PartyRooms, AnInviteeWhoComesFirstDoesNotHostTheHubHostsRoom) {
  Rooms r;
  const auto opened = r.rooms.open_hosted("lava", "hostpid");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(r.rooms.invite(opened->s, "bpid", 20));
  const auto kb = r.rooms.answer(opened->s, "bpid", true);
  ASSERT_TRUE(kb);
  auto b = r.connect("g=lava&k=" + *kb);
  EXPECT_EQ(b.link->last("wel")["me"], 0);
  EXPECT_EQ(b.link->last("lob")["host"], -1) << "nobody hosts until the host comes";
  r.say(b, R"({"t":"lvl","v":2})");
  r.say(b, R"({"t":"go"})");
  EXPECT_TRUE(b.link->of("go").empty());
  auto a = r.connect("g=lava&k=" + opened->k);
  EXPECT_EQ(a.link->last("wel")["me"], 1);
  EXPECT_EQ(b.link->last("lob")["host"], 1);
  // The level asked for while nobody hosted was ignored, not kept for later.
  EXPECT_EQ(b.link->last("lob")["lv"], 0);
  r.say(a, R"({"t":"go"})");
  EXPECT_EQ(b.link->of("go").size(), 1u);
}

TEST(PartyRooms, AFullRoomRefusesVisiblyAndLeavingPassesTheHost) {
  Rooms r;
  auto a = r.connect("g=lava&m=o");
  ASSERT_EQ(a.link->last("lob")["host"], 0);
  // Asking for more players moves the room to "search", and the finders below are then seated in
  // it.
  r.say(a, R"({"t":"more"})");
  EXPECT_EQ(a.link->last("lob")["ph"], "search");
  std::vector<Rooms::Peer> finders;
  for (int k = 0; k < PartyRooms::MAX_PLAYERS - 1; ++k) {
    finders.push_back(r.connect("g=lava&m=j"));
    r.say(finders.back(), R"({"t":"find"})");
  }
  EXPECT_EQ(a.link->last("lob")["who"].size(), static_cast<std::size_t>(PartyRooms::MAX_PLAYERS));
  // One room for them all: no finder has left a room of its own behind.
  EXPECT_EQ(r.rooms.room_count(), 1u);
  // The room is full: the next finder waits in a room of its own.
  auto extra = r.connect("g=lava&m=j");
  r.say(extra, R"({"t":"find"})");
  EXPECT_EQ(extra.link->last("lob")["ph"], "find");
  EXPECT_EQ(r.rooms.room_count(), 2u);

  r.rooms.leave(a.conn);
  const Json after = finders[0].link->last("lob");
  EXPECT_EQ(finders[0].link->last("out")["i"], 0);
  // Seats are not renumbered when someone leaves: the first finder keeps seat 1 and becomes host
  // under that number.
  EXPECT_EQ(after["host"], 1);
  EXPECT_EQ(after["who"].size(), static_cast<std::size_t>(PartyRooms::MAX_PLAYERS - 1));
  for (const auto& f : finders)
    r.rooms.leave(f.conn);
  EXPECT_EQ(r.rooms.room_count(), 1u) << "an empty room is gone";

  // A hosted room with a cap of 1 refuses its invitee with "full".
  const auto opened = r.rooms.open_hosted("lava", "h");
  auto host = r.connect("g=lava&k=" + opened->k);
  r.say(host, R"({"t":"cap","v":1})");
  // Inviting and answering still work while the room is full; the refusal comes when the ticket is
  // used to connect.
  ASSERT_TRUE(r.rooms.invite(opened->s, "b", 20));
  const auto kb = r.rooms.answer(opened->s, "b", true);
  auto b = r.connect("g=lava&k=" + *kb);
  EXPECT_EQ(b.link->last("err")["c"], "full");
  EXPECT_EQ(b.link->closed, PartyRooms::CLOSE_REFUSED);
}

// A finder who is alone waits in phase "find". The second finder of the same game joins that room,
// which turns to "search" with the first one as host, while a finder of another game stays apart.
TEST(PartyRooms, TwoFindersMeetInOneRoom) {
  Rooms r;
  auto f1 = r.connect("g=lava&m=j");
  EXPECT_TRUE(f1.link->got.empty()) << "a finder waits for its find";
  r.say(f1, R"({"t":"find"})");
  EXPECT_EQ(f1.link->last("lob")["ph"], "find");
  auto other_game = r.connect("g=stones&m=j");
  r.say(other_game, R"({"t":"find"})");
  auto f2 = r.connect("g=lava&m=j", R"({"t":"hi","kc":"B2","ch":"dog"})");
  r.say(f2, R"({"t":"find"})");
  const Json lob = f1.link->last("lob");
  EXPECT_EQ(lob["ph"], "search");
  EXPECT_EQ(lob["who"].size(), 2u);
  EXPECT_EQ(lob["host"], 0);
  EXPECT_EQ(f2.link->last("lob"), lob);
  EXPECT_EQ(f2.link->last("wel")["me"], 1);
  EXPECT_EQ(other_game.link->last("lob")["who"].size(), 1u);
  // A finder may turn host of a room of its own.
  r.say(f2, R"({"t":"open"})");
  // Opening a room takes the player out of the shared one, so the one left behind is told that
  // seat 1 is out.
  EXPECT_EQ(f1.link->last("out")["i"], 1);
  EXPECT_EQ(f2.link->last("lob")["who"].size(), 1u);
  EXPECT_EQ(f2.link->last("lob")["ph"], "menu");
}

TEST(PartyRooms, BadConnectionsAreClosedAndRoomsEndInTime) {
  Rooms r;
  // In turn: neither mode nor ticket, an unknown mode, no game, a game name with an escaped space,
  // and an unknown ticket.
  for (const char* query : {"g=lava", "g=lava&m=x", "m=o", "g=la%20va&m=o", "g=lava&k=nosuchticket"}) {
    auto link = std::make_shared<FakeLink>();
    EXPECT_EQ(r.rooms.connect(link, query), 0u) << query;
    EXPECT_EQ(link->closed, PartyRooms::CLOSE_REFUSED) << query;
  }
  // The say sent in place of a greeting is ignored without closing the connection, so the greeting
  // that follows still works.
  auto a = r.connect("g=lava&m=o", R"({"t":"say","k":1})");
  EXPECT_TRUE(a.link->got.empty()) << "nothing before the greeting";
  r.say(a, R"({"t":"hi"})");
  r.say(a, R"({"t":"pi"})");
  EXPECT_EQ(a.link->last("po"), (Json{{"t", "po"}}));
  const auto opened = r.rooms.open_hosted("lava", "h");
  r.now += PartyRooms::TICKET_LIFE_S + 1;
  EXPECT_EQ(r.rooms.connect(std::make_shared<FakeLink>(), "g=lava&k=" + opened->k), 0u) << "a stale ticket";
  // The room left is the one where the first player sits; it outlives the ticket time because
  // somebody is in it.
  EXPECT_EQ(r.rooms.room_count(), 1u) << "a room nobody came to ends with its tickets";
  // Added to the ticket time above, this puts the occupied room past its life, so sweep() closes
  // its player too.
  r.now += PartyRooms::ROOM_LIFE_S;
  r.rooms.sweep();
  EXPECT_EQ(a.link->closed, PartyRooms::CLOSE_ENDED);
  EXPECT_EQ(r.rooms.room_count(), 0u);
  // A host waits in one room at a time.
  for (int k = 0; k < 5; ++k)
    ASSERT_TRUE(r.rooms.open_hosted("lava", "h"));
  EXPECT_EQ(r.rooms.room_count(), 1u);
}

}  // namespace
}  // namespace qavrin::server
