/*
 * Runs the Hub against the test server over real sockets, from the join to back-off, replacement
 * and account changes. A typical test signs in, brings the hub online, acts through a sender or a
 * control route of the server, and waits until the state or a signal shows the effect. The
 * server's own record, read with stats(), tells what really arrived, while hub->sent() tells what
 * the app wrote. Tests that need time read the tree's clock, which some of them step faster than
 * real time. Where nothing is supposed to happen, a wait on a condition that stays false lets time
 * pass first.
 */
#include "shell/hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/json_util.h"
#include "engine/net/web_socket.h"
#include "server/fixtures.h"
#include "shell/config.h"
#include "shell/hub_party.h"
#include "shell/socket_url.h"
#include "shell/test_hub.h"

namespace qavrin {
namespace {

using qv::Json;
using testing::HubTest;
namespace fx = server::fixtures;

// The senders and the Json comparisons want a std::string; the fixture texts are converted here.
std::string s(std::string_view text) {
  return std::string(text);
}

// Entries of a roster may be of another type, and value() works on objects only, so the type is
// tested first.
bool has_member(const Json& list, std::string_view id) {
  for (const Json& m : list) {
    if (m.is_object() && m.value("id", "") == id) return true;
  }
  return false;
}

// The result points into `groups`. With hub->groups() it must not be kept past the next roster,
// which replaces the list.
const Json* group_of(const Json& groups, std::string_view code) {
  for (const Json& g : groups) {
    if (g.is_object() && g.value("code", "") == code) return &g;
  }
  return nullptr;
}

// Compares texts only: a number 12 in the list does not match "12" here, unlike in hub_has_text().
bool contains_text(const Json& list, std::string_view text) {
  for (const Json& item : list) {
    if (item.is_string() && item.get<std::string>() == text) return true;
  }
  return false;
}

TEST_F(HubTest, JoinsWithTheIdentityInProtocolOrderAndAsksForWalletThenFriends) {
  sign_in(fx::WEBSITE_KID);
  std::vector<std::string> lines;
  // Installed before the link is made, so the lines logged during the join are captured too.
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    lines.push_back(qv::format_log_line(tag, text));
  });
  ASSERT_TRUE(go_online());
  const Json record = stats();
  ASSERT_EQ(record["joins"].size(), 1u);
  const Json& join = record["joins"][0];
  // Compared as an array, which fixes the order of the keys and not just their presence.
  EXPECT_EQ(join["keys"], Json::array({"t", "id", "ch", "nk", "lk", "keep", "app", "tok"}));
  EXPECT_EQ(join["id"], fx::WEBSITE_KID.pid);
  EXPECT_EQ(join["ch"], "unicorn") << "a session without a character id joins as the unicorn";
  EXPECT_EQ(join["keep"], 1);
  EXPECT_EQ(join["app"], 1);
  EXPECT_EQ(join["hasTok"], true);
  EXPECT_EQ(record["wsOrigin"], s(Config::ORIGIN));
  // At least two, since later messages may already be recorded; the first two places are what
  // counts.
  ASSERT_GE(record["soc"].size(), 2u);
  EXPECT_EQ(record["soc"][0]["t"], "walq");
  EXPECT_EQ(record["soc"][1]["t"], "fns");
  EXPECT_EQ(hub->joined_id(), fx::WEBSITE_KID.pid);
  EXPECT_EQ(hub->attempts(), 0);

  for (const std::string& line : lines)
    EXPECT_EQ(line.find(fx::WEBSITE_KID.tok), std::string::npos) << "the token reached the log: " << line;
  // The join carries the token, so sent() must leave it out even though it lists the other
  // messages.
  for (const std::string& text : hub->sent())
    EXPECT_EQ(text.find(fx::WEBSITE_KID.tok), std::string::npos) << "the join reached the sent log";
}

TEST_F(HubTest, TheFixtureWorldGivesFriendsOnlineAndTheBadge) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  // The roster is a message of its own, so its five members are awaited before anything is
  // counted.
  ASSERT_TRUE(wait([&] { return hub->members().size() == 5; }));
  EXPECT_TRUE(hub->me_ok());
  EXPECT_EQ(hub->me_data()["id"], fx::WEBSITE_KID.pid);
  EXPECT_TRUE(hub->me_data()["prof"]["human"].is_object());
  EXPECT_EQ(hub->me_data()["of"]["o"]["wd"]["worn"]["top"], "tee");
  EXPECT_EQ(hub->friends().size(), 2u);
  // The two online counts differ because online_count() includes members who are no friends: one
  // friend and one other member are online.
  EXPECT_EQ(hub->friends_online().size(), 1u);
  EXPECT_EQ(hub->online_count(), 2);
  // One friend request, one declined-request notice and the one group request checked below.
  EXPECT_EQ(hub->social_badge(), 3);
  EXPECT_EQ(hub->group_requests(),
            Json::array({{{"code", "fghij"}, {"id", s(fx::GROUP_ASKER)}, {"s", fx::GROUP_ASKER_PHRASE}}}));
  EXPECT_EQ(hub->lumi(), fx::WALLET_BALANCE);
  EXPECT_FALSE(hub->lumi_locked());
  EXPECT_FALSE(hub->in_clan());
}

