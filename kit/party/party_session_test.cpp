/*
 * Drives a real session in a scene tree against a local test room and a scripted hub. The room's
 * texts go in through the socket, and the results are read from the lobby model, the session's
 * signals, the messages the room received and the requests the hub kept. Socket traffic runs in
 * real time, while the session's deadlines follow a clock that the tests move by hand.
 */
#include "kit/party/party_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "kit/party/test_room.h"

namespace qavrin {
namespace {

using qavrin::testing::TestRoom;

// The game most tests play; those that need extras or another maximum call setup again with their
// own definition.
const qv::Json LAVA = {{"id", "lava"}, {"min", 1}, {"max", 8}, {"bots", true}, {"levels", true}};

// A family hub that the test scripts: its answer to a room request comes at once (or never), and every
// request is kept.
class FakeHub final : public PartyHub {
 public:
  bool online = true;
  bool signed_in = true;
  qv::Json answer;  // the "gvs" sent in answer to party_open, or null for none
  std::vector<qv::Json> sent;

  bool is_online() const override { return online; }
  bool is_signed_in() const override { return signed_in; }
  bool in_clan() const override { return true; }
  bool party_open(const std::string& game, const std::vector<std::string>& invitees, bool all_friends,
                  bool with_clan) override {
    sent.push_back({{"t", "gvo"}, {"g", game}, {"inv", invitees}, {"fr", all_friends}, {"clan", with_clan}});
    // Emitted from inside the request, so begin_open must already be listening and goes on without
    // a pause. With a null answer the hub stays silent and begin_open waits until its time is up.
    if (!answer.is_null()) party_session.emit(answer);
    return true;
  }
  bool send_msg(const qv::Json& msg) override {
    sent.push_back(msg);
    return true;
  }
  // Skip and cancel go through send_msg, so count sees them like other requests.
  bool party_skip(const std::string& s) override { return send_msg({{"t", "gvn"}, {"s", s}}); }
  bool party_cancel(const std::string& s) override { return send_msg({{"t", "gvc"}, {"s", s}}); }
  int count(std::string_view t) const {
    return static_cast<int>(std::ranges::count_if(sent, [&](const qv::Json& m) { return m["t"] == t; }));
  }
};

// The tree is declared first and so destroyed last: the session it owns outlives the hub and the
// model, which it holds only weakly.
struct Harness {
  qv::SceneTree tree;
  TestRoom room;
  FakeHub hub;
  LobbyModel model;
  PartySession* session = nullptr;
  std::int64_t clock_ms = 1'000'000;
  std::vector<qv::Json> starts;
  std::vector<std::string> notices;
  int offline = 0, found = 0;

