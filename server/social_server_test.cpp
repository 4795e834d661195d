// The social world of the app's server between real accounts: each opened from a guest identity through the
// app's own routes on a real server process, each on a real hub WebSocket, every push read off the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "server/testing/server_process.h"

namespace qavrin::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using qv::Json;
using tcp = asio::ip::tcp;
using testing::ServerProcess;

// One HTTP/1.1 request on a connection of its own. A failed connect, write or read throws, which
// GoogleTest reports as a failed test.
Json post(int port, const std::string& target, const Json& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  stream.expires_after(std::chrono::seconds(10));
  http::request<http::string_body> req(http::verb::post, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  req.body() = body.dump();
  // After the body is set, as the Content-Length is worked out from it.
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  // Parsed without exceptions: a reply that is not JSON gives a discarded value.
  return Json::parse(res.body(), nullptr, false);
}

// One hub connection, read with a time limit on every message.
class HubClient {
 public:
  explicit HubClient(int port) : _ws(_io) {
    beast::get_lowest_layer(_ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    // A refused upgrade throws, so a HubClient that exists is connected. It has not joined as
    // anyone until a "join" is sent.
    _ws.handshake("127.0.0.1", "/api/family/ws");
    _ws.text(true);
  }
  void send(const Json& m) { _ws.write(asio::buffer(m.dump())); }
  // The types of the messages before the next one of type `t` (which ends the list); empty after 5 s.
  std::vector<std::string> types_until(std::string_view t) {
    // Shows that something was not sent: ask a question whose answer is certain, then look at all
    // that came before the answer. This uses up the messages it passes, the last one included.
    std::vector<std::string> seen;
    for (;;) {
      auto m = next();
      if (!m) return {};
      if ((*m)["t"] == t) return seen;
      seen.push_back((*m)["t"].get<std::string>());
    }
  }
  // The next message of type `t`, skipping others; null after 5 s without one.
  Json wait_for(std::string_view t) {
    // Skipped messages are gone for good, so a test has to wait for messages in the order the
    // server sends them.
    for (;;) {
      auto m = next();
      if (!m) return nullptr;
      if ((*m)["t"] == t) return *m;
    }
  }

 private:
  std::optional<Json> next() {
    beast::get_lowest_layer(_ws).expires_after(std::chrono::seconds(5));
    // A fresh buffer for each call; one read takes in one whole message, however many frames it
    // came in.
    beast::flat_buffer buffer;
    beast::error_code ec;
    _ws.read(buffer, ec);
    // The error code form of read turns a closed connection into an empty result where the other
    // form would throw.
    if (ec) return std::nullopt;
    return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
  }

  // Before the socket, which is built on it and has to be destroyed first.
  asio::io_context _io;
  websocket::stream<beast::tcp_stream> _ws;
};

// One party room socket, read with a time limit on every message.
class PartyClient {
 public:
  PartyClient(int port, const std::string& query) : _ws(_io) {
    beast::get_lowest_layer(_ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    // The decorator adds an Origin header to the upgrade request, so it must be set before the
    // handshake. The origin is a fixed one and does not follow the port the test server got.
    _ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(http::field::origin, "http://127.0.0.1:8480"); }));
    _ws.handshake("127.0.0.1", "/api/party/ws?" + query);
    _ws.text(true);
  }
  void send(const Json& m) { _ws.write(asio::buffer(m.dump())); }
  Json wait_for(std::string_view t) {
    for (;;) {
      beast::get_lowest_layer(_ws).expires_after(std::chrono::seconds(5));
      beast::flat_buffer buffer;
      beast::error_code ec;
      _ws.read(buffer, ec);
      // Null when the socket fails, which state_with() passes on.
      if (ec) return nullptr;
      Json m = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      if (m["t"] == t) return m;
    }
  }
  // The next room state that lists `n` players.
  Json state_with(std::size_t n) {
    // Room states with another number of players are skipped. A null from a failed socket is
    // returned as well, or the loop would not end.
    for (;;) {
      Json lob = wait_for("lob");
      if (!lob.is_object() || lob["who"].size() == n) return lob;
    }
  }

 private:
  asio::io_context _io;
  websocket::stream<beast::tcp_stream> _ws;
};