TEST_F(HubTest, AGuestGetsAPlainWorldAndLockedCoins) {
  int wallets = 0;
  hub->wallet_changed.connect([&](int, bool) { ++wallets; });
  bool ready = false;
  // Connected before ensure_guest(), so the signal cannot be missed.
  kid->guest_ready.connect([&] { ready = true; });
  kid->ensure_guest();
  ASSERT_TRUE(wait([&] { return ready; }));
  ASSERT_TRUE(go_online());
  EXPECT_EQ(hub->joined_id(), kid->gpid());
  // 0 and not -1: a wallet message did arrive. It fires wallet_changed once, and the lock comes
  // from the missing sign-in, not from a hold.
  EXPECT_EQ(hub->lumi(), 0);
  EXPECT_TRUE(hub->lumi_locked()) << "a guest's coins are always locked";
  EXPECT_EQ(wallets, 1);
  EXPECT_TRUE(hub->members().empty());
  EXPECT_EQ(hub->social_badge(), 0);
}

TEST_F(HubTest, AWrongTokenEndsInAuthAndTheAppClosesItsSocket) {
  // A known id with a wrong token, so the refusal is about the token.
  kid->sign_in(fx::SECOND_KID.pid, "not-the-token");
  hub->start();
  ASSERT_TRUE(wait_status(HubStatus::Auth));
  EXPECT_FALSE(hub->has_socket());
  // A negative retry_s() means that no reconnection is scheduled.
  EXPECT_LT(hub->retry_s(), 0);
  // The longest first delay is 0.6 s, so a wrongly scheduled reconnection would have joined within
  // this second.
  wait([] { return false; }, 1.0);
  EXPECT_EQ(joins(), 1u) << "no reconnection after auth";
}