  Harness() {
    // The tree owns the session; the pointer kept here is valid until a test frees the node or
    // removes it.
    session = tree.root()->add_child(std::make_unique<PartySession>());
    session->game_id = "lava";
    session->conf = {{"base", room.base()}, {"origin", "http://127.0.0.1:8480"}};
    session->look = {{"kc", "G1"}, {"ch", "cat"}};
    // Stands still unless a test moves it, so deadlines can be checked to the millisecond however
    // long the socket takes.
    session->now_ms = [this] { return clock_ms; };
    session->go.connect(*session, [this](const qv::Json& c) { starts.push_back(c); });
    session->notice.connect(*session, [this](const std::string& n) { notices.push_back(n); });
    session->offline.connect(*session, [this] { ++offline; });
    session->lobby_found.connect(*session, [this] { ++found; });
    // The session does not see this model until a test or open_as_host passes it on.
    model.setup(LAVA);
  }
  bool wait(const std::function<bool()>& done, double limit_s = 10.0) {
    return tree.run_until_realtime(done, limit_s);
  }
  // The messages the room received of type `t`, as JSON.
  std::vector<qv::Json> got(std::string_view t) const {
    std::vector<qv::Json> out;
    for (const std::string& text : room.received()) {
      qv::Json m = *qv::io::parse_json(text);
      if (m["t"] == t) out.push_back(m);
    }
    return out;
  }
  // Sends room messages and waits until the session has read them (a "po" after them comes back last).
  void room_says(std::initializer_list<std::string> texts) {
    for (const std::string& t : texts)
      room.send(t);
    // The condition never holds, so this runs the tree for about 0.2 s in all. With an empty list
    // it is a plain wait that gives the session's own messages time to reach the room.
    for (int k = 0; k < 20; ++k)
      tree.run_until_realtime([] { return false; }, 0.01);
  }
  // Needs the hub and its answer to be set beforehand; without a hub the session opens an
  // anonymous room. The welcome gives index 0, which the states built by lob name as host.
  void open_as_host() {
    session->set_model(&model);
    session->begin_open({"p1", "p2"});
    ASSERT_TRUE(wait([&] { return session->active(); }));
    room_says({R"({"t":"wel","me":0})"});
  }
};

// A menu state with host 0, a maximum of 8 and a cap of 8. The extra text goes in after the player
// list, so it has to begin with a comma.
std::string lob(std::string_view who, std::string_view extra = "") {
  return std::string(R"({"t":"lob","ph":"menu","host":0,"bots":false,"can":true,"max":8,"cap":8,"who":[)") +
         std::string(who) + "]" + std::string(extra) + "}";
}

constexpr std::string_view ME = R"({"i":0,"kc":"G1"})";
constexpr std::string_view TWO = R"({"i":0,"kc":"G1"},{"i":1,"kc":"B1"})";

TEST(PartySession, HostOpensThroughTheHubAndAwaitsItsInvitees) {
  Harness h;
  // Two invitees with 20 s each; the 2 s grace makes the expected deadline 22000 ms away.
  h.hub.answer = {{"t", "gvs"}, {"s", "room1"}, {"k", "key 1"}, {"ids", {"p1", "p2"}}, {"ms", 20000}};
  h.session->hub = &h.hub;
  h.open_as_host();
  // The space in the ticket arrives escaped in the address.
  EXPECT_EQ(h.room.target(), "/api/party/ws?g=lava&k=key%201");
  ASSERT_EQ(h.hub.count("gvo"), 1);
  EXPECT_EQ(h.hub.sent[0]["inv"], (qv::Json{"p1", "p2"}));
  EXPECT_EQ(h.session->invite_s, "room1");
  ASSERT_EQ(h.session->pending().size(), 2u);
  EXPECT_EQ(h.session->pending()[0].second, h.clock_ms + 22000);

  h.room_says({lob(ME)});
  EXPECT_EQ(h.model.slots[1].wait, true);
  EXPECT_EQ(h.model.slots[2].wait, true);
  EXPECT_TRUE(h.model.waiting_block);
  EXPECT_EQ(h.model.start_hint(), "מחכים לחברים");
  // Sent while two invitees are awaited, so it must go nowhere; the single start request counted
  // at the end shows that it did.
  h.session->request_go();

  // A yes: counted once, only for an invitee of this room.
  h.hub.party_result.emit({{"s", "room1"}, {"id", "p1"}, {"ok", true}});
  // Three that must not count: a repeated yes, an id that was never invited and an answer for
  // another room.
  h.hub.party_result.emit({{"s", "room1"}, {"id", "p1"}, {"ok", true}});
  h.hub.party_result.emit({{"s", "room1"}, {"id", "zz"}, {"ok", true}});
  h.hub.party_result.emit({{"s", "other"}, {"id", "p2"}, {"ok", true}});
  EXPECT_EQ(h.session->accepted_n, 1);
  EXPECT_EQ(h.session->pending_count(), 1);
  // One accepted and one awaited still make two waiting slots.
  EXPECT_EQ(h.model.slots[1].wait && h.model.slots[2].wait, true);
  EXPECT_TRUE(h.model.waiting_block);

  // The one who said yes arrives: one awaited slot remains.
  h.room_says({lob(TWO)});
  EXPECT_EQ(h.session->accepted_n, 0);
  EXPECT_EQ(h.session->pending_count(), 1);
  EXPECT_EQ(h.model.slots[1].kind, SlotKind::Stranger);
  EXPECT_TRUE(h.model.slots[2].wait);

  // The other's time runs out.
  h.clock_ms += 22001;
  h.tree.step(0.016);
  EXPECT_EQ(h.session->pending_count(), 0);
  EXPECT_FALSE(h.model.waiting_block);
  h.session->request_go();
  h.room_says({});
  EXPECT_EQ(h.got("go").size(), 1u);
}

TEST(PartySession, AnArrivalEndsTheWaitOfTheFirstInviteeAndSkipUnlocks) {
  Harness h;
  // Of six ids three remain: 7 is no text, the second "a" is a repeat and the last is empty. The
  // time "soon" is no number, so the default applies.
  h.hub.answer = {{"t", "gvs"}, {"s", "r"}, {"k", "k"}, {"ids", {"a", "b", "c", 7, "a", ""}}, {"ms", "soon"}};
  h.session->hub = &h.hub;
  h.open_as_host();
  ASSERT_EQ(h.session->pending_count(), 3);  // ids validated: texts, each once
  EXPECT_EQ(h.session->pending()[0].second, h.clock_ms + PartySession::DEFAULT_MS + 2000);
  // The second state brings one more player without any yes before it, so the oldest awaited
  // invitee, "a", makes way.
  h.room_says({lob(ME), lob(TWO)});
  ASSERT_EQ(h.session->pending_count(), 2);
  EXPECT_EQ(h.session->pending()[0].first, "b");
  h.session->skip_wait();
  EXPECT_EQ(h.hub.count("gvn"), 1);
  EXPECT_FALSE(h.model.waiting_block);
  EXPECT_TRUE(h.model.can_start());
  // A further state must not bring back a lock that the host has skipped.
  h.room_says({lob(TWO)});
  EXPECT_FALSE(h.model.waiting_block);
}

TEST(PartySession, SendsOnlyTheHostsOwnChanges) {
  Harness h;
  // "track" has wire values that differ from its option numbers, "mood" has none; the room will
  // report only "track".
  h.model.setup({{"id", "lava"},
                 {"bots", true},
                 {"levels", true},
                 {"extras",
                  {{{"id", "track"}, {"options", {"a", "b", "c"}}, {"vals", {2, 5, 9}}},
                   {{"id", "mood"}, {"options", {"a", "b"}}}}}});
  h.session->set_model(&h.model);
  h.session->begin_open();  // no hub: an anonymous room
  ASSERT_TRUE(h.wait([&] { return h.session->active(); }));
  EXPECT_EQ(h.room.target(), "/api/party/ws?g=lava&m=o");
  h.room_says({R"({"t":"wel","me":0})"});
  h.model.set_cap(4);  // before any room state: no "cap"
  h.room_says({});
  EXPECT_TRUE(h.got("cap").empty());

  // Reports a cap and "track", which from here on lets changes of both be sent.
  h.room_says({lob(ME, R"(,"st":{"track":5})")});
  EXPECT_EQ(h.model.extras["track"], 1);  // wire value 5 is option 1
  h.model.set_bots(true);
  // A real change again, because the state above set the cap back to 8.
  h.model.set_cap(4);
  h.model.set_level(2);
  h.model.set_extra("track", 2);
  h.model.set_extra("mood", 1);  // not reported by the room: never sent
  // On, off and on again must end in a single request.
  h.model.set_search_more(true);
  h.model.set_search_more(false);
  h.model.set_search_more(true);
  h.room_says({});
  EXPECT_EQ(h.got("bots").at(0)["on"], true);
  EXPECT_EQ(h.got("cap").at(0)["v"], 4);
  EXPECT_EQ(h.got("lvl").at(0)["v"], 2);
  ASSERT_EQ(h.got("set").size(), 1u);
  // Option 2 of "track" goes out as its wire value, 9.
  EXPECT_EQ(h.got("set")[0], (qv::Json{{"t", "set"}, {"k", "track"}, {"v", 9}}));
  EXPECT_EQ(h.got("more").size(), 1u);
  // The room echoes the settings: nothing more goes.
  const auto before = h.room.received().size();
  // The same values the host has just sent, now coming from the room; the unchanged message count
  // shows that they do not bounce back.
  h.room_says({R"({"t":"lob","ph":"menu","host":0,"bots":true,"can":true,"max":8,"cap":4,"lv":2,)"
               R"("st":{"track":9},"who":[{"i":0}]})"});
  EXPECT_EQ(h.room.received().size(), before);
}

TEST(PartySession, AGuestSendsNothingAndAFinderFindsItsRoomOnce) {
  Harness h;
  h.session->set_model(&h.model);
  h.session->begin_find();
  // Two messages are due, the greeting and then the search, and their order is checked below.
  ASSERT_TRUE(h.wait([&] { return h.room.received().size() >= 2; }));
  EXPECT_EQ(h.room.target(), "/api/party/ws?g=lava&m=j");
  EXPECT_EQ(h.room.received()[0], R"({"t":"hi","kc":"G1","ch":"cat"})");
  EXPECT_EQ(h.room.received()[1], R"({"t":"find"})");
  // The searching state finds nothing yet, the first menu state reports the lobby, and its repeat
  // must not report it again.
  h.room_says({R"({"t":"wel","me":3})",
               R"({"t":"lob","ph":"find","host":-1,"bots":false,"can":false,"who":[{"i":3}]})",
               R"({"t":"lob","ph":"menu","host":1,"bots":false,"can":false,"who":[{"i":1},{"i":3}]})",
               R"({"t":"lob","ph":"menu","host":1,"bots":false,"can":false,"who":[{"i":1},{"i":3}]})"});
  EXPECT_EQ(h.found, 1);
  EXPECT_FALSE(h.model.host);
  // The own player sits in slot 0, although the room gives index 3 and lists another player first.
  EXPECT_EQ(h.model.slots[0].kind, SlotKind::Me);
  h.session->open_own();
  h.room_says({});
  EXPECT_EQ(h.got("open").size(), 1u);
}

TEST(PartySession, TheRoomsStartBecomesOneStartConfig) {
  Harness h;
  h.model.setup({{"id", "g"}, {"extras", {{{"id", "track"}, {"options", {"a", "b"}}, {"vals", {3, 7}}}}}});
  // No lobby state follows, so the config checked below comes from the start message and the model
  // alone.
  h.open_as_host();
  const std::string go = R"({"t":"go","seed":99,"bots":true,"cap":6,"lv":1,"st":{"track":7},"who":[)"
                         R"({"i":0,"kc":"G1"},{"i":4,"kc":"B1","ch":"dragon"},{"i":5,"ch":"dog","hc":3}]})";
  h.room_says({go, go});
  ASSERT_EQ(h.starts.size(), 1u);  // a second "go" is no second start
  const qv::Json& c = h.starts[0];
  EXPECT_EQ(c["humans"], 3);
  // The cap of 6 less three humans leaves three bots.
  EXPECT_EQ(c["bots"], 3);
  EXPECT_EQ(c["cap"], 6);
  EXPECT_EQ(c["level"], 1);
  EXPECT_EQ(c["seed"], 99);
  EXPECT_EQ(c["net"], true);
  EXPECT_EQ(c["me"], 0);
  // Wire value 7 is the second of 3 and 7, so option 1.
  EXPECT_EQ(c["extras"]["track"], 1);
  // Three players less the own entry, index 0.
  ASSERT_EQ(c["others"].size(), 2u);
  EXPECT_EQ(c["others"][0]["i"], 4);
  EXPECT_EQ(c["others"][0]["ch"], "unicorn");  // an unknown character picks the default model
  EXPECT_EQ(c["others"][1]["ch"], "dog");
  EXPECT_EQ(c["others"][1]["hc"], 3);
}

TEST(PartySession, PositionsAreTimedRoundedAndWrapped) {
  Harness h;
  h.open_as_host();
  // Must not feed the timer either: a stored 1.0 s would make the 0.1 s call below send.
  h.session->send_pos(1.0, {1, 2, 3}, 0, 0, false);  // not in game yet
  h.room_says({R"({"t":"go","seed":1})"});
  h.session->started();
  h.session->send_pos(0.1, {1, 2, 3}, 0, 0, false);
  h.room_says({});
  EXPECT_TRUE(h.got("pos").empty());
  // 0.1 and 0.05 s reach the 0.125 s interval. The values test rounding (1.234), the coordinate
  // limit (5000 becomes 4000), the heading wrap and the walk limit (5 becomes 2).
  h.session->send_pos(0.05, {1.234, -0.005, 5000}, 9.3, 5, true);
  h.session->send_pos(0.1, {0, 0, 0}, -9.3, 1, false);  // the timer restarted at 0
  // 0.1 and 0.03 s pass the interval again, and this call's heading is the one sent, not that of
  // the call before.
  h.session->send_pos(0.03, {0, 0, 0}, 20.0, 2, false);
  h.room_says({});
  const auto pos = h.got("pos");
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0]["x"], 1.23);
  EXPECT_EQ(pos[0]["z"], 4000.0);
  EXPECT_NEAR(pos[0]["h"].get<double>(), 3.02, 1e-9);  // 9.3 faces where 3.02 does
  EXPECT_EQ(pos[0]["w"], 2);
  EXPECT_EQ(pos[0]["a"], 1);
  // 20 less three full turns is about 1.1504, sent as 1.15; the tolerance leaves room for that
  // rounding.
  EXPECT_NEAR(pos[1]["h"].get<double>(), 20.0 - 6 * 3.141592653589793, 0.006);
  std::vector<std::pair<int, int>> said;
  h.session->remote_say.connect(*h.session, [&](int i, int k) { said.emplace_back(i, k); });
  // Phrases run from 0 to 7, so of 8, -1 and 7 only the last is passed on.
  h.room_says({R"({"t":"say","i":1,"k":8})", R"({"t":"say","i":1,"k":-1})", R"({"t":"say","i":1,"k":7})"});
  EXPECT_EQ(said, (std::vector<std::pair<int, int>>{{1, 7}}));
  // The same limits hold for sending: only 3 reaches the room.
  h.session->say(3);
  h.session->say(8);
  h.session->say(-1);
  h.room_says({});
  ASSERT_EQ(h.got("say").size(), 1u);
  EXPECT_EQ(h.got("say")[0]["k"], 3);
}