// One player of a test. Resetting `hub` drops the connection without a goodbye, and the server has
// to notice that the player left.
struct Kid {
  std::string pid;
  std::string tok;
  std::string name;
  std::unique_ptr<HubClient> hub;
};

class SocialServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random name keeps tests that run side by side out of each other's data.
    _data = fs::temp_directory_path() / ("qavrin_social_" + qv::io::random_id(8));
    fs::create_directories(_data);
    start();
  }
  void TearDown() override {
    // The clients go first, then the server, and the data folder once no process writes to it.
    for (Kid* kid : {&a, &b, &c})
      kid->hub.reset();
    _server.reset();
    fs::remove_all(_data);
  }
  void start() {
    // A data folder of the test's own; the accounts are opened from guests made a moment ago.
    auto server =
        ServerProcess::start({}, {"--data=" + _data.string(), "--guest-min-age=0"}, ServerProcess::Mode::App);
    // The assertion ends start() alone and leaves `_server` as it was.
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  // Asked anew for every connection, since a restarted server may listen on another port.
  int port() const { return _server->port(); }

  // A guest identity from the hub, turned into an account by the app's route, then joined on the hub.
  void open_account(Kid& kid, const std::string& name) {
    kid.pid = qv::io::random_id(10, "abcdefghijklmnopqrstuvwxyz0123456789");
    {
      // In a block of its own, so the guest's connection is closed before its identity becomes an
      // account.
      HubClient guest(port());
      guest.send({{"t", "join"},
                  {"id", kid.pid},
                  {"ch", "unicorn"},
                  {"nk", 0},
                  {"lk", Json::array()},
                  {"app", 1},
                  {"tk", 1}});
      // The join carried no token; the hub makes one and sends it here. The app's route below
      // takes it with the id, and later joins use it too.
      Json dtok = guest.wait_for("dtok");
      ASSERT_TRUE(dtok.is_object());
      kid.tok = dtok["tok"];
    }
    const Json opened =
        post(port(), "/api/kid/open",
             {{"pid", kid.pid}, {"tok", kid.tok}, {"name", name}, {"pw", "4827"}, {"dv", "d1"}});
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    kid.name = name;
    join(kid);
  }
  void join(Kid& kid) {
    kid.hub = std::make_unique<HubClient>(port());
    kid.hub->send({{"t", "join"},
                   {"id", kid.pid},
                   {"ch", "unicorn"},
                   {"nk", 0},
                   {"lk", Json::array()},
                   {"keep", 1},
                   {"app", 1},
                   {"tok", kid.tok}});
    // Reading up to "cns" uses up the pushes of the join itself, so the next wait in a test meets
    // what the test caused. Tests that want the "me" record send their join by hand.
    ASSERT_TRUE(kid.hub->wait_for("me").is_object());
    ASSERT_TRUE(kid.hub->wait_for("cns").is_object());
  }
  static Json member(Json roster, const std::string& id) {
    // The roster is a copy, so a null from a wait that failed can be indexed: the loop does
    // nothing and null comes back.
    for (const Json& m : roster["members"]) {
      if (m["id"] == id) return m;
    }
    return nullptr;
  }
  // `from` asks `to` by name and `to` accepts; both rosters show the friendship.
  void befriend(Kid& from, Kid& to) {
    from.hub->send({{"t", "fnr"}, {"q", to.name}});
    Json found = from.hub->wait_for("fnf");
    ASSERT_EQ(found["res"].size(), 1u) << found.dump();
    from.hub->send({{"t", "fnq"}, {"r", found["res"][0]["r"]}, {"s", 2}});
    // Takes the next roster that `to` has not read, so `to` must have no older one waiting when
    // this is called.
    Json asked = to.hub->wait_for("roster");
    ASSERT_EQ(member(asked, from.pid)["fr"], 2);
    ASSERT_EQ(member(asked, from.pid)["fi"], 2);
    to.hub->send({{"t", "fra"}, {"id", from.pid}});
    ASSERT_EQ(member(to.hub->wait_for("roster"), from.pid)["friend"], true);
    Json seen;
    // The asker also gets a roster for its own request, which lists `to` but not yet as a friend;
    // it is skipped. A failed wait gives null and ends the loop.
    do {
      seen = from.hub->wait_for("roster");
    } while (seen.is_object() && member(seen, to.pid)["friend"] != true);
    ASSERT_TRUE(seen.is_object()) << "the asker's hub was told";
  }

  fs::path _data;
  std::unique_ptr<ServerProcess> _server;
  Kid a, b, c;
};