// Each step acts (a sender or a control route) and waits for its effect on the state or a signal.
TEST_F(HubTest, EveryReactionOfTheTestHubReachesTheStateAndSignals) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(wait([&] { return hub->members().size() == 5; }));

  // The handlers below write into these variables and the steps poll them. They are declared ahead
  // of the steps because the lambdas hold references to them.
  Json found = Json::object(), groups_found = Json::array(), clan_invitation = Json::object(),
       group_invitation = Json::object(), invitation = Json::object(), ticket = Json::object(),
       other = Json::object();
  std::string code, group_op, group_code;
  int requests_sent = 0, reports = 0, invites_sent = 0;
  hub->friend_found.connect([&](const Json& res, const std::string& q) { found = {{"res", res}, {"q", q}}; });
  hub->group_found.connect([&](const Json& res, const std::string&) { groups_found = res; });
  hub->friend_request_sent.connect([&] { ++requests_sent; });
  hub->friend_code_received.connect([&](const std::string& c) { code = c; });
  hub->report_ok.connect([&] { ++reports; });
  // Several steps share these two and the latest signal overwrites them, which is why a step
  // compares the operation name and does not just look for a value.
  hub->group_ok.connect([&](const std::string& op, const std::string& c) {
    group_op = op;
    group_code = c;
  });
  hub->group_invite_sent.connect([&](const Json&) { ++invites_sent; });
  hub->clan_invited.connect([&](const Json& m) { clan_invitation = m; });
  hub->group_invited.connect([&](const Json& m) { group_invitation = m; });
  hub->invite.connect([&](const Json& m) { invitation = m; });
  hub->ticket.connect([&](const Json& m) { ticket = m; });
  hub->message.connect([&](const Json& m) { other = m; });

  const std::string me = s(fx::WEBSITE_KID.pid);
  const std::string f1 = s(fx::FRIEND_ONE), f2 = s(fx::FRIEND_TWO);
  // One row: `act` causes something, and `done` is polled until it holds. `name` is printed when
  // it does not.
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
  };
  // Returns a function instead of calling at once, so the route is requested when its step runs.
  // The path is captured by value because the argument is gone by then.
  const auto route = [&](std::string path) {
    return [this, path] { EXPECT_EQ(server_call(path)["ok"], true) << path; };
  };
  // The order matters, as the steps share one world. The badge falls from 3 to 2, 1 and finally 0
  // as the friend request, the notice and the group request are dealt with. The child leads a clan
  // of its own and leaves it before joining another's. f2 is reported, which blocks it and ends
  // the friendship, and unblocking does not bring the friendship back. The group "abcde" is used
  // for an invitation before it is left.
  const Step steps[] = {
      {"fra", [&] { hub->answer_friend_request(s(fx::REQUESTER), Answer::Yes); },
       [&] { return hub->friends().size() == 3 && hub->social_badge() == 2; }},
      {"fnd", [&] { hub->reject_dismiss(fx::REJECT_NOTICE_ID); },
       [&] { return hub->friends_info()["rj"].empty() && hub->social_badge() == 1; }},
      {"fnr", [&] { hub->find_friend(s(fx::THIRD_KID.name)); },
       [&] { return found.value("q", "") == fx::THIRD_KID.name && found["res"].size() == 1; }},
      {"fnr none", [&] { hub->find_friend("מא"); },
       [&] { return found.value("q", "") == "מא" && found["res"].empty(); }},
      {"fnq", [&] { hub->invite_friend(s(fx::FRIEND_SEARCH_REF), 2); }, [&] { return requests_sent == 1; }},
      {"fnp", [&] { hub->set_private(PrivateKind::Friend, f1, "דני", true); },
       [&] {
         // One sender sets both the private name and the pin, so the step is done only when both
         // have come back in the friends info.
         const Json& info = hub->friends_info();
         return info["pn"]["f"].value(f1, "") == "דני" && contains_text(info["pins"]["f"], f1);
       }},
      {"rpt", [&] { hub->report(f2, 1); },
       [&] { return reports == 1 && has_member(hub->blocked(), f2) && !has_member(hub->friends(), f2); }},
      {"ublk", [&] { hub->unblock(f2); },
       [&] { return hub->blocked().empty() && !has_member(hub->friends(), f2); }},
      {"cnv", [&] { hub->clan_invite(f1); },
       [&] { return hub->clan_is_leader() && contains_text(hub->clan()["inv"], f1); }},
      {"/__clan_join", route("/__clan_join?id=" + f1),
       [&] { return contains_text(hub->clan()["ms"], f1) && hub->clan()["inv"].empty(); }},
      {"cnk", [&] { hub->clan_kick(f1); }, [&] { return !contains_text(hub->clan()["ms"], f1); }},
      {"cnl", [&] { hub->clan_leave(); }, [&] { return !hub->in_clan(); }},
      {"/__clan_invite", route("/__clan_invite?from=" + s(fx::CLAN_LEADER)),
       [&] { return clan_invitation.value("id", "") == fx::CLAN_LEADER; }},
      {"cna", [&] { hub->clan_answer(s(fx::CLAN_LEADER), Answer::Yes); },
       [&] { return hub->in_clan() && !hub->clan_is_leader() && contains_text(hub->clan()["ms"], me); }},
      {"/__group_invite", route("/__group_invite?from=" + s(fx::GROUP_INVITER)),
       [&] { return group_invitation.value("code", "") == fx::INVITED_GROUP; }},
      {"gia", [&] { hub->group_invite_answer(s(fx::INVITED_GROUP), s(fx::GROUP_INVITER), Answer::Yes); },
       [&] { return group_of(hub->groups(), fx::INVITED_GROUP) != nullptr; }},
      {"gin", [&] { hub->group_invite("abcde", f1); }, [&] { return invites_sent == 1; }},
      {"fcg", [&] { hub->request_code(); },
       [&] { return code == fx::FRIEND_CODE && hub->friend_code() == code; }},
      {"gja", [&] { hub->group_answer("fghij", s(fx::GROUP_ASKER), Answer::Yes); },
       [&] { return hub->group_requests().empty() && hub->social_badge() == 0; }},
      {"gcreate", [&] { hub->group_create(3); },
       [&] {
         // Looked up again on each poll: the signal that fills group_code and the roster that
         // holds the group are separate messages, and until both are in this may be null.
         const Json* made = group_of(hub->groups(), group_code);
         return group_op == "create" && made && (*made)["kind"] == 3 && (*made)["admin"] == me;
       }},
      {"gfs", [&] { hub->group_find(s(fx::GROUP_SEARCH_CODE)); }, [&] { return groups_found.size() == 1; }},
      {"gfq", [&] { hub->group_ask(s(fx::GROUP_SEARCH_REF), 1); }, [&] { return group_op == "request"; }},
      {"gleave", [&] { hub->group_leave("abcde"); }, [&] { return !group_of(hub->groups(), "abcde"); }},
      {"/__invite", route("/__invite?s=room1"), [&] { return invitation.value("s", "") == "room1"; }},
      {"gvy", [&] { hub->reply_invite("room1", Answer::Yes); },
       [&] { return ticket.value("k", "") == fx::PARTY_TICKET && ticket.value("s", "") == "room1"; }},
      {"/__invite soft", route("/__invite?s=room2&soft=1"),
       [&] { return invitation.value("s", "") == "room2" && invitation.value("soft", 0) == 1; }},
      {"ofs",
       [&] {
         // Goes through send_msg() directly, as HubRequests has no sender for this type. The
         // answer to base revision 1 carries revision 2.
         hub->send_msg({{"t", "ofs"}, {"o", {{"v", 1}}}, {"base", 1}});
       },
       [&] { return other.value("t", "") == "ofs" && other.value("rev", 0) == 2; }},
  };
  // A failed step is reported by name and the rest still run, but later ones may then fail in its
  // wake.
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(wait(step.done)) << step.name;
  }
  EXPECT_EQ(hub->status(), HubStatus::Online);

  // The steps above watched the app's side; this checks from the server's record that the messages
  // arrived there.
  const Json record = stats();
  std::vector<std::string> types;
  for (const Json& m : record["soc"])
    types.push_back(m.value("t", ""));
  for (const char* t : {"fra", "fnq", "rpt", "ublk", "cnv", "cnk", "cna", "gin", "gia", "gja", "gfs", "gfq"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t << " is missing from soc";
  // The outfit save is recorded in a list of its own, apart from "soc".
  ASSERT_EQ(record["avatar"].size(), 1u);
  EXPECT_EQ(record["avatar"][0]["t"], "ofs");
  // Two invitations came but only "room1" was answered, so one reply is expected.
  ASSERT_EQ(record["gvy"].size(), 1u);
  EXPECT_EQ(record["gvy"][0], Json({{"t", "gvy"}, {"s", "room1"}, {"ok", true}}));
}

TEST_F(HubTest, ADroppedLinkComesBackWithExactlyOneJoinAfterTheFirstDelay) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  // Counted before the drop, so the check at the end does not depend on how many joins came
  // earlier.
  const std::size_t before = joins();
  std::optional<double> offline_at, connecting_at, delay_s;
  hub->status_changed.connect([&](HubStatus status) {
    // Only the first Offline, and below the first Connecting after it, are noted, so a second
    // cycle could not overwrite the times. retry_s() is read inside the handler, so the delay must
    // already be set when the signal fires.
    if (status == HubStatus::Offline && !offline_at) {
      offline_at = tree.time();
      delay_s = hub->retry_s();
    }
    if (status == HubStatus::Connecting && offline_at && !connecting_at) connecting_at = tree.time();
  });
  ASSERT_EQ(server_call("/__drop")["ok"], true);
  ASSERT_TRUE(wait_status(HubStatus::Offline, 1.0)) << "a dropped link is noticed at once";
  EXPECT_EQ(hub->members().size(), 5u) << "a drop keeps the social state";
  // Unlike the roster, this does not survive the drop: a new "me" must come over the new link.
  EXPECT_FALSE(hub->me_ok());
  ASSERT_TRUE(wait_status(HubStatus::Online, 6.0));
  ASSERT_TRUE(connecting_at && delay_s);
  // The first base delay is 0.5 s and the jitter factor runs from 0.8 to 1.2, which gives 0.4 s to
  // 0.6 s.
  EXPECT_GE(*delay_s, 0.4);
  EXPECT_LE(*delay_s, 0.6);
  // Frames of real time: the reconnection comes in the first frame after the delay.
  EXPECT_GE(*connecting_at - *offline_at, *delay_s);
  // The quarter second allows for the length of a frame on a busy machine.
  EXPECT_LE(*connecting_at - *offline_at, *delay_s + 0.25);
  // Time for a surplus join to show up before the count is taken.
  wait([] { return false; }, 1.0);
  EXPECT_EQ(joins(), before + 1);
  EXPECT_EQ(hub->status(), HubStatus::Online);
  EXPECT_EQ(hub->attempts(), 0) << "the me message resets the series";
}