TEST(PartySession, TheEndBeforeTheStartFallsBackToASoloLobby) {
  Harness h;
  h.open_as_host();
  h.room_says({R"({"t":"lob","ph":"menu","host":0,"bots":true,"can":true,"who":[{"i":0},{"i":1}]})"});
  EXPECT_EQ(h.model.max_players(), 4);
  // The room ends the connection before any start message.
  h.room.close();
  ASSERT_TRUE(h.wait([&] { return h.offline > 0; }));
  EXPECT_EQ(h.notices, (std::vector<std::string>{"אין חיבור, ממשיכים לבד"}));
  EXPECT_TRUE(h.model.host);
  EXPECT_EQ(h.model.humans(), 1);
  EXPECT_EQ(h.model.max_players(), 8);  // the game's own maximum again; the seats stay as the room left them
  EXPECT_EQ(h.model.cap(), 4);
  // The seats stay at 4 with bots on, so one human leaves three bots.
  EXPECT_EQ(h.model.bots(), 3);
  EXPECT_TRUE(h.model.can_start());
  // With the client gone, both calls must simply do nothing.
  h.session->say(1);
  h.session->send_pos(1, {}, 0, 0, false);
}

TEST(PartySession, TheEndAfterTheStartOnlySaysSo) {
  Harness h;
  h.open_as_host();
  h.room_says({R"({"t":"go","seed":1})"});
  h.session->started();
  h.room.close();
  ASSERT_TRUE(h.wait([&] { return !h.notices.empty(); }));
  // One more step, so that a fallback arriving late would still be seen.
  h.tree.step(0.1);
  EXPECT_EQ(h.notices, (std::vector<std::string>{"החיבור נותק"}));
  EXPECT_EQ(h.offline, 0);
}