TEST_F(SocialServerTest, AFriendshipMadeOnOneHubIsPushedToTheOther) {
  open_account(a, "עדי");
  open_account(b, "בר");
  befriend(a, b);
  // Asks for the friends' info again, as befriend() has read past any "fni" sent on the way.
  b.hub->send({{"t", "fns"}});
  EXPECT_EQ(b.hub->wait_for("fni")["nm"][a.pid], "עדי");

  b.hub.reset();
  // befriend() read this hub up to the roster with the friendship, so the next one is about the
  // leaving.
  EXPECT_EQ(member(a.hub->wait_for("roster"), b.pid)["on"], false) << "a friend who leaves is shown offline";
  // join() returns once `b` has its own first messages; the other hub then hears that the friend
  // is back.
  join(b);
  EXPECT_EQ(member(a.hub->wait_for("roster"), b.pid)["on"], true);
}

TEST_F(SocialServerTest, ABlockOnOneHubTakesTheBlockerOutOfTheOthersRoster) {
  open_account(a, "עדי");
  open_account(b, "בר");
  befriend(a, b);
  // A report blocks as well, with no "blk" sent. The roster reaches the reporter before "rptok",
  // and waiting the other way round would lose it.
  b.hub->send({{"t", "rpt"}, {"id", a.pid}, {"r", 1}});
  EXPECT_EQ(member(b.hub->wait_for("roster"), a.pid)["blk"], true);
  EXPECT_TRUE(b.hub->wait_for("rptok").is_object());
  EXPECT_TRUE(member(a.hub->wait_for("roster"), b.pid).is_null());
}

TEST_F(SocialServerTest, ThreeAccountsMakeAGroupByItsPictureCodeAndAClan) {
  open_account(a, "עדי");
  open_account(b, "בר");
  open_account(c, "גל");
  befriend(a, b);

  a.hub->send({{"t", "gcreate"}, {"kind", 2}, {"emoji", nullptr}});
  const std::string code = a.hub->wait_for("gok")["code"];
  // Sent after "gok", so the code has to be read first.
  Json made = a.hub->wait_for("roster");
  ASSERT_EQ(made["groups"].size(), 1u);
  const std::string jcode = made["groups"][0]["jcode"];

  c.hub->send({{"t", "gfs"}, {"q", jcode}});
  Json found = c.hub->wait_for("gfr");
  ASSERT_EQ(found["res"].size(), 1u);
  c.hub->send({{"t", "gfq"}, {"r", found["res"][0]["r"]}, {"s", 6}});
  // `a` had read its rosters up to the new group, so this one was caused by the request.
  Json asked = a.hub->wait_for("roster");
  EXPECT_EQ(asked["groups"][0]["pending"], Json::array({c.pid}));
  a.hub->send({{"t", "gja"}, {"code", code}, {"id", c.pid}});
  EXPECT_EQ(c.hub->wait_for("gjres")["ok"], true);

  a.hub->send({{"t", "gin"}, {"code", code}, {"id", b.pid}});
  EXPECT_EQ(b.hub->wait_for("gii")["code"], code);
  b.hub->send({{"t", "gia"}, {"code", code}, {"id", a.pid}, {"ok", true}});
  Json roster;
  // `c` got a roster when it joined itself, with two members; the wait goes on until `b` is the
  // third.
  do {
    roster = c.hub->wait_for("roster");
  } while (roster.is_object() && roster["groups"][0]["members"].size() < 3);
  ASSERT_TRUE(roster.is_object());
  // In the order they joined: the one who made the group, the one let in, the one invited. The ids
  // are random, so this order does not come from sorting them.
  EXPECT_EQ(roster["groups"][0]["members"], Json::array({a.pid, c.pid, b.pid}));

  a.hub->send({{"t", "cnv"}, {"id", b.pid}});
  EXPECT_EQ(b.hub->wait_for("cni")["id"], a.pid);
  b.hub->send({{"t", "cna"}, {"id", a.pid}, {"ok", true}});
  Json clan;
  // The invitation sends the leader a clan record too, before anyone has accepted; that one has
  // fewer than two members and is skipped.
  do {
    clan = a.hub->wait_for("cns");
  } while (clan.is_object() && clan["ms"].size() < 2);
  ASSERT_TRUE(clan.is_object());
  EXPECT_EQ(clan["lead"], a.pid);
  // `a` and `c` share a group, which is not enough: a clan invitation needs a friendship.
  a.hub->send({{"t", "cnv"}, {"id", c.pid}});
  EXPECT_EQ(a.hub->wait_for("err")["c"], "not_friends");
}