TEST_F(HubTest, ReplacedEndsTheLinkAndALaterStartConnectsAgain) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  const std::size_t before = joins();
  ASSERT_EQ(server_call("/__replace")["ok"], true);
  ASSERT_TRUE(wait_status(HubStatus::Replaced, 2.0));
  EXPECT_FALSE(hub->has_socket()) << "the app closes a replaced socket itself";
  // More than four times the longest first delay of 0.6 s, so a reconnection would have been seen.
  wait([] { return false; }, 2.5);
  EXPECT_EQ(joins(), before) << "no reconnection after replaced";
  EXPECT_EQ(hub->status(), HubStatus::Replaced);

  ASSERT_TRUE(go_online()) << "start() after replaced connects again";
  EXPECT_EQ(joins(), before + 1);
  kid->logout();
  // An explicit stop leaves Closed, so the status no longer tells of the replacement.
  hub->stop();
  EXPECT_EQ(hub->status(), HubStatus::Closed);
}

// Pins down the span between the join and "me": senders already work there although the status is
// still Connecting.
TEST_F(HubTest, SendersWaitForTheJoinNotForMe) {
  sign_in(fx::SECOND_KID);
  hub->start();
  ASSERT_EQ(hub->status(), HubStatus::Connecting);
  EXPECT_FALSE(hub->friends_sync()) << "not open yet";
  // The join goes out in the first frame that finds the socket open; "me" can come only in a later one.
  bool sent_before_me = false;
  // rejects_seen() serves as the probe. A refused message is lost and not queued, so asking again
  // on each poll leaves nothing behind, and the first true marks the moment the join is out.
  wait([&] {
    if (hub->rejects_seen()) {
      sent_before_me = hub->status() == HubStatus::Connecting;
      return true;
    }
    return false;
  });
  // Also fails if no send ever succeeded, since the flag then keeps its first value.
  EXPECT_TRUE(sent_before_me);
  ASSERT_TRUE(wait_status(HubStatus::Online));
}