TEST(PartySession, RoomErrorsAndAnOverfullRoomBecomeNotices) {
  Harness h;
  // Only two seats, so the state with three players below leaves one unseated.
  h.model.setup({{"id", "g"}, {"max", 2}});
  h.open_as_host();
  h.room_says({R"({"t":"err","c":"min"})", R"({"t":"err","c":"full"})", R"({"t":"err","c":"busy"})",
               R"({"t":"err","c":"what"})"});
  EXPECT_EQ(h.notices, (std::vector<std::string>{"צריך עוד שחקנים", "המשחק מלא", "המשחק כבר התחיל"}));
  // Emptied so that the last check sees only the notice caused by the overfull state.
  h.notices.clear();
  h.room_says({lob(R"({"i":0},{"i":1},{"i":2})")});
  EXPECT_EQ(h.model.humans(), 2);
  EXPECT_EQ(h.notices, (std::vector<std::string>{"המשחק מלא"}));
}

TEST(PartySession, ABeginOpenThatResumesAfterLeaveOrAFreeDoesNothing) {
  for (const bool free_it : {false, true}) {
    Harness h;
    h.session->hub = &h.hub;  // online, but it never answers
    h.session->begin_open();
    EXPECT_EQ(h.hub.count("gvo"), 1);
    // 0.3 s lies well inside the 3 s wait, so begin_open is suspended when the session is left or
    // freed.
    h.tree.run_until_realtime([] { return false; }, 0.3);
    if (free_it) {
      h.session->queue_free();
    } else {
      h.session->leave();
    }
    // Outlasts the whole wait. No connection may appear, not even the anonymous room that normally
    // follows a silent hub.
    h.tree.run_until_realtime([] { return false; }, PartySession::GVS_WAIT_S + 0.5);
    EXPECT_EQ(h.room.connections(), 0) << free_it;
  }
}