TEST_F(SocialServerTest, AnOutfitIsStoredWithARevisionAndComesBackInTheMeRecord) {
  open_account(a, "עדי");
  const Json outfit = {{"v", 1}, {"wd", {{"worn", {{"top", "vest"}}}}}, {"skin", 3}};
  a.hub->send({{"t", "ofs"}, {"o", outfit}, {"base", 0}});
  EXPECT_EQ(a.hub->wait_for("ofs")["rev"], 1);
  a.hub.reset();
  // Joined by hand, because join() would read past the "me" record this test is about.
  a.hub = std::make_unique<HubClient>(port());
  a.hub->send({{"t", "join"},
               {"id", a.pid},
               {"ch", "unicorn"},
               {"nk", 0},
               {"lk", Json::array()},
               {"keep", 1},
               {"app", 1},
               {"tok", a.tok}});
  Json me = a.hub->wait_for("me");
  EXPECT_EQ(me["of"]["rev"], 1);
  EXPECT_EQ(me["of"]["o"], outfit);
}

TEST_F(SocialServerTest, TheSocialWorldOutlivesARestartOfTheServer) {
  open_account(a, "עדי");
  open_account(b, "בר");
  open_account(c, "גל");
  befriend(a, b);
  befriend(a, c);
  a.hub->send({{"t", "gcreate"}, {"kind", 1}, {"emoji", nullptr}});
  const std::string code = a.hub->wait_for("gok")["code"];
  a.hub->send({{"t", "gin"}, {"code", code}, {"id", c.pid}});
  // Messages on two sockets have no order between them. Waiting for the invitation makes sure the
  // server has handled it before `c` answers.
  ASSERT_TRUE(c.hub->wait_for("gii").is_object());
  c.hub->send({{"t", "gia"}, {"code", code}, {"id", a.pid}, {"ok", true}});
  // The inviter hears the answer once it is handled, so the group has both members from here on.
  ASSERT_TRUE(a.hub->wait_for("gir").is_object());
  a.hub->send({{"t", "cnv"}, {"id", b.pid}});
  ASSERT_TRUE(b.hub->wait_for("cni").is_object());
  b.hub->send({{"t", "cna"}, {"id", a.pid}, {"ok", true}});
  const Json outfit = {{"v", 1}, {"wd", {{"worn", {{"top", "tee"}}}}}, {"skin", 7}};
  b.hub->send({{"t", "ofs"}, {"o", outfit}, {"base", 0}});
  // Sent on the same socket after the clan's accept. Its answer therefore shows that the accept
  // was handled too, and the server may be stopped.
  ASSERT_EQ(b.hub->wait_for("ofs")["rev"], 1);

  for (Kid* kid : {&a, &b, &c})
    kid->hub.reset();
  // The server must end by itself with status 0, as an ordinary stop.
  ASSERT_EQ(_server->stop(), 0);
  // The same data folder and a new process: what comes back was read from disk.
  start();
  // Not through join(), which would use up the "me" records and rosters checked below.
  for (Kid* kid : {&a, &b, &c}) {
    kid->hub = std::make_unique<HubClient>(port());
    kid->hub->send({{"t", "join"},
                    {"id", kid->pid},
                    {"ch", "unicorn"},
                    {"nk", 0},
                    {"lk", Json::array()},
                    {"keep", 1},
                    {"app", 1},
                    {"tok", kid->tok}});
  }
  Json me_b = b.hub->wait_for("me");
  EXPECT_EQ(me_b["of"]["o"], outfit);
  Json roster_a = a.hub->wait_for("roster");
  EXPECT_EQ(member(roster_a, b.pid)["friend"], true);
  EXPECT_EQ(member(roster_a, c.pid)["friend"], true);
  ASSERT_EQ(roster_a["groups"].size(), 1u);
  EXPECT_EQ(roster_a["groups"][0]["members"], Json::array({a.pid, c.pid}));
  // Comes after "me" on the same socket, so this wait has not missed it.
  Json clan_b = b.hub->wait_for("cns");
  EXPECT_EQ(clan_b["lead"], a.pid);
  EXPECT_EQ(clan_b["ms"], Json::array({a.pid, b.pid}));
}