// One sender per row, with the exact text that leaves: key order, optional fields, null, integers.
TEST_F(HubTest, EverySenderWritesItsExactJson) {
  sign_in(fx::SECOND_KID);
  ASSERT_TRUE(go_online());
  struct Row {
    std::function<bool()> send;
    std::string_view text;
  };
  // Six ids against a limit of four: the full party_open() row expects "a" to "d" alone.
  const std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  // Only the clan flag is set, to show that the empty code, the empty list and the false flag
  // leave no key behind.
  PartyOpen clan_only;
  clan_only.with_clan = true;
  const Row rows[] = {
      {[&] { return hub->friends_sync(); }, R"({"t":"fns"})"},
      {[&] { return hub->request_code(); }, R"({"t":"fcg"})"},
      {[&] { return hub->find_friend("מאיה"); }, R"({"t":"fnr","q":"מאיה"})"},
      {[&] { return hub->find_friend(R"(a"b\c)"); }, R"({"t":"fnr","q":"a\"b\\c"})"},
      {[&] { return hub->invite_friend("ref", 3); }, R"({"t":"fnq","r":"ref","s":3})"},
      {[&] { return hub->answer_friend_request("p1", Answer::Yes); }, R"({"t":"fra","id":"p1"})"},
      {[&] { return hub->answer_friend_request("p1", Answer::No); }, R"({"t":"frd","id":"p1"})"},
      {[&] { return hub->remove_friend("p1"); }, R"({"t":"frm","id":"p1"})"},
      {[&] { return hub->set_private(PrivateKind::Friend, "p1", "", false); },
       R"({"t":"fnp","k":"f","id":"p1","name":"","pin":false})"},
      {[&] { return hub->set_private(PrivateKind::Group, "abcde", "שלנו", true); },
       R"({"t":"fnp","k":"g","id":"abcde","name":"שלנו","pin":true})"},
      {[&] { return hub->group_create(2); }, R"({"t":"gcreate","kind":2,"emoji":null})"},
      {[&] { return hub->group_find("cdefg"); }, R"({"t":"gfs","q":"cdefg"})"},
      {[&] { return hub->group_ask("gref", 1); }, R"({"t":"gfq","r":"gref","s":1})"},
      {[&] { return hub->group_answer("abcde", "p1", Answer::Yes); },
       R"({"t":"gja","code":"abcde","id":"p1"})"},
      {[&] { return hub->group_answer("abcde", "p1", Answer::No); },
       R"({"t":"gjd","code":"abcde","id":"p1"})"},
      {[&] { return hub->group_invite("abcde", "p1"); }, R"({"t":"gin","code":"abcde","id":"p1"})"},
      {[&] { return hub->group_invite_answer("abcde", "p1", Answer::No); },
       R"({"t":"gia","code":"abcde","id":"p1","ok":false})"},
      {[&] { return hub->group_invite_cancel("abcde", "p1"); }, R"({"t":"gic","code":"abcde","id":"p1"})"},
      {[&] { return hub->group_leave("abcde"); }, R"({"t":"gleave","code":"abcde"})"},
      {[&] { return hub->group_delete("abcde"); }, R"({"t":"gdelete","code":"abcde"})"},
      {[&] { return hub->block("p1"); }, R"({"t":"blk","id":"p1"})"},
      {[&] { return hub->unblock("p1"); }, R"({"t":"ublk","id":"p1"})"},
      {[&] { return hub->report("p1", 4); }, R"({"t":"rpt","id":"p1","r":4})"},
      {[&] { return hub->rejects_seen(); }, R"({"t":"fnv"})"},
      {[&] { return hub->reject_dismiss(7); }, R"({"t":"fnd","id":7})"},
      {[&] { return hub->clan_invite("p1"); }, R"({"t":"cnv","id":"p1"})"},
      {[&] { return hub->clan_answer("p9", Answer::Yes); }, R"({"t":"cna","id":"p9","ok":true})"},
      {[&] { return hub->clan_leave(); }, R"({"t":"cnl"})"},
      {[&] { return hub->clan_kick("p1"); }, R"({"t":"cnk","id":"p1"})"},
      {[&] { return hub->reply_invite("room", Answer::No); }, R"({"t":"gvy","s":"room","ok":false})"},
      {[&] { return hub->party_open("lava"); }, R"({"t":"gvo","g":"lava"})"},
      {[&] { return hub->party_open("lava", clan_only); }, R"({"t":"gvo","g":"lava","clan":1})"},
      {[&] {
         // Sets the four options at once. The message order is code, clan, inv, fr, which is not
         // the order of the struct's fields.
         return hub->party_open("lava", {.code = "AB12", .inv = six, .all_friends = true, .with_clan = true});
       },
       R"({"t":"gvo","g":"lava","code":"AB12","clan":1,"inv":["a","b","c","d"],"fr":1})"},
      {[&] { return hub->party_friends("room"); }, R"({"t":"gvf","s":"room"})"},
      {[&] { return hub->party_skip("room"); }, R"({"t":"gvn","s":"room"})"},
      {[&] { return hub->party_cancel("room"); }, R"({"t":"gvc","s":"room"})"},
  };
  // back() is the text just written, so a sender that returned true without sending would be
  // compared with the previous row's text and fail.
  for (const Row& row : rows) {
    EXPECT_TRUE(row.send()) << row.text;
    EXPECT_EQ(hub->sent().back(), row.text);
  }
  // The same rows again without a link: this time a sender must pass on the false of send_msg().
  hub->stop();
  for (const Row& row : rows)
    EXPECT_FALSE(row.send()) << "after stop: " << row.text;
}

// HubParty sits between the hub and the party code: requests go down to the hub's senders, and the
// hub's answers come up as its own signals. Both directions are checked here.
TEST_F(HubTest, ThePartyKitsViewOpensRoomsOnlyWhileOnlineAndSignedInAndHearsTheAnswers) {
  HubParty party(hub, kid);
  EXPECT_FALSE(party.is_online());
  EXPECT_FALSE(party.is_signed_in());
  // Signed out and without a socket, so the request must be refused and not kept for later.
  EXPECT_FALSE(party.party_open("lava", {}, false, false)) << "no socket yet";
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  EXPECT_TRUE(party.is_online());
  EXPECT_TRUE(party.is_signed_in());
  ASSERT_TRUE(party.party_open("lava", {"a", "b"}, true, true));
  // The ids are within the limit, and no "code" key appears because this call gives no code.
  EXPECT_EQ(hub->sent().back(), R"({"t":"gvo","g":"lava","clan":1,"inv":["a","b"],"fr":1})");
  ASSERT_TRUE(party.party_cancel("room"));
  EXPECT_EQ(hub->sent().back(), R"({"t":"gvc","s":"room"})");
  // Both signals fill one list, so its size also shows that the dropped frame reached neither of
  // them.
  std::vector<Json> heard;
  party.party_session.connect(party, [&](const Json& m) { heard.push_back(m); });
  party.party_result.connect(party, [&](const Json& m) { heard.push_back(m); });
  hub->handle_frame(R"({"t":"gvs","s":"room","k":"key","ids":["a"]})");
  hub->handle_frame(R"({"t":"gvs","s":"room"})");  // no ticket: the hub drops it
  hub->handle_frame(R"({"t":"gvr","s":"room","id":"a","ok":true})");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0]["k"], "key");
  EXPECT_EQ(heard[1]["t"], "gvr");
}