TEST(PartySession, LeaveWithdrawsTheInvitationsAndClosesTheSocket) {
  Harness h;
  // An answer without ids still names a room, so there is something to withdraw on leaving.
  h.hub.answer = {{"t", "gvs"}, {"s", "room1"}, {"k", "k"}};
  h.session->hub = &h.hub;
  h.open_as_host();
  h.session->leave();
  EXPECT_EQ(h.hub.count("gvc"), 1);
  EXPECT_TRUE(h.session->invite_s.empty());
  EXPECT_FALSE(h.session->active());
  // 1000 is the WebSocket code for a normal closure, so the room saw a proper end and not a
  // dropped line.
  ASSERT_TRUE(h.wait([&] { return h.room.client_close_code() == 1000; }));
  // The hub still emits, but the session has stopped listening.
  h.hub.party_result.emit({{"s", "room1"}, {"id", "p1"}, {"ok", true}});
  EXPECT_EQ(h.session->accepted_n, 0);
}

TEST(PartySession, LeaveOutsideATreeClosesTheSocketQuietly) {
  // The game leaves its room from its destructor, also when the app quits and the whole tree goes.
  Harness h;
  h.open_as_host();
  // Ownership passes to the test, so the session lives on outside the tree, where its client
  // cannot be queued for freeing.
  std::unique_ptr<qv::Node> gone = h.tree.root()->remove_child(h.session);
  std::vector<std::string> warnings;
  {
    qv::LogCapture capture([&](qv::LogLevel level, std::string_view tag, std::string_view text) {
      if (level == qv::LogLevel::Warning) warnings.push_back(qv::format_log_line(tag, text));
    });
    h.session->leave();
    EXPECT_FALSE(h.session->active());
    // Destroyed while the capture is active, so warnings from the destructor are caught as well.
    gone.reset();
  }
  EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : warnings.front());
  // The room must get the normal close even though the client went together with the session.
  EXPECT_TRUE(h.wait([&] { return h.room.client_close_code() == 1000; }));
}