TEST_F(SocialServerTest, AHostsRoomInvitesAFriendWhoJoinsWithItsTicketAndTheyPlayTogether) {
  open_account(a, "עדי");
  open_account(b, "בר");
  befriend(a, b);
  // The second id belongs to no account and must be left out without failing the rest.
  a.hub->send({{"t", "gvo"}, {"g", "lava"}, {"inv", {b.pid, "nobody"}}});
  const Json gvs = a.hub->wait_for("gvs");
  ASSERT_TRUE(gvs.is_object());
  // Braces around a single value make an array of one, so this compares lists.
  EXPECT_EQ(gvs["ids"], (Json{b.pid})) << "only friends who are online are invited";
  const Json gvi = b.hub->wait_for("gvi");
  // "s" names the room's invitations and is the same on both sides; the answers and the host's
  // later messages refer to it.
  ASSERT_EQ(gvi["s"], gvs["s"]);
  EXPECT_EQ(gvi["g"], "lava");
  b.hub->send({{"t", "gvy"}, {"s", gvi["s"]}, {"ok", true}});
  // The ticket comes after a yes. The host got its own with "gvs"; both are in "k".
  const Json gvt = b.hub->wait_for("gvt");
  ASSERT_TRUE(gvt["k"].is_string());
  // The extra parentheses are for the macro, which would take the commas inside the braces as
  // separate arguments.
  EXPECT_EQ(a.hub->wait_for("gvr"), (Json{{"t", "gvr"}, {"s", gvs["s"]}, {"id", b.pid}, {"ok", true}}));
  // Widening to all friends later leaves out the friend who has answered.
  a.hub->send({{"t", "gvf"}, {"s", gvs["s"]}});
  EXPECT_EQ(a.hub->wait_for("gvl")["ids"], Json::array());

  // Two different tickets that lead to one room: the ticket alone goes in the query, not a
  // player's id or token.
  PartyClient host(port(), "g=lava&k=" + gvs["k"].get<std::string>());
  host.send({{"t", "hi"}, {"kc", "G1"}, {"ch", "cat"}});
  // Players are numbered in the order they enter, so the host is 0 and the guest 1. "host" in the
  // room's state is such a number.
  EXPECT_EQ(host.wait_for("wel")["me"], 0);
  PartyClient guest(port(), "g=lava&k=" + gvt["k"].get<std::string>());
  guest.send({{"t", "hi"}, {"kc", "B1"}, {"ch", "dog"}});
  EXPECT_EQ(guest.wait_for("wel")["me"], 1);
  // The first state may list the host alone, so both wait for one with two players.
  EXPECT_EQ(host.state_with(2)["host"], 0);
  EXPECT_EQ(guest.state_with(2)["host"], 0);
  host.send({{"t", "go"}});
  const Json go_a = host.wait_for("go");
  const Json go_b = guest.wait_for("go");
  ASSERT_TRUE(go_a.is_object());
  // Both sides are given one seed, so whatever they draw from it agrees.
  EXPECT_EQ(go_a["seed"], go_b["seed"]);
  host.send({{"t", "pos"}, {"x", 1.25}, {"y", 0}, {"z", -3}, {"h", 0.5}, {"w", 1}, {"a", 0}});
  host.send({{"t", "say"}, {"k", 3}});
  // The position reaches the other player as "ps" with the sender's number in "i". 1.25 is exact
  // in binary, so it can be compared for equality.
  const Json ps = guest.wait_for("ps");
  EXPECT_EQ(ps["i"], 0);
  EXPECT_EQ(ps["x"], 1.25);
  EXPECT_EQ(guest.wait_for("say"), (Json{{"t", "say"}, {"i", 0}, {"k", 3}}));
}