TEST_F(HubTest, BadFramesAreDroppedAndTheLinkAndStateKept) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(wait([&] { return hub->members().size() == 5; }));
  int probes = 0, wallets = 0, statuses = 0;
  hub->message.connect([&](const Json& m) {
    if (m.value("t", "") == "probe") ++probes;
  });
  // Connected once the hub has settled, so the zeros checked at the end cover just the time of the
  // bad frames.
  hub->wallet_changed.connect([&](int, bool) { ++wallets; });
  hub->status_changed.connect([&](HubStatus) { ++statuses; });
  const std::size_t before = joins();
  // The texts are percent-encoded for the query string; the comments beside them show the decoded
  // frames.
  const char* frames[] = {
      "/__hub_push?text=not%20json%20at%20all",
      "/__hub_push?text=%7B%22x%22%3A1%7D",                                   // {"x":1}: no "t"
      "/__hub_push?text=%7B%22t%22%3A5%7D",                                   // {"t":5}
      "/__hub_push?text=%7B%22t%22%3A%22wal%22%2C%22bal%22%3A%22lots%22%7D",  // {"t":"wal","bal":"lots"}
      "/__hub_push?text=%7B%22t%22%3A%22me%22%7D&binary=1",                   // a binary {"t":"me"}
  };
  for (const char* frame : frames) {
    // Taken before the push, as the probe raises the counter.
    const int want = probes + 1;
    // A probe after each frame: once it arrives, the frame before it was handled.
    const std::string probe = "text=%7B%22t%22%3A%22probe%22%7D";
    // binary=1 is a parameter of the whole request, so the probe goes in a request of its own to
    // stay a text frame.
    if (std::string_view(frame).ends_with("&binary=1")) {
      ASSERT_EQ(server_call(frame)["ok"], true) << frame;
      ASSERT_EQ(server_call("/__hub_push?" + probe)["ok"], true);
    } else {
      ASSERT_EQ(server_call(std::string(frame) + "&" + probe)["ok"], true) << frame;
    }
    ASSERT_TRUE(wait([&] { return probes == want; })) << frame;
    // Compared after each frame, so a failure names the frame that did the harm.
    EXPECT_EQ(hub->status(), HubStatus::Online) << frame;
    EXPECT_EQ(hub->lumi(), fx::WALLET_BALANCE) << frame;
    EXPECT_EQ(hub->members().size(), 5u) << frame;
    EXPECT_EQ(hub->me_data()["id"], fx::WEBSITE_KID.pid) << frame;
  }
  EXPECT_EQ(wallets, 0);
  EXPECT_EQ(statuses, 0);
  EXPECT_EQ(joins(), before);

  // Over the socket's 1 MiB cap the transport closes the link (1009); the hub comes back by itself and the
  // state waits for it unchanged.
  ASSERT_EQ(server_call("/__hub_push?big=2097152")["ok"], true);
  // The pushed frame is 2097152 bytes, twice the cap. The drop is treated like any lost link:
  // Offline first, with roster and balance kept.
  ASSERT_TRUE(wait_status(HubStatus::Offline, 2.0));
  EXPECT_EQ(hub->members().size(), 5u);
  EXPECT_EQ(hub->lumi(), fx::WALLET_BALANCE);
  ASSERT_TRUE(wait_status(HubStatus::Online, 3.0));
  // One more join in the whole test, so the five small frames caused no reconnection.
  EXPECT_EQ(joins(), before + 1);
}

// A handler may stop and restart the hub while the hub is still working through the messages of a
// socket. What remains on that socket must then not be delivered.
TEST_F(HubTest, AHandlerThatRestartsTheHubEndsTheDrainOfTheOldSocket) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  const std::size_t before = joins();
  int probes = 0;
  hub->message.connect([&](const Json& m) {
    if (m.value("t", "") == "probe") ++probes;
  });
  // Runs inside the hub's own message handling, which is what makes this case different from a
  // restart between frames.
  hub->social_error.connect([&](const std::string&) {
    hub->stop();
    hub->start();
  });
  // An error, then a probe on the same socket: whatever came after the error belongs to a stopped link.
  ASSERT_EQ(server_call("/__hub_push?text=%7B%22t%22%3A%22err%22%2C%22c%22%3A%22rate%22%7D"
                        "&text=%7B%22t%22%3A%22probe%22%7D")["ok"],
            true);
  // The join count alone could be reached while the link is still coming up, so Online is awaited
  // with it.
  ASSERT_TRUE(wait([&] { return joins() == before + 1 && hub->status() == HubStatus::Online; }));
  // Gives a leftover probe time to arrive before the zero is checked.
  wait([] { return false; }, 0.3);
  EXPECT_EQ(probes, 0);
  EXPECT_EQ(joins(), before + 1);
}

