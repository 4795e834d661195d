/*
 * Tests the guest exchange through Session against a local server whose reply can be switched
 * between a token, an error, a short token and silence. Network answers are awaited in real time,
 * while retry pauses and the time limit are run through as simulated frames. Most tests start with
 * ensure_guest() and then check three places: the session's state, the session file and what the
 * server saw.
 */
#include "shell/guest.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/os/test_home.h"
#include "engine/os/window_state.h"
#include "server/fixtures.h"
#include "shell/config.h"
#include "shell/socket_url.h"
#include "shell/test_session.h"

namespace qavrin {
namespace {

using qv::Json;
using testing::read_session_file;
using testing::SessionTest;
namespace fx = server::fixtures;

// Seconds since the epoch, the unit in which the session stores the time a guest was made.
std::int64_t now_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_guest_id(const std::string& id) {
  return id.size() == Guest::ID_LENGTH &&
         id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
}

class GuestTest : public SessionTest {
 protected:
  // Switches the server's answer for later exchanges, so call it before ensure_guest().
  void set_guest_reply(std::string_view mode) {
    ASSERT_EQ(server_call("/__guest_reply?mode=" + std::string(mode))["ok"], true);
  }
  // Null when no exchange runs; the session owns the node, and it frees itself at the end.
  Guest* running_guest() const { return dynamic_cast<Guest*>(session->find_child("Guest")); }
};

TEST(GuestId, TenLettersAndDigits) {
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(is_guest_id(Guest::random_id()));
  // With 36 to the power of 10 possible ids, two equal ones in a row would point to a broken
  // random source.
  EXPECT_NE(Guest::random_id(), Guest::random_id());
}

TEST(SocketUrl, FollowsTheServerBase) {
  // http maps to ws and https to wss, a trailing slash is not doubled, and another scheme yields
  // no address.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8480", "ws://127.0.0.1:8480/api/family/ws"},
      {"https://site.example/", "wss://site.example/api/family/ws"},
      {"ftp://site.example", std::nullopt},
  };
  for (const auto& [base, want] : cases) {
    testing::set_base(base);
    EXPECT_EQ(socket_url("/api/family/ws"), want) << base;
  }
  // Drops the last test base, as the args outlive this test.
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{}));
}

TEST_F(GuestTest, ADeviceWithoutAnAccountGetsAGuestIdentity) {
  make_session();
  int ready = 0;
  session->guest_ready.connect([&] { ++ready; });
  // False means no identity yet, though an exchange has begun; once one exists the same call
  // returns true.
  EXPECT_FALSE(session->ensure_guest());
  EXPECT_TRUE(session->is_guest_busy());
  EXPECT_FALSE(session->ensure_guest()) << "one exchange at a time";
  EXPECT_EQ(session->child_count(), 1);
  ASSERT_TRUE(tree.run_until_realtime([&] { return ready > 0; }, 10));
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(is_guest_id(session->gpid()));
  EXPECT_EQ(session->gtok().size(), fx::TOKEN_LENGTH);
  // Five seconds of slack cover the time between the server's answer and this reading of the
  // clock.
  EXPECT_NEAR(static_cast<double>(session->gat()), static_cast<double>(now_s()), 5);
  EXPECT_FALSE(session->guest_old_enough());
  EXPECT_TRUE(session->ensure_guest());

  qv::io::ConfigFile file = read_session_file();
  EXPECT_EQ(file.get_value("guest", "pid"), session->gpid());
  EXPECT_EQ(file.get_value("guest", "tok"), session->gtok());
  EXPECT_EQ(file.get_value("guest", "at"), session->gat());

  Json record = stats();
  EXPECT_EQ(record["wsOrigin"], std::string(Config::ORIGIN));
  EXPECT_EQ(record["joins"], Json::array()) << "the guest creation is no hub join";
  // The node is queued for freeing when it finishes, so it can still be a child for a moment after
  // guest_ready.
  tree.run_until_realtime([&] { return session->child_count() == 0; }, 2);
  EXPECT_EQ(session->child_count(), 0) << "the exchange frees itself";
  EXPECT_TRUE(server->wait_for_line("/api/family/ws 101", std::chrono::seconds(1)));
}

TEST_F(GuestTest, ASignedInDeviceStartsNothing) {
  // Fills the account fields directly, so the test needs neither a session file nor a server
  // login.
  struct SignedIn : Session {
    SignedIn() {
      _pid = "p1";
      _token = "t1";
    }
  };
  auto* signed_in = tree.root()->add_child(std::make_unique<SignedIn>());
  EXPECT_TRUE(signed_in->ensure_guest());
  EXPECT_EQ(signed_in->child_count(), 0);
}