TEST_F(SocialServerTest, TheHostWidensItsInvitationsToAllFriendsAndWithdrawsThem) {
  open_account(a, "עדי");
  open_account(b, "בר");
  open_account(c, "גל");
  befriend(a, b);
  befriend(a, c);
  a.hub->send({{"t", "gvo"}, {"g", "lava"}, {"inv", {b.pid}}});
  const Json gvs = a.hub->wait_for("gvs");
  ASSERT_EQ(gvs["ids"], (Json{b.pid}));
  ASSERT_TRUE(b.hub->wait_for("gvi").is_object());
  b.hub->send({{"t", "gvf"}, {"s", gvs["s"]}});  // only the host widens
  a.hub->send({{"t", "gvf"}, {"s", gvs["s"]}});
  // `b` has not answered yet and is still left out: having been invited counts, not the answer.
  EXPECT_EQ(a.hub->wait_for("gvl")["ids"], (Json{c.pid})) << "each friend invited once";
  EXPECT_EQ(c.hub->wait_for("gvi")["s"], gvs["s"]);
  a.hub->send({{"t", "gvc"}, {"s", gvs["s"]}});
  // Both are told, the friend named at the start and the one added by the widening.
  EXPECT_EQ(b.hub->wait_for("gvx")["s"], gvs["s"]);
  EXPECT_EQ(c.hub->wait_for("gvx")["s"], gvs["s"]);
  // A withdrawn invitation gets no ticket.
  c.hub->send({{"t", "gvy"}, {"s", gvs["s"]}, {"ok", true}});
  // A question with a certain answer on the same socket: a ticket given for the answer above would
  // arrive before "wal".
  c.hub->send({{"t", "walq"}});
  const auto before_wallet = c.hub->types_until("wal");
  EXPECT_EQ(std::ranges::count(before_wallet, "gvt"), 0);
  // The wallet of `c` has been read by now, so its late answer was already handled. Had it been
  // passed on, the host would see it before this reply.
  a.hub->send({{"t", "walq"}});
  const auto host_saw = a.hub->types_until("wal");
  EXPECT_EQ(std::ranges::count(host_saw, "gvr"), 0);
}

TEST_F(SocialServerTest, TwoFindersMeetInOneRoomOnTheAppsServer) {
  // No account and no ticket: the query asks for a game and to be matched, and the player says
  // hello and then "find".
  PartyClient first(port(), "g=lava&m=j");
  first.send({{"t", "hi"}, {"kc", ""}, {"ch", "unicorn"}});
  first.send({{"t", "find"}});
  // The first is known to be looking before the second connects, so the second has someone to
  // meet.
  EXPECT_EQ(first.wait_for("lob")["ph"], "find");
  PartyClient second(port(), "g=lava&m=j");
  second.send({{"t", "hi"}, {"kc", ""}, {"ch", "unicorn"}});
  second.send({{"t", "find"}});
  const Json lob = second.state_with(2);
  ASSERT_TRUE(lob.is_object());
  // With two players in it the room has moved on from "find".
  EXPECT_EQ(lob["ph"], "search");
  // The states with one player are skipped, and the one with both must be the same on each socket.
  EXPECT_EQ(first.state_with(2), lob);
}

}  // namespace
}  // namespace qavrin::server