TEST_F(HubTest, KeepAlivePingsEvery30SecondsOfTreeTime) {
  sign_in(fx::SECOND_KID);
  ASSERT_TRUE(go_online());
  // Tree time, like all the times in this test; the real clock plays no part in the intervals.
  const double online_at = tree.time();
  int messages = 0;
  hub->message.connect([&](const Json&) { ++messages; });
  std::vector<double> pings;
  // Skips what was sent while going online, so only new texts are searched.
  std::size_t seen = hub->sent().size();
  // The step is also the precision of the measurement: a ping is noted at the end of the step that
  // sent it.
  constexpr double STEP_S = 0.25;
  // Tree time runs 95 s in a fraction of that real time; the socket keeps being polled every frame.
  while (tree.time() - online_at < 95.0) {
    tree.step(STEP_S);
    // The short real pause lets the server and the socket keep up with the fast clock.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto& sent = hub->sent();
    // Continues from the last index seen, because one step can add several texts or none.
    for (std::size_t i = seen; i < sent.size(); ++i) {
      if (sent[i] == "ping") pings.push_back(tree.time());
    }
    seen = sent.size();
  }
  ASSERT_EQ(pings.size(), 3u);
  // The first ping may come up to two steps early, measured from the moment noted above, so
  // anything from just over 29.5 s to 30 s passes. The later ones are measured from ping to ping
  // and may differ by one step.
  EXPECT_GT(pings[0] - online_at, 30.0 - 2 * STEP_S);
  EXPECT_LE(pings[0] - online_at, 30.0 + 1e-6);
  EXPECT_NEAR(pings[1] - pings[0], 30.0, STEP_S);
  EXPECT_NEAR(pings[2] - pings[1], 30.0, STEP_S);
  // Lets the last answers arrive, so that they too would be counted if they were passed on.
  wait([] { return false; }, 0.3);
  EXPECT_EQ(messages, 0) << "pongs are dropped unread";
  EXPECT_EQ(hub->status(), HubStatus::Online);
}

TEST_F(HubTest, BackOffDelaysFollowTheTableWithinTheirJitter) {
  // Nothing listens on this port, so attempts are refused and the series of delays runs on.
  testing::set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  sign_in(fx::SECOND_KID);
  // Both ends of the range, 0 and 1, and values between them. Eight draws go past the sixth table
  // entry, so the repeated last delay is covered as well.
  const double draws[] = {0.0, 1.0, 0.5, 0.0, 1.0, 0.25, 1.0, 0.0};
  std::size_t draw = 0;
  // Replaces chance by the list, used in order and started over when it runs out; the ninth delay
  // draws again from the front.
  hub->set_random([&] { return draws[draw++ % std::size(draws)]; });
  struct Attempt {
    double scheduled_s;  // the delay drawn
    double offline_at;
    double connecting_at = -1;
  };
  std::vector<Attempt> attempts;
  // Offline opens a record and the next Connecting closes it. The first Connecting, from start()
  // itself, finds no record and is skipped.
  hub->status_changed.connect([&](HubStatus status) {
    if (status == HubStatus::Offline) attempts.push_back({hub->retry_s(), tree.time()});
    if (status == HubStatus::Connecting && !attempts.empty()) attempts.back().connecting_at = tree.time();
  });
  hub->start();
  constexpr double STEP_S = 0.05;
  // Stops at the ninth Offline, not the eighth: the eighth record gets its connecting_at only when
  // the ninth connection attempt begins. The limit of 4000 frames, 200 s of tree time, ends the
  // loop should the series stall.
  for (int frame = 0; frame < 4000 && attempts.size() < std::size(draws) + 1; ++frame) {
    tree.step(STEP_S);
    // Real time for the refused connection to be reported.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Checked with ASSERT, since the loop below would otherwise index past the records.
  ASSERT_GT(attempts.size(), std::size(draws));
  for (std::size_t i = 0; i < std::size(draws); ++i) {
    // The last three attempts share entry 5, so the delay stops growing there.
    const double base = Hub::BACKOFF[std::min<std::size_t>(i, 5)];
    // The draw is stretched over 0.8 to 1.2: 0 gives 0.8, 0.5 gives 1.0, 0.25 gives 0.9 and 1
    // gives 1.2 times the base.
    const double want = base * (0.8 + draws[i] * 0.4);
    EXPECT_DOUBLE_EQ(attempts[i].scheduled_s, want) << "attempt " << i;
    const double waited = attempts[i].connecting_at - attempts[i].offline_at;
    EXPECT_GE(waited, want - 1e-9) << "attempt " << i;
    // The reconnection happens in a frame, so it can be late by up to one step but not early.
    EXPECT_LE(waited, want + STEP_S + 1e-9) << "attempt " << i;
  }
  EXPECT_EQ(hub->status(), HubStatus::Offline);
  // Stopped while a delay is running: the pending reconnection must be cancelled, hence the
  // negative retry_s().
  hub->stop();
  EXPECT_EQ(hub->status(), HubStatus::Closed);
  EXPECT_LT(hub->retry_s(), 0);
  tree.step(20.0);
  EXPECT_FALSE(hub->has_socket()) << "a stopped hub never reconnects";
}

TEST_F(HubTest, SwitchingAccountsClosesTheOldLinkAndForgetsItsClanAndCoins) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  // Puts the first child in a clan, so there is something to forget.
  ASSERT_TRUE(hub->clan_invite(s(fx::FRIEND_ONE)));
  ASSERT_TRUE(wait([&] { return hub->in_clan(); }));
  int clans = 0;
  std::vector<std::pair<int, bool>> wallets;
  hub->clan_changed.connect([&] { ++clans; });
  hub->wallet_changed.connect([&](int b, bool l) { wallets.emplace_back(b, l); });

  // Signed in without a logout between, and start() is called while the old link is still up:
  // start() itself has to notice the other identity.
  sign_in(fx::SECOND_KID);
  hub->start();
  // Checked with no wait after start(), so the clan is cleared in that call and not by the new
  // link's messages.
  EXPECT_EQ(clans, 1);
  ASSERT_FALSE(wallets.empty());
  // -1 for an unknown balance, but not locked, because a child is signed in. After a logout the
  // same signal carries true.
  EXPECT_EQ(wallets[0], std::make_pair(-1, false));
  EXPECT_FALSE(hub->in_clan()) << "the next child never sees the previous child's clan";
  EXPECT_EQ(hub->lumi(), -1);
  ASSERT_TRUE(go_online());
  EXPECT_EQ(hub->joined_id(), fx::SECOND_KID.pid);
  // The second child's own balance, received over the new link.
  EXPECT_EQ(hub->lumi(), 0);
  const Json record = stats();
  EXPECT_EQ(record["joins"].back()["id"], fx::SECOND_KID.pid);
  // One join for each child: the switch needed no extra connection.
  EXPECT_EQ(record["joins"].size(), 2u);
}

