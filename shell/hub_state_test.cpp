// The family hub client without a server: field coercions, the state and queries that frames give, and
// what stop() clears.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "shell/hub.h"
#include "shell/hub_fields.h"
#include "shell/test_hub.h"

namespace qavrin {
namespace {

using qv::Json;

// Numbers lose a zero fraction on the way to text, so an id sent as 12.0 equals one sent as 12.
// Null, lists, objects and infinity have no text at all, which differs from an empty text.
TEST(HubFields, TextsAndIntegersReadTheSameWhateverTypeArrives) {
  const std::pair<Json, std::optional<std::string>> texts[] = {
      {"ab", "ab"},
      {12, "12"},
      {12.0, "12"},
      {12.5, "12.5"},
      {-3, "-3"},
      {true, "true"},
      {nullptr, std::nullopt},
      {Json::array(), std::nullopt},
      {Json::object(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const auto& [value, want] : texts)
    EXPECT_EQ(hub_text(value), want) << value.dump();
  EXPECT_EQ(hub_text(hub_field(Json::object(), "id")), std::nullopt) << "a missing field has no text";

  // The -1 in the results is the fallback handed to hub_int(), given for whatever is no usable
  // number, a text "42" and true included. Fractions are cut towards zero, so -2.9 gives -2, and
  // numbers outside int stop at its limits; 2 to the power 63 covers a value that fits only an
  // unsigned 64-bit integer.
  const std::pair<Json, int> ints[] = {
      {7, 7},
      {2.9, 2},
      {-2.9, -2},
      {1e300, INT_MAX},
      {-1e300, INT_MIN},
      {std::numeric_limits<double>::quiet_NaN(), -1},
      {"42", -1},
      {true, -1},
      {nullptr, -1},
      {Json(std::uint64_t(1) << 63), INT_MAX},
  };
  for (const auto& [value, want] : ints)
    EXPECT_EQ(hub_int(value, -1), want) << value.dump();
}

// hub_field_text() folds a missing or null field into "", while hub_has_text() keeps null apart
// from an empty text.
TEST(HubFields, FieldTextsAndListsOfTexts) {
  const Json record = {{"id", 12}, {"nm", "ab"}, {"gone", nullptr}};
  EXPECT_EQ(hub_field_text(record, "id"), "12");
  EXPECT_EQ(hub_field_text(record, "nm"), "ab");
  EXPECT_EQ(hub_field_text(record, "gone"), "");
  EXPECT_EQ(hub_field_text(Json::array(), "id"), "") << "no object, no fields";

  const Json list = Json::array({"ab", 12, nullptr});
  EXPECT_TRUE(hub_has_text(list, "ab"));
  EXPECT_TRUE(hub_has_text(list, "12")) << "a number counts in its text form";
  EXPECT_FALSE(hub_has_text(list, "")) << "a null entry has no text, not an empty one";
  EXPECT_FALSE(hub_has_text(Json("ab"), "ab")) << "only an array is a list";
}

// A Hub in a scene tree with a session but no server: frames are handed to it directly, so the
// effects can be checked right after the call without waiting. The tree owns both nodes, and the
// pointers are valid as long as it is.
class HubStateTest : public ::testing::Test {
 protected:
  // The session goes in first, because the hub's services need its pointer before the hub joins
  // the tree.
  HubStateTest() {
    auto made = std::make_unique<testing::TestSession>();
    kid = tree.root()->add_child(std::move(made));
    auto node = std::make_unique<Hub>();
    node->set_services({.session = kid});
    hub = tree.root()->add_child(std::move(node));
  }
  // Goes through text, so the hub parses the message as it would one from a socket.
  void frame(const Json& msg) { hub->handle_frame(msg.dump()); }

  qv::SceneTree tree;
  testing::TestSession* kid = nullptr;
  Hub* hub = nullptr;
};

TEST_F(HubStateTest, TheWalletClampsHugeBalancesAndIgnoresOthersThanNumbers) {
  // Signed in first, since a guest's wallet is locked whatever the hold says and would hide the
  // hold's effect.
  kid->sign_in("me0000000001", "tok");
  std::vector<std::pair<int, bool>> wallets;
  hub->wallet_changed.connect([&](int b, bool l) { wallets.emplace_back(b, l); });
  hub->handle_frame(R"({"t":"wal","bal":1e300,"hd":0})");
  EXPECT_EQ(hub->lumi(), INT_MAX);
  // The huge hold is clamped to INT_MAX, which is still above 0, so it locks.
  hub->handle_frame(R"({"t":"wal","bal":-1e300,"hd":1e300})");
  EXPECT_EQ(hub->lumi(), INT_MIN);
  EXPECT_TRUE(hub->lumi_locked());
  // The missing "hd" counts as 0, and 42.9 is cut to 42.
  hub->handle_frame(R"({"t":"wal","bal":42.9})");
  EXPECT_EQ(hub->lumi(), 42);
  EXPECT_FALSE(hub->lumi_locked()) << "a signed-in child with no hold";
  for (const char* bad : {R"({"t":"wal","bal":"42"})", R"({"t":"wal"})", R"({"t":"wal","bal":null})",
                          R"({"t":"wal","bal":[1]})"})
    hub->handle_frame(bad);
  EXPECT_EQ(hub->lumi(), 42);
  EXPECT_EQ(wallets.size(), 3u) << "a balance that is no number fires nothing";

  kid->logout();
  // The hold is 0 here, so the lock can come only from the session being signed out.
  hub->handle_frame(R"({"t":"wal","bal":5,"hd":0})");
  EXPECT_TRUE(hub->lumi_locked()) << "a guest's coins are locked";
}

TEST_F(HubStateTest, TheMeRecordFollowsTheAvatarSavesTheHubAnswers) {
  kid->sign_in("me0000000001", "tok");
  hub->handle_frame(R"({"t":"ofs","rev":3,"o":{"v":1}})");
  EXPECT_TRUE(hub->me_data().empty()) << "nothing before the me record";
  frame(
      {{"t", "me"}, {"id", "me0000000001"}, {"hs", "bob"}, {"prof", Json::object()}, {"of", Json::object()}});
  std::vector<std::string> seen;
  hub->message.connect([&](const Json& m) { seen.push_back(m.value("t", "")); });
  // The rows run in order on one me record, so a row's expected value can rest on an earlier one.
  // The first stores revision 2; the next two each have one field of the wrong type and must leave
  // that 2 in place. In the same way "human" "x" must keep the skin 5 from the row before it.
  const struct {
    Json frame;
    const char* path;
    Json want;
  } cases[] = {
      {{{"t", "ofs"}, {"rev", 2}, {"o", {{"v", 1}, {"skin", 4}}}},
       "/of",
       {{"rev", 2}, {"o", {{"v", 1}, {"skin", 4}}}}},
      {{{"t", "ofs"}, {"rev", "3"}, {"o", {{"v", 9}}}}, "/of/rev", 2},
      {{{"t", "ofs"}, {"rev", 3}, {"o", "x"}}, "/of/rev", 2},
      {{{"t", "look"}, {"human", {{"skin", 5}}}}, "/prof/human", {{"skin", 5}}},
      {{{"t", "look"}, {"human", "x"}, {"hs", 3}}, "/prof/human", {{"skin", 5}}},
      {{{"t", "look"}, {"hs", "ponytail"}}, "/hs", "ponytail"},
  };
  for (const auto& c : cases) {
    frame(c.frame);
    EXPECT_EQ(hub->me_data().at(Json::json_pointer(c.path)), c.want) << c.frame.dump();
  }
  EXPECT_EQ(seen.size(), std::size(cases)) << "every answer still reaches the listeners";
  // Here the look is handed over directly, not as a frame. An empty hair style is still a text, so
  // it replaces "ponytail".
  hub->take_own_look({{"t", "look"}, {"hs", ""}});
  EXPECT_EQ(hub->me_data()["hs"], "");
}

TEST_F(HubStateTest, QueriesReadIdsAndIntegersOfAnyType) {
  // The pid "12" is chosen so that one group names its admin by the number 12 and another by the
  // text "12"; both must count as this child's.
  kid->sign_in("12", "tok");
  // The members are built to separate the queries. "a" and "b" are friends but only "a" is online,
  // because "on" 1 is no flag; "e" is online and blocked but no friend. That gives 2 friends, 1
  // friend online, 2 online in all and 1 blocked.
  frame({{"t", "roster"},
         {"members",
          {{{"id", "a"}, {"friend", true}, {"on", true}},
           {{"id", "b"}, {"friend", true}, {"on", 1}},  // 1 is no flag
           {{"id", "c"}, {"fr", 2.0}},
           {{"id", "d"}, {"fr", "2"}},  // a text is no integer
           {{"id", "e"}, {"on", true}, {"blk", true}},
           "not a record"}},
         {"groups",
          {{{"code", 777}, {"admin", 12}, {"pending", {34, nullptr, "x"}}, {"pi", {{"34", 5.7}}}},
           {{"code", "mine2"}, {"admin", "12"}, {"pending", {"y"}}, {"pi", "no"}},
           {{"code", "theirs"}, {"admin", "99"}, {"pending", {"z"}}}}}});
  frame({{"t", "fni"}, {"rj", {{{"id", 7}}, {{"id", 8}}}}});
  EXPECT_EQ(hub->friends().size(), 2u);
  EXPECT_EQ(hub->friends_online().size(), 1u);
  EXPECT_EQ(hub->online_count(), 2);
  EXPECT_EQ(hub->blocked().size(), 1u);
  EXPECT_EQ(hub->group_requests(), Json::array({{{"code", "777"}, {"id", "34"}, {"s", 5}},
                                                {{"code", "777"}, {"id", "x"}, {"s", -1}},
                                                {{"code", "mine2"}, {"id", "y"}, {"s", -1}}}))
      << "12 reads as \"12\", null is no id";
  // One friend request from "c", whose 2.0 reads as 2 while the text "2" of "d" does not, then two
  // notices and three group requests.
  EXPECT_EQ(hub->social_badge(), 1 + 2 + 3);

  // Fields of the wrong type empty the lists; they do not keep the previous roster.
  frame({{"t", "roster"}, {"members", "no list"}, {"groups", 5}});
  EXPECT_TRUE(hub->members().empty());
  EXPECT_TRUE(hub->groups().empty());
}

TEST_F(HubStateTest, ClanLeadershipAndMessagesThatFailTheirChecks) {
  kid->sign_in("me0000000001", "tok");
  int clans = 0, invites = 0, tickets = 0, others = 0;
  std::vector<std::string> errors;
  hub->clan_changed.connect([&] { ++clans; });
  hub->invite.connect([&](const Json&) { ++invites; });
  hub->ticket.connect([&](const Json&) { ++tickets; });
  hub->message.connect([&](const Json&) { ++others; });
  hub->social_error.connect([&](const std::string& c) { errors.push_back(c); });

  // A bad member list does not discard the message: the leader is taken and "ms" becomes empty.
  // The missing "max" falls back to 8.
  frame({{"t", "cns"}, {"lead", "me0000000001"}, {"ms", "bad"}});
  EXPECT_TRUE(hub->clan_is_leader());
  EXPECT_EQ(hub->clan(),
            Json({{"lead", "me0000000001"}, {"ms", Json::array()}, {"inv", Json::array()}, {"max", 8}}));
  // An empty leader is what marks being outside a clan. It fires clan_changed like the first
  // message, hence the count of 2.
  frame({{"t", "cns"}, {"lead", ""}});
  EXPECT_FALSE(hub->in_clan());
  EXPECT_EQ(clans, 2);

  // The first invitation is dropped for its numeric game and the ticket for having nothing but
  // "s"; only the complete third message fires.
  frame({{"t", "gvi"}, {"s", "room"}, {"g", 5}});
  frame({{"t", "gvt"}, {"s", "room"}});
  frame({{"t", "gvi"}, {"s", "room"}, {"g", "lava"}});
  EXPECT_EQ(invites, 1);
  EXPECT_EQ(tickets, 0);
  frame({{"t", "err"}, {"c", "rate"}});
  EXPECT_EQ(errors, std::vector<std::string>{"rate"});
  EXPECT_EQ(hub->status(), HubStatus::Closed) << "a social error leaves the status alone";
  // Lacks the outfit, so the me record could not take it, yet it still reaches the message
  // listeners.
  frame({{"t", "ofs"}, {"rev", 2}});
  EXPECT_EQ(others, 1);
  // Text that is no JSON, an array, and objects whose "t" is missing or no text: the three ways to
  // fail before a type is even known.
  for (const char* bad : {"", "nope", "[1,2]", R"({"x":1})", R"({"t":5})", R"({"t":null})"})
    hub->handle_frame(bad);
  EXPECT_EQ(others, 1) << "frames without a text \"t\" are dropped";
}

TEST_F(HubStateTest, StopClearsTheStateClanAndWalletAndSaysSo) {
  kid->sign_in("me0000000001", "tok");
  frame({{"t", "me"}, {"id", "me0000000001"}});
  frame({{"t", "roster"}, {"members", {{{"id", "a"}, {"friend", true}}}}});
  frame({{"t", "fni"}, {"un", "x"}});
  // The code arrives as a number and is kept as the text "123456".
  frame({{"t", "fcode"}, {"code", 123456}});
  frame({{"t", "cns"}, {"lead", "a"}, {"ms", {"a", "me0000000001"}}});
  frame({{"t", "wal"}, {"bal", 9}, {"hd", 1}});
  EXPECT_EQ(hub->friend_code(), "123456");
  int rosters = 0, clans = 0;
  std::vector<std::pair<int, bool>> wallets;
  hub->roster_changed.connect([&] { ++rosters; });
  hub->clan_changed.connect([&] { ++clans; });
  hub->wallet_changed.connect([&](int b, bool l) { wallets.emplace_back(b, l); });

  // Signed out before stop(), so the state is cleared for a guest: the single wallet signal
  // carries -1 and locked. With another child signed in it would carry -1 and unlocked.
  kid->logout();
  hub->stop();
  EXPECT_FALSE(hub->me_ok());
  EXPECT_TRUE(hub->me_data().empty());
  EXPECT_TRUE(hub->members().empty());
  EXPECT_TRUE(hub->groups().empty());
  EXPECT_TRUE(hub->friends_info().empty());
  EXPECT_TRUE(hub->friend_code().empty());
  EXPECT_FALSE(hub->in_clan());
  EXPECT_EQ(hub->lumi(), -1);
  // One signal for each part, however many records were cleared, so listeners redraw once.
  EXPECT_EQ(rosters, 1);
  EXPECT_EQ(clans, 1);
  EXPECT_EQ(wallets, (std::vector<std::pair<int, bool>>{{-1, true}}));
  EXPECT_EQ(hub->status(), HubStatus::Closed);
}

// No sign_in() here, so the session has no identity. start() must then open no socket and fire no
// status, and a refused message must not show up in sent().
TEST_F(HubStateTest, WithoutAnIdentityStartDoesNothingAndSendersReturnFalse) {
  int statuses = 0;
  hub->status_changed.connect([&](HubStatus) { ++statuses; });
  hub->start();
  EXPECT_EQ(hub->status(), HubStatus::Closed);
  EXPECT_FALSE(hub->has_socket());
  EXPECT_EQ(statuses, 0);
  EXPECT_FALSE(hub->friends_sync());
  EXPECT_FALSE(hub->send_msg({{"t", "walq"}}));
  EXPECT_TRUE(hub->sent().empty());
}

}  // namespace
}  // namespace qavrin