TEST(PartySession, ExtrasFromTheWireAreRangeChecked) {
  const qv::Json defs = {{{"id", "a"}, {"options", {"x", "y"}}},
                         {{"id", "b"}, {"options", {"x", "y", "z"}}, {"vals", {4, 6, 8}}},
                         {{"id", "c"}, {"options", {"x"}}}};
  // 8 is the third value of "b" and gives option 2. "c" has a single option, so 5 is dropped, and
  // "zz" has no definition.
  EXPECT_EQ(PartySession::extras_from_st(defs, {{"a", 1}, {"b", 8}, {"c", 5}, {"zz", 1}}),
            (qv::Json{{"a", 1}, {"b", 2}}));
  // 2 is one past the last option of "a", and 5 is not among the values of "b".
  EXPECT_EQ(PartySession::extras_from_st(defs, {{"a", 2}, {"b", 5}}), qv::Json::object());
  EXPECT_EQ(PartySession::extra_wire_value(defs[1], 1), 6);
  // An option past the value list goes out unchanged, as it does for an extra without a list.
  EXPECT_EQ(PartySession::extra_wire_value(defs[1], 3), 3);
  EXPECT_EQ(PartySession::extra_wire_value(defs[0], 1), 1);
}

}  // namespace
}  // namespace qavrin