TEST_F(GuestTest, AHubThatRefusesStaysSilentOrSendsAShortTokenGivesNoIdentity) {
  make_session();
  int ready = 0;
  session->guest_ready.connect([&] { ++ready; });
  struct Case {
    std::string_view mode;
    double ends_after_s;  // frame time from start() to the end, at least
  };
  // A silent hub is given up at 12 s; the others end as soon as the hub has answered (or closed).
  for (const Case c : {Case{"err", 0}, Case{"short", 0}, Case{"silent", Guest::TIMEOUT_S}}) {
    set_guest_reply(c.mode);
    session->ensure_guest();
    Guest* guest = running_guest();
    ASSERT_TRUE(guest) << c.mode;
    bool made = true, ended = false;
    // Connected right after ensure_guest(), before the tree runs again, so the end cannot be
    // missed. made starts as true so that the check for false needs a real signal.
    guest->finished.connect([&](bool m) {
      made = m;
      ended = true;
    });
    const double started = tree.real_time();
    // Real time until the join is out; then real time for an answer, or frames as fast as they come for the
    // silent hub (the limit counts frame time, so the test does not wait 12 s).
    ASSERT_TRUE(tree.run_until_realtime([&] { return ended || guest->is_join_sent(); }, 5)) << c.mode;
    if (c.ends_after_s > 0) {
      // The limit is one second past the timeout, 13 s in steps of 1/60 s, so a hang shows as a
      // failed check and not as an endless loop.
      tree.run_until([&] { return ended; }, Guest::TIMEOUT_S + 1, 1.0 / 60);
    } else {
      tree.run_until_realtime([&] { return ended; }, 5);
    }
    ASSERT_TRUE(ended) << c.mode;
    EXPECT_FALSE(made) << c.mode;
    const double took = tree.real_time() - started;
    // For the silent hub the end must fall between 11.95 s and 12.1 s; the other modes have up to
    // 5 s.
    EXPECT_GE(took, c.ends_after_s - 0.05) << c.mode;
    EXPECT_LE(took, c.ends_after_s + (c.ends_after_s > 0 ? 0.1 : 5.0)) << c.mode;
    EXPECT_FALSE(session->has_guest()) << c.mode;
    EXPECT_FALSE(read_session_file().has_section("guest")) << c.mode;
  }
  // Checked after all three modes: a failed exchange must not announce a guest.
  EXPECT_EQ(ready, 0);
}

TEST_F(GuestTest, AFailedExchangeIsTriedAgainAfterAPause) {
  make_session();
  set_guest_reply("err");
  session->ensure_guest();
  ASSERT_TRUE(tree.run_until_realtime([&] { return !session->is_guest_busy(); }, 5));
  set_guest_reply("token");
  // Nothing before the first pause is over, then a new exchange by itself.
  tree.run_until([&] { return session->is_guest_busy(); }, Session::GUEST_RETRY_S[0] - 0.1);
  EXPECT_FALSE(session->is_guest_busy());
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 5));
}

TEST_F(GuestTest, AFailedExchangeIsTriedAgainOnResume) {
  make_session();
  set_guest_reply("err");
  session->ensure_guest();
  ASSERT_TRUE(tree.run_until_realtime([&] { return !session->is_guest_busy(); }, 5));
  set_guest_reply("token");
  // Stands in for the app returning to the foreground, which skips the rest of the pause.
  qv::os::window_state().resumed.emit();
  EXPECT_TRUE(session->is_guest_busy()) << "at once, not after the pause";
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 5));
}

TEST_F(GuestTest, ABaseThatIsNotHttpOpensNoSocketAndIsNotRetried) {
  make_session();
  // Keeps the real port, so the scheme alone is what prevents the connection.
  testing::set_base("ftp://127.0.0.1:" + std::to_string(server->port()));
  EXPECT_FALSE(session->ensure_guest());
  EXPECT_FALSE(session->is_guest_busy()) << "ended at once";
  // Runs a second beyond the first pause, long enough for a retry to have started if one had been
  // planned.
  tree.run_until([&] { return false; }, Session::GUEST_RETRY_S[0] + 1);
  EXPECT_FALSE(session->is_guest_busy());
  EXPECT_FALSE(server->wait_for_line("/api/family/ws", std::chrono::milliseconds(200)));
}

TEST_F(GuestTest, OldEnoughAfterThreeDays) {
  // A time of 0 counts as unknown and not as very old. A guest 60 s short of the age is refused,
  // and one exactly at the limit passes, since the clock can only have moved on by the time it is
  // read.
  const std::pair<std::int64_t, bool> cases[] = {
      {0, false},
      {now_s() - Session::GUEST_OPEN_AGE_S + 60, false},
      {now_s() - Session::GUEST_OPEN_AGE_S, true},
  };
  for (const auto& [at, want] : cases) {
    // A home of its own for each case, so no file is left over from the one before.
    qv::os::TestHome home;
    ASSERT_TRUE(qv::io::write_file_atomic(
        testing::session_file(),
        "[guest]\npid=\"abcdefghij\"\ntok=\"0123456789abcdef\"\nat=" + std::to_string(at) + "\n", 0600));
    auto* s = tree.root()->add_child(std::make_unique<Session>());
    EXPECT_EQ(s->guest_old_enough(), want) << at;
    s->queue_free();
    // One step of no length lets the queued session be freed before its home goes away.
    tree.step(0);
  }
}

}  // namespace
}  // namespace qavrin