// Only the newest connection of an id stays in use; the earlier hub must accept that and not fight
// back with a reconnection.
TEST_F(HubTest, ASecondJoinOfTheSameIdReplacesTheFirst) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  auto other = std::make_unique<Hub>();
  // The same session as the first hub, so both join with the same id.
  other->set_services({.session = kid});
  Hub* second = tree.root()->add_child(std::move(other));
  second->start();
  // Both are awaited together, as the two hubs hear from the server over different sockets.
  ASSERT_TRUE(
      wait([&] { return second->status() == HubStatus::Online && hub->status() == HubStatus::Replaced; }));
  Json invitation = Json::object();
  second->clan_invited.connect([&](const Json& m) { invitation = m; });
  EXPECT_EQ(server_call("/__clan_invite?from=" + s(fx::CLAN_LEADER))["ok"], true);
  EXPECT_TRUE(wait([&] { return !invitation.empty(); })) << "the control routes act on the newest connection";
  // Still Replaced after the traffic on the second link, so the first hub did not try to return.
  EXPECT_EQ(hub->status(), HubStatus::Replaced);
}

// A client of its own that joins and then sends what no app would; neither it nor the app's link is closed.
TEST_F(HubTest, BrokenMessagesToTheHubAreIgnoredAndCloseNothing) {
  sign_in(fx::WEBSITE_KID);
  ASSERT_TRUE(go_online());
  // A bare socket, because the Hub's senders could not produce such messages.
  qv::net::WebSocket raw(tree);
  ASSERT_TRUE(raw.connect(*socket_url(Hub::PATH), hub_socket_headers()));
  ASSERT_TRUE(wait([&] { return raw.is_open(); }));
  // Joins as the second child; with the app's own id it would replace the app's link.
  raw.send_text(qv::io::dump_json({{"t", "join"},
                                   {"id", s(fx::SECOND_KID.pid)},
                                   {"ch", "fox"},
                                   {"nk", 0},
                                   {"lk", Json::array()},
                                   {"keep", 1},
                                   {"app", 1},
                                   {"tok", s(fx::SECOND_KID.tok)}}));
  // From text that is no JSON through an unknown type to known types with one wrong field, such as
  // "ok" 1 in place of a boolean.
  for (const char* junk :
       {"not json", "[1,2]", R"({"t":"zzz"})", R"({"t":"fra","id":5})", R"({"t":"fnd","id":"x"})",
        R"({"t":"fnp","k":"x","id":"a","name":"b","pin":true})", R"({"t":"gvy","s":"a","ok":1})"})
    raw.send_text(junk);
  // A socket keeps its order, so the server reads this after the broken messages. An answer shows
  // that it got past them.
  raw.send_text(R"({"t":"walq"})");
  bool wallet = false;
  ASSERT_TRUE(wait([&] {
    // Empties the queue on each poll, since other messages may come before the wallet. The flag
    // keeps a hit that later messages would otherwise overwrite.
    while (auto m = raw.pop_message())
      wallet = wallet || m->find("\"wal\"") != std::string::npos;
    return wallet;
  })) << "the client that sent them is still served";
  EXPECT_TRUE(raw.is_open());
  // Asks over the app's own link, to show that the other client's messages did not disturb it.
  ASSERT_TRUE(hub->request_code());
  ASSERT_TRUE(wait([&] { return hub->friend_code() == fx::FRIEND_CODE; }));
  EXPECT_EQ(hub->status(), HubStatus::Online);
  const Json recorded = stats();
  for (const Json& m : recorded["soc"])
    EXPECT_NE(m.value("t", ""), "zzz") << "ignored messages are not recorded";
}

// The test server turns party sockets away but notes what they asked for, so a test can check the
// address without a game room.
TEST_F(HubTest, PartySocketAttemptsAreRecordedAndRefused) {
  qv::net::WebSocket party(tree);
  ASSERT_TRUE(party.connect(*socket_url("/api/party/ws") + "?g=lava&k=abc", hub_socket_headers()));
  // Closed is reached without having been open: the refusal comes as the HTTP status 403 in the
  // handshake, and the socket's error text carries it.
  ASSERT_TRUE(wait([&] { return party.state() == qv::net::SocketState::Closed; }));
  EXPECT_NE(party.error().find("403"), std::string::npos) << party.error();
  // The query string is recorded as it was sent, in its original order.
  EXPECT_EQ(stats()["party"], Json::array({"g=lava&k=abc"}));
}

}  // namespace
}  // namespace qavrin
