/*
 * Drives Session through whole HTTP exchanges and compares its results, its state in memory and
 * the session file on disk. Most sign-in tests talk to the fixture server process; CannedServer
 * takes its place where a test needs a malformed, late or missing reply. Tests that need a given
 * session file write it before make_session(), because a session reads the file once, when it
 * joins the tree. set_base() chooses the server that requests go to and can be called again under
 * a running session. Coroutines are finished with await(), or by running the tree until a
 * condition holds when several things overlap.
 */
#include "shell/session.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "server/fixtures.h"
#include "shell/test_session.h"

namespace qavrin {
namespace {

using qv::Json;
using testing::read_session_file;
using testing::session_file;
using testing::session_file_text;
using testing::SessionTest;
namespace fx = server::fixtures;

std::string str(std::string_view s) {
  return std::string(s);
}

Json kind(std::string_view k) {
  return Json{{"kind", k}};
}

// Gives the list as JSON in saved order with all four fields, so one comparison covers content and
// order.
Json saved_json(const std::vector<SavedAccount>& list) {
  Json out = Json::array();
  for (const SavedAccount& a : list)
    out.push_back({{"pid", a.pid}, {"tok", a.tok}, {"name", a.name}, {"ch", a.ch}});
  return out;
}

// A failed ASSERT leaves only this helper, not the test that called it, which then goes on without
// its file.
void write_session_file(const std::string& text) {
  ASSERT_TRUE(qv::io::write_file_atomic(session_file(), text, 0600));
}

// Looks for the path as a part of each line the server printed, so "/api/kid/webcode" also matches
// "/api/kid/webcode/use". It proves absence only while neither has been asked for.
bool server_saw(const server::testing::ServerProcess& server, std::string_view path) {
  for (const std::string& line : server.output_lines()) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

// A stand-in for the app's server, on threads of its own: every request's path and JSON body go to the
// answer function, whose reply is sent after its delay, or never.
struct Canned {
  // Sent as it is with status 200, so it can be text that is no JSON at all.
  std::string body;
  int delay_ms = 0;
  // Keeps the connection open without an answer; `delay_ms` is then ignored.
  bool hang = false;
};

// One thread accepts, and each connection gets a thread that serves a single request. The answer
// function runs on those connection threads, possibly on several at once, so a test may change
// what it captured only while no request is under way.
class CannedServer {
 public:
  using Answer = std::function<Canned(const std::string& path, const Json& body)>;

  explicit CannedServer(Answer answer) : _answer(std::move(answer)) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() then tells which it
    // was, and base_url() depends on that.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(_listener, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(_listener, 16);
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // Started last, when the listener and the port are set, since the new thread uses the listener
    // at once.
    _acceptor = std::thread([this] { accept_loop(); });
  }
  ~CannedServer() {
    // The order matters. The flag ends all loops; the acceptor is joined first because it alone
    // adds to _connections, and only then can the list be walked without a thread appearing in it.
    _stop = true;
    _acceptor.join();
    for (auto& t : _connections)
      t.join();
    ::close(_listener);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(_port); }
  // A request counts from its arrival, before its answer is made or its delay begins, so a test
  // can wait for this number and act while the reply is still held back.
  int seen(const std::string& path) const {
    std::lock_guard lock(_mutex);
    auto it = _seen.find(path);
    return it == _seen.end() ? 0 : it->second;
  }

 private:
  void accept_loop() {
    while (!_stop) {
      pollfd p{_listener, POLLIN, 0};
      // The short wait lets the loop notice _stop within about 20 ms; a bare accept() could block
      // the destructor's join for ever.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(_listener, nullptr, nullptr);
      if (fd >= 0) _connections.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Waits for up to `ms` unless the server is stopping; false when it is.
  bool pause(int ms) {
    // Sleeps in steps of 10 ms so that a long wait ends soon after _stop is set. With 0 it returns
    // at once.
    for (int waited = 0; waited < ms; waited += 10) {
      if (_stop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !_stop;
  }

  void serve(int fd) {
    std::string in;
    char buf[4096];
    std::size_t body_at = std::string::npos;
    std::size_t length = 0;
    while (!_stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      // The blank line may arrive split over two reads, so the whole buffer is searched each time
      // until it is found; after that the position stays fixed.
      if (body_at == std::string::npos && (body_at = in.find("\r\n\r\n")) != std::string::npos) {
        body_at += 4;
        // 16 is the length of "Content-Length: " with its space. Without the header the length
        // stays 0 and the request ends with its headers.
        if (auto cl = in.find("Content-Length: "); cl != std::string::npos)
          length = std::stoul(in.substr(cl + 16));
      }
      // With a body that starts at byte 120 and a length of 30, reading goes on until 150 bytes
      // are in.
      if (body_at != std::string::npos && in.size() >= body_at + length) break;
    }
    // A client that closes before its headers are complete gets no answer and is not counted.
    if (body_at != std::string::npos) {
      // Cuts out what lies between the first two spaces. In "POST /api/kid/login HTTP/1.1" they
      // are at 4 and 19, so 14 characters are taken from position 5.
      const std::string path = in.substr(in.find(' ') + 1, in.find(' ', in.find(' ') + 1) - in.find(' ') - 1);
      {
        // Held for the count alone, so a slow answer on one connection doesn't block seen() or
        // other connections.
        std::lock_guard lock(_mutex);
        _seen[path] += 1;
      }
      // With exceptions turned off a broken body gives a discarded value; an exception that
      // escaped this thread would end the whole test program.
      Canned reply = _answer(path, Json::parse(in.substr(body_at, length), nullptr, false));
      if (!reply.hang && pause(reply.delay_ms)) {
        const std::string out =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
        (void)::write(fd, out.data(), out.size());
      } else {
        // A hanging reply holds its connection here for up to a minute, well past the client's own
        // limit. When the server is stopping, the wait ends at once.
        pause(60'000);
      }
    }
    ::close(fd);
  }

  Answer _answer;
  int _listener = -1;
  int _port = 0;
  // Written by the test's thread and read by all the others, hence atomic.
  std::atomic<bool> _stop = false;
  std::thread _acceptor;
  std::vector<std::thread> _connections;
  mutable std::mutex _mutex;
  // Requests per path, guarded by _mutex.
  std::map<std::string, int> _seen;
};

// --- The session file ---

TEST_F(SessionTest, FirstStartWritesOnlyTheDeviceIdReadableByTheOwner) {
  make_session();
  qv::io::ConfigFile file = read_session_file();
  // The exact list also shows that no empty "acct", "guest" or "dist" section is written.
  EXPECT_EQ(file.sections(), (std::vector<std::string>{"device", "users"}));
  const std::string dv = file.get_value("device", "dv");
  EXPECT_EQ(dv.size(), 32u);
  EXPECT_EQ(dv.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(session->dv(), dv);
  EXPECT_EQ(file.get_value("users", "list"), Json::array());
  EXPECT_EQ(testing::file_mode(session_file()), 0600u);
}

// Of the four entries in the list, the one without a token and the bare number are dropped, while
// "pc" lacks only a name and is kept with an empty one.
TEST_F(SessionTest, LoadsTheFileAndDropsBrokenSavedAccounts) {
  write_session_file(
      "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n"
      "[acct]\npid=\"pa\"\ntok=\"ta\"\nname=\"דנה\"\nch=\"fox\"\n"
      "[users]\nlist=[{\"pid\":\"pa\",\"tok\":\"ta\",\"name\":\"דנה\"},{\"pid\":\"pb\"},7,{\"pid\":\"pc\","
      "\"tok\":\"tc\"}]\n"
      "[guest]\npid=\"g123456789\"\ntok=\"gtok-gtok-gtok-gtok\"\nat=1700000000\n");
  make_session();
  EXPECT_TRUE(session->logged_in());
  EXPECT_EQ(session->player_name(), "דנה");
  EXPECT_EQ(session->dv(), "0123456789abcdef0123456789abcdef") << "a good device id is kept";
  // "pa" shows an empty "ch" although the [acct] section says "fox": loading doesn't fill saved
  // entries from the current account.
  EXPECT_EQ(saved_json(session->saved()), (Json{{{"pid", "pa"}, {"tok", "ta"}, {"name", "דנה"}, {"ch", ""}},
                                                {{"pid", "pc"}, {"tok", "tc"}, {"name", ""}, {"ch", ""}}}));
  EXPECT_EQ(saved_json(session->others()), (Json{{{"pid", "pc"}, {"tok", "tc"}, {"name", ""}, {"ch", ""}}}));
  EXPECT_EQ(session->gat(), 1700000000);
  EXPECT_TRUE(session->has_guest());
}

TEST_F(SessionTest, TornFileIsKeptAsideAndAFreshSessionStarts) {
  // The text ends inside a quoted token, as if writing had stopped halfway.
  const std::string torn = "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n[acct]\ntok=\"half-writ";
  write_session_file(torn);
  std::vector<std::string> lines;
  {
    // Captures only while the block lasts, so `lines` holds what the start-up logged and nothing
    // later.
    qv::LogCapture capture(
        [&](qv::LogLevel, std::string_view, std::string_view text) { lines.emplace_back(text); });
    make_session();
  }
  ASSERT_EQ(lines.size(), 1u) << "the damage is told";
  EXPECT_EQ(lines[0].find("half-writ"), std::string::npos) << "but not what the file held: " << lines[0];
  // The copy must equal the damaged text byte for byte, since it is all that is left of the old
  // session.
  EXPECT_EQ(qv::io::read_file(qv::io::user_path(Session::BAD_FILE_NAME)).value_or(""), torn);
  EXPECT_FALSE(session->logged_in());
  qv::io::ConfigFile fresh = read_session_file();
  EXPECT_EQ(fresh.sections(), (std::vector<std::string>{"device", "users"}));
  EXPECT_EQ(testing::file_mode(session_file()), 0600u);
}

TEST_F(SessionTest, ABadLineKeepsTheRestOfTheFileAndSetsACopyAside) {
  // Two faults: the "ch" value has no closing quote, and one line has no "=". Whole sections
  // follow each of them, so the checks below pass only if the reader finds its way again after
  // both.
  const std::string spoiled =
      "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n"
      "[acct]\npid=\"pa\"\ntok=\"ta\"\nname=\"דנה\"\nch=\"fox\nfam=\"f1\"\n"
      "[users]\nlist=[{\"pid\":\"pa\",\"tok\":\"ta\"},{\"pid\":\"pc\",\"tok\":\"tc\"}]\n"
      "garbage-without-equals\n"
      "[guest]\npid=\"g123456789\"\ntok=\"gtok-gtok-gtok-gtok\"\nat=1700000000\n";
  write_session_file(spoiled);
  std::vector<std::string> lines;
  {
    qv::LogCapture capture(
        [&](qv::LogLevel, std::string_view, std::string_view text) { lines.emplace_back(text); });
    make_session();
  }
  // Two bad lines still give a single message.
  ASSERT_EQ(lines.size(), 1u) << "told once";
  EXPECT_EQ(lines[0].find("fox"), std::string::npos) << "without what the file held: " << lines[0];
  EXPECT_EQ(qv::io::read_file(qv::io::user_path(Session::BAD_FILE_NAME)).value_or(""), spoiled);
  // The copy holds tokens just as the session file does, so it needs the same owner-only mode.
  EXPECT_EQ(testing::file_mode(qv::io::user_path(Session::BAD_FILE_NAME)), 0600u);

  EXPECT_TRUE(session->logged_in()) << "the account lines were whole";
  EXPECT_EQ(session->pid(), "pa");
  EXPECT_EQ(session->player_name(), "דנה");
  EXPECT_EQ(session->ch(), "") << "the broken line is the one thing lost";
  EXPECT_EQ(session->dv(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(saved_json(session->others()), (Json{{{"pid", "pc"}, {"tok", "tc"}, {"name", ""}, {"ch", ""}}}));
  EXPECT_TRUE(session->has_guest()) << "the guest identity is kept, no new guest is made";
  EXPECT_EQ(session->gat(), 1700000000);

  // The file is whole again, so the next start reads it without a word.
  qv::io::ConfigFile rewritten;
  ASSERT_TRUE(rewritten.load(session_file()));
  EXPECT_EQ(rewritten.get_value("guest", "pid"), "g123456789");
  // Emptied so that the check after the second start sees only that start's messages.
  lines.clear();
  {
    qv::LogCapture capture(
        [&](qv::LogLevel, std::string_view, std::string_view text) { lines.emplace_back(text); });
    make_session();
  }
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(session->pid(), "pa");
}

// --- Sign-in paths against the server ---

TEST_F(SessionTest, WrongPasswordGivesWrongWithTriesLeftAndSignsNobodyIn) {
  make_session();
  Json r = await(session->login(str(fx::FIRST_KID.name), "0000", Remember::Yes));
  // One failed try has been used up, so the count is one below the fixture's full number.
  EXPECT_EQ(r, (Json{{"kind", "wrong"}, {"left", fx::WRONG_TRIES - 1}}));
  EXPECT_FALSE(session->logged_in());
  // Remember::Yes must not write an account for a sign-in that failed.
  EXPECT_FALSE(read_session_file().has_section("acct"));
}

// Follows the whole approval: login() gives "approve" with a request id, the first poll() is still
// "pending", the second signs in, and a later login() needs no approval any more.
TEST_F(SessionTest, ParentsApprovalWaitsThenGrantsAndTheDeviceIsRemembered) {
  make_session();
  const std::string name(fx::FIRST_KID.name), pw(fx::FIRST_KID.password);
  Json asked = await(session->login(name, pw, Remember::Yes));
  ASSERT_EQ(asked["kind"], "approve") << asked;
  const std::string rid = asked["rid"], ck = asked["ck"];
  EXPECT_EQ(rid.size(), fx::REQUEST_ID_LENGTH);
  EXPECT_GT(asked["ttl"].get<int>(), 0);
  EXPECT_FALSE(session->logged_in());

  EXPECT_EQ(await(session->poll(rid, ck, name, Remember::Yes)), kind("pending"));
  int changes = 0;
  // Connected after the pending poll, so only the granting one is counted.
  session->changed.connect([&] { ++changes; });
  EXPECT_EQ(await(session->poll(rid, ck, name, Remember::Yes)), kind("ok"));
  // At least one, because both the sign-in and the accepted token check may emit.
  EXPECT_GE(changes, 1);
  EXPECT_EQ(session->pid(), fx::FIRST_KID.pid);
  EXPECT_EQ(session->player_name(), name);
  EXPECT_EQ(session->ch(), fx::FIRST_KID.ch);
  EXPECT_EQ(session->email(), fx::FIRST_KID.ace);
  EXPECT_TRUE(session->gombi()) << "the token check brings the developer flag";

  qv::io::ConfigFile file = read_session_file();
  EXPECT_EQ(file.get_value("acct", "tok"), str(fx::FIRST_KID.tok));
  EXPECT_EQ(file.get_value("acct", "name"), name);
  EXPECT_EQ(file.get_value("users", "list"), (Json{{{"pid", fx::FIRST_KID.pid},
                                                    {"tok", fx::FIRST_KID.tok},
                                                    {"name", name},
                                                    {"ch", fx::FIRST_KID.ch}}}));

  // Has to come before logout(): dist_ok() records the signed-in account and does nothing when
  // there is none.
  session->dist_ok();
  session->logout();
  file = read_session_file();
  EXPECT_FALSE(file.has_section("acct"));
  // Logging out also takes the account off the saved list, while the approval checked next is
  // stored apart from it.
  EXPECT_EQ(file.get_value("users", "list"), Json::array());
  EXPECT_EQ(file.get_value("dist", "tok"), str(fx::FIRST_KID.tok))
      << "the download approval stays after logout";
  EXPECT_TRUE(session->has_dist());

  EXPECT_EQ(await(session->login(name, pw, Remember::Yes)), kind("ok"))
      << "this device is granted from now on";
}

TEST_F(SessionTest, ParentsCodeWrongThenRightWithoutRemembering) {
  make_session();
  const std::string name(fx::THIRD_KID.name);
  Json asked = await(session->login(name, str(fx::THIRD_KID.password), Remember::No));
  ASSERT_EQ(asked["kind"], "approve");
  EXPECT_EQ(await(session->poll(asked["rid"], asked["ck"], name, Remember::No)), kind("pending"));
  // The -1 shows that this refusal came without a count of tries. The same `rid` and `ck` are used
  // again below, so a wrong code doesn't use up the request.
  EXPECT_EQ(await(session->submit_code(asked["rid"], asked["ck"], "000000", name, Remember::No)),
            (Json{{"kind", "wrong"}, {"left", -1}}));
  EXPECT_FALSE(session->logged_in());
  EXPECT_EQ(await(session->submit_code(asked["rid"], asked["ck"], str(fx::PARENTS_CODE), name, Remember::No)),
            kind("ok"));
  EXPECT_EQ(session->pid(), fx::THIRD_KID.pid);
  EXPECT_FALSE(session->remember());
  qv::io::ConfigFile file = read_session_file();
  EXPECT_FALSE(file.has_section("acct")) << "a sign-in not remembered stays in memory";
  EXPECT_EQ(file.get_value("users", "list"), Json::array());
}

TEST_F(SessionTest, WebsiteCodeIsCleanedAndWorksOnce) {
  make_session();
  EXPECT_EQ(await(session->redeem_code(str(fx::UNKNOWN_WEBSITE_CODE))), kind("wrong"));
  EXPECT_FALSE(session->logged_in());
  EXPECT_EQ(await(session->redeem_code(str(fx::WEBSITE_CODE_AS_TYPED))), kind("ok"));
  EXPECT_EQ(session->pid(), fx::WEBSITE_KID.pid);
  EXPECT_EQ(session->player_name(), "") << "the website code's reply carries no name";
  // The codes as the server received them, which shows that the typed form was cleaned before it
  // was sent.
  Json redeemed = stats()["redeem"];
  ASSERT_EQ(redeemed.size(), 2u);
  EXPECT_EQ(redeemed[0], "QQQQQQQQQQQQ");
  EXPECT_EQ(redeemed[1], str(fx::WEBSITE_CODE));
  // redeem_code() offers no choice about remembering, so the account is saved.
  EXPECT_EQ(saved_json(session->saved()).size(), 1u);

  session->logout();
  EXPECT_EQ(await(session->redeem_code(str(fx::WEBSITE_CODE_AS_TYPED))), kind("wrong"));
}

TEST_F(SessionTest, CodesForAnotherDeviceAndForTheWebsite) {
  make_session();
  EXPECT_EQ(await(session->typed_code()), kind("auth"));
  // Must come before the first request for a code, because server_saw() searches everything the
  // server has printed so far.
  EXPECT_FALSE(server_saw(*server, "/api/kid/webcode")) << "signed out, nothing is asked";

  const std::string name(fx::SECOND_KID.name);
  ASSERT_EQ(await(session->login(name, str(fx::SECOND_KID.password), Remember::Yes)), kind("ok"));
  EXPECT_EQ(await(session->typed_code()), (Json{{"kind", "ok"}, {"code", fx::TYPED_CODE}, {"ttl", 120}}));
  EXPECT_EQ(await(session->web_code()), (Json{{"kind", "ok"}, {"code", fx::APP_CODE}}));

  // The typed code signs the same account in on a device where nobody is signed in.
  session->logout();
  // Typed in lower case with spaces and a hyphen; after cleaning it is the code given out above.
  EXPECT_EQ(await(session->redeem_code(" tpcd-7k2m 9q4x ")), kind("ok"));
  EXPECT_EQ(session->pid(), fx::SECOND_KID.pid);
  // The reply to this kind of code carries a name, unlike the website code's.
  EXPECT_EQ(session->player_name(), name);
  EXPECT_EQ(await(session->redeem_code(str(fx::TYPED_CODE))), kind("wrong")) << "a sign-in code works once";
}

TEST_F(SessionTest, SavedAccountsSwitchWithoutAPassword) {
  make_session();
  const std::string second(fx::SECOND_KID.name);
  ASSERT_EQ(await(session->login(second, str(fx::SECOND_KID.password), Remember::Yes)), kind("ok"));
  // Signing in over another account doesn't log that one out, so both are on the saved list and
  // the first shows up in others().
  ASSERT_EQ(await(session->redeem_code(str(fx::WEBSITE_CODE))), kind("ok"));
  ASSERT_EQ(session->saved().size(), 2u);
  ASSERT_EQ(session->others().size(), 1u);
  EXPECT_EQ(session->others()[0].pid, fx::SECOND_KID.pid);

  EXPECT_EQ(await(session->switch_to(str(fx::SECOND_KID.pid))), kind("ok"));
  EXPECT_EQ(session->pid(), fx::SECOND_KID.pid);
  EXPECT_EQ(session->player_name(), second);
  EXPECT_FALSE(session->gombi());
  EXPECT_EQ(read_session_file().get_value("acct", "pid"), str(fx::SECOND_KID.pid));

  // Signing in again replaces the entry in place.
  ASSERT_EQ(await(session->login(second + " ", str(fx::SECOND_KID.password), Remember::Yes)), kind("ok"));
  ASSERT_EQ(session->saved().size(), 2u);
  EXPECT_EQ(session->saved()[0].name, second + " ");
  EXPECT_EQ(session->saved()[1].pid, fx::WEBSITE_KID.pid);

  EXPECT_EQ(await(session->switch_to("nobody")), kind("gone"));
  int changes = 0;
  session->changed.connect([&] { ++changes; });
  session->forget_user(str(fx::WEBSITE_KID.pid));
  EXPECT_EQ(changes, 0) << "forgetting another account is no change of the current one";
  EXPECT_EQ(session->saved().size(), 1u);
}

// The device starts signed out with one saved account whose token the server will refuse. The same
// switch is tried twice, first with no server to ask and then with one that says no.
TEST_F(SessionTest, SwitchToARefusedTokenForgetsItAndWithoutServerChangesNothing) {
  write_session_file(
      "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n"
      "[users]\nlist=[{\"pid\":\"" +
      str(fx::SECOND_KID.pid) + "\",\"tok\":\"stale\",\"name\":\"x\",\"ch\":\"\"}]\n");
  make_session();
  // Nothing listens on this port. A missing answer says nothing about the token, so the entry has
  // to stay.
  testing::set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  EXPECT_EQ(await(session->switch_to(str(fx::SECOND_KID.pid))), kind("net"));
  EXPECT_EQ(session->saved().size(), 1u);

  testing::set_base(server->base_url());
  // Now the refusal is real: the entry leaves both the memory and the file.
  EXPECT_EQ(await(session->switch_to(str(fx::SECOND_KID.pid))), kind("gone"));
  EXPECT_TRUE(session->saved().empty());
  EXPECT_EQ(read_session_file().get_value("users", "list"), Json::array());
}

TEST_F(SessionTest, NameCheckAndOpeningAnAccountFromTheGuest) {
  make_session();
  EXPECT_EQ(await(session->open_account(str(fx::NEW_KID_NAME), str(fx::GUEST_OPENING_PASSWORD))),
            kind("auth"));
  EXPECT_FALSE(server_saw(*server, "/api/kid/open")) << "without a guest identity nothing is sent";

  session->ensure_guest();
  // ensure_guest() only starts the exchange, so the tree has to run until the identity is there,
  // for at most 10 seconds.
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 10));
  // Copies, because a successful open_account() clears both on the session.
  const std::string gpid = session->gpid(), gtok = session->gtok();

  EXPECT_EQ(await(session->check_name(str(fx::BAD_NAME))), kind("bad"));
  Json taken = await(session->check_name(str(fx::FIRST_KID.name)));
  EXPECT_EQ(taken["kind"], "taken");
  EXPECT_LE(taken["sugg"].size(), 4u);
  // Checks that the name opened further down is among the suggestions, wherever it stands.
  EXPECT_NE(std::find(taken["sugg"].begin(), taken["sugg"].end(), Json(fx::NEW_KID_NAME)),
            taken["sugg"].end());
  EXPECT_EQ(await(session->check_name("דנה")), kind("ok"));

  // The refused password must leave the guest identity in place, or the second try below would end
  // as "auth".
  EXPECT_EQ(await(session->open_account(str(fx::NEW_KID_NAME), "1111")), kind("bad"));
  EXPECT_TRUE(session->has_guest());
  EXPECT_EQ(await(session->open_account(str(fx::NEW_KID_NAME), str(fx::GUEST_OPENING_PASSWORD))), kind("ok"));
  EXPECT_EQ(session->pid(), gpid) << "the new account keeps the guest's id and token";
  EXPECT_EQ(session->tok(), gtok);
  EXPECT_EQ(session->player_name(), fx::NEW_KID_NAME);
  EXPECT_FALSE(session->has_guest());
  qv::io::ConfigFile file = read_session_file();
  EXPECT_FALSE(file.has_section("guest"));
  EXPECT_EQ(file.get_value("acct", "pid"), gpid);
  EXPECT_EQ(file.get_value("users", "list").size(), 1u);
}

// A guest identity that has been merged is gone for good: after the logout a new exchange has to
// run, and it must bring another id.
TEST_F(SessionTest, SignInMergesTheGuestAndALogoutMakesRoomForANewOne) {
  make_session();
  session->ensure_guest();
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 10));
  const std::string first_guest = session->gpid();
  ASSERT_TRUE(read_session_file().has_section("guest"));

  ASSERT_EQ(await(session->login(str(fx::SECOND_KID.name), str(fx::SECOND_KID.password), Remember::Yes)),
            kind("ok"));
  EXPECT_FALSE(session->has_guest()) << "merged into the account";
  EXPECT_FALSE(read_session_file().has_section("guest"));
  // True without starting anything, because a signed-in account already serves as hub identity.
  EXPECT_TRUE(session->ensure_guest()) << "signed in, the account is the hub identity";

  session->logout();
  // False now, and this call has started a new guest creation.
  EXPECT_FALSE(session->ensure_guest());
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 10));
  EXPECT_NE(session->gpid(), first_guest);
}

TEST_F(SessionTest, NoBodyTokenPasswordOrCodeIsLogged) {
  std::vector<std::string> lines;
  // Set up before make_session() and kept to the end of the test, so start-up messages are covered
  // as well. The lines are formatted with their tag, since a secret could appear there too.
  qv::LogCapture capture([&](qv::LogLevel, std::string_view tag, std::string_view text) {
    lines.push_back(qv::format_log_line(tag, text));
  });
  make_session();
  session->ensure_guest();
  ASSERT_TRUE(tree.run_until_realtime([&] { return session->has_guest(); }, 10));
  const std::string name(fx::FIRST_KID.name);
  // The result doesn't matter; the call is there to send a wrong password that could then turn up
  // in a log.
  await(session->login(name, "9753", Remember::Yes));
  Json asked = await(session->login(name, str(fx::FIRST_KID.password), Remember::Yes));
  ASSERT_EQ(
      await(session->submit_code(asked["rid"], asked["ck"], str(fx::PARENTS_CODE), name, Remember::Yes)),
      kind("ok"));
  await(session->typed_code());
  session->logout();
  ASSERT_EQ(await(session->redeem_code(str(fx::WEBSITE_CODE))), kind("ok"));

  // The server's own output is searched together with the app's lines.
  std::vector<std::string> all = lines;
  for (const std::string& line : server->output_lines())
    all.push_back(line);
  const std::string secrets[] = {"9753",
                                 str(fx::FIRST_KID.password),
                                 str(fx::PARENTS_CODE),
                                 str(fx::FIRST_KID.tok),
                                 str(fx::WEBSITE_KID.tok),
                                 str(fx::WEBSITE_CODE),
                                 str(fx::TYPED_CODE),
                                 asked["ck"].get<std::string>()};
  for (const std::string& line : all) {
    if (line.find("listening on") != std::string::npos)
      continue;  // holds the port, which may look like a pin
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

// --- Replies the server never gives, and faults ---

TEST_F(SessionTest, SignInRepliesAreCheckedBeforeAnythingChanges) {
  // A reply body and the exact result that the call must make of it.
  struct Case {
    std::string reply;
    Json want;
  };
  // Among them are an id without a token and the reverse, a token one byte over the limit, "ok" as
  // a text instead of true, and an "approve" without its fields, which must come out with empty
  // texts and 0.
  const Case cases[] = {
      {"<html>oops</html>", kind("server")},
      {R"({"ok":true,"pid":"p"})", kind("server")},
      {R"({"ok":true,"tok":"t"})", kind("server")},
      {R"({"ok":true,"pid":"p","tok":""})", kind("server")},
      {R"({"ok":true,"pid":"p","tok":")" + std::string(Session::MAX_TOKEN_LENGTH + 1, 't') + "\"}",
       kind("server")},
      {R"({"ok":"true","pid":"p","tok":"t"})", kind("server")},
      {R"({"ok":true,"adult":true,"pid":"p","tok":"t"})", kind("adult")},
      {R"({"ok":false,"error":"approve"})", {{"kind", "approve"}, {"rid", ""}, {"ck", ""}, {"ttl", 0}}},
      {R"({"ok":false,"error":"wrong","left":2})", {{"kind", "wrong"}, {"left", 2}}},
      {R"({"ok":false,"error":"locked"})", {{"kind", "locked"}, {"lock", 0}}},
      {R"({"ok":false,"error":"not_found"})", kind("off")},
      {R"({"ok":false,"error":"denied"})", kind("denied")},
      {R"({"ok":false,"error":"rate"})", kind("rate")},
      {R"({"ok":false,"error":"nonsense"})", kind("server")},
      {R"({"ok":false})", kind("server")},
  };
  std::string reply;
  // Reads `reply` by reference from a server thread. The loops change it only between awaited
  // calls, when no answer is being made.
  CannedServer canned([&](const std::string&, const Json&) { return Canned{reply}; });
  testing::set_base(canned.base_url());
  make_session();
  const std::string before = session_file_text();
  for (const Case& c : cases) {
    reply = c.reply;
    EXPECT_EQ(await(session->login("דנה", "1234", Remember::Yes)), c.want) << c.reply;
    EXPECT_FALSE(session->logged_in()) << c.reply;
    EXPECT_EQ(session->pid(), "") << c.reply;
  }
  // Byte for byte the same, so no refused reply left a trace in the file.
  EXPECT_EQ(session_file_text(), before);

  // The name check reads its own words; a reply that is no JSON is "net" there.
  const Case names[] = {
      {"not json", kind("net")},
      {R"({"ok":false,"error":"name_bad"})", kind("bad")},
      {R"({"ok":false,"error":"taken","sugg":["a",1,"b",null,"c","d","e","f"]})",
       {{"kind", "taken"}, {"sugg", {"a", "b", "c", "d"}}}},
  };
  // In the "taken" case the 1 and the null are passed over, and the list is full after "d", so "e"
  // and "f" are left out.
  for (const Case& c : names) {
    reply = c.reply;
    EXPECT_EQ(await(session->check_name("דנה")), c.want) << c.reply;
  }
}

// The sign-in itself is accepted, so the account is first taken and saved. The refusal of the
// token check must then undo all of it: the current account, the saved entry and the file's
// section.
TEST_F(SessionTest, SignInWhoseTokenCheckIsRefusedEndsSignedOutWithAuth) {
  CannedServer canned([](const std::string& path, const Json&) {
    // Only the token check is refused; any other path gets the good sign-in reply.
    if (path == "/api/kid/acct") return Canned{R"({"ok":false,"error":"auth"})"};
    return Canned{R"({"ok":true,"pid":"p1","tok":"t1"})"};
  });
  testing::set_base(canned.base_url());
  make_session();
  EXPECT_EQ(await(session->login("דנה", "1234", Remember::Yes)), kind("auth"));
  EXPECT_FALSE(session->logged_in());
  EXPECT_TRUE(session->saved().empty());
  EXPECT_FALSE(read_session_file().has_section("acct"));
}

TEST_F(SessionTest, ServerDownOrHangingGivesNetWithinTheLimitAndChangesNothing) {
  // A port without a listener covers the quick failure; the hanging server further down covers the
  // slow one.
  testing::set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  make_session();
  const std::string before = session_file_text();
  EXPECT_EQ(await(session->login("דנה", "1234", Remember::Yes)), kind("net"));

  CannedServer hanging([](const std::string&, const Json&) { return Canned{"", 0, true}; });
  testing::set_base(hanging.base_url());
  const auto started = std::chrono::steady_clock::now();
  // Both calls are under way before the tree runs, so the time measured below also shows that they
  // wait side by side: one after the other they would need about twice as long.
  auto login = session->login("דנה", "1234", Remember::Yes);
  auto name = session->check_name("דנה");
  // The 20 seconds lie above the upper bound checked below, so a wait that is somewhat too long is
  // still measured.
  tree.run_until_realtime([&] { return login.is_done() && name.is_done(); }, 20);
  const double waited_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(login.result(), kind("net"));
  EXPECT_EQ(name.result(), kind("net"));
  // The lower bound shows that the calls really waited for an answer and didn't fail at once for
  // some other reason.
  EXPECT_GT(waited_s, 14.0);
  EXPECT_LT(waited_s, 18.0);
  EXPECT_FALSE(session->logged_in());
  EXPECT_EQ(session_file_text(), before);
}

TEST_F(SessionTest, LateRepliesLeaveTheAccountOfNowAlone) {
  // "pa" is refused and "pc" accepted, both slowly; "pb" is accepted at once. Each phase changes the account
  // while a reply is on its way.
  CannedServer canned([&](const std::string& path, const Json& body) {
    // Tested first, so a merge is slow whichever account it is for. The 400 ms leave the test time
    // to change the account before the reply arrives.
    if (path == "/api/kid/merge") return Canned{R"({"ok":true})", 400};
    if (body.value("pid", "") == "pa") return Canned{R"({"ok":false,"error":"auth"})", 400};
    if (body.value("pid", "") == "pc") return Canned{R"({"ok":true})", 400};
    return Canned{R"({"ok":true,"gombi":true})"};
  });
  testing::set_base(canned.base_url());
  write_session_file(
      "[device]\ndv=\"0123456789abcdef0123456789abcdef\"\n"
      "[acct]\npid=\"pa\"\ntok=\"ta\"\nname=\"א\"\n"
      "[users]\nlist=[{\"pid\":\"pa\",\"tok\":\"ta\"},{\"pid\":\"pb\",\"tok\":\"tb\"},"
      "{\"pid\":\"pc\",\"tok\":\"tc\"}]\n");
  make_session();

  // The check of "pa" is refused after the child switched to "pb": nobody is logged out.
  auto late_check = session->verify();
  EXPECT_EQ(await(session->switch_to("pb")), kind("ok"));
  EXPECT_EQ(await(std::move(late_check)), kind("changed"));
  EXPECT_EQ(session->pid(), "pb");
  // "pa" also stays on the saved list: a dropped refusal must not forget the account it was about.
  EXPECT_EQ(session->saved().size(), 3u);

  // The switch to "pc" is accepted after the child logged out: the device stays signed out.
  auto late_switch = session->switch_to("pc");
  session->logout();
  // Neither "ok" nor "gone", as the accepted reply was dropped. "pc" therefore stays saved, which
  // the next phase needs.
  EXPECT_EQ(await(std::move(late_switch)), kind("net"));
  EXPECT_FALSE(session->logged_in());

  // The merge of a guest identity is accepted after a logout and a new guest identity: the new one stays.
  session->guest_created("g123456789", "guest-token-guest-token");
  auto switching = session->switch_to("pc");
  // Waits until the merge request has reached the server. A logout before that would interrupt the
  // switch's token check instead, and no merge would be tested.
  ASSERT_TRUE(tree.run_until_realtime([&] { return canned.seen("/api/kid/merge") == 1; }, 10));
  session->logout();
  // Replaces the guest whose merge is still unanswered. When that merge is then accepted, it may
  // clear only the identity it was sent for.
  session->guest_created("g987654321", "another-guest-token-xx");
  await(std::move(switching));
  EXPECT_EQ(session->gpid(), "g987654321");
  EXPECT_TRUE(read_session_file().has_section("guest"));
}

}  // namespace
}  // namespace qavrin
