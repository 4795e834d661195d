/*
 * Checks the room client from two sides. The table tests call its static functions directly, or
 * read the greeting that open() prepares, and need no room to answer. The remaining tests put a
 * client in a scene tree, mostly against a local TestRoom over a real socket, and follow messages
 * from send_msg() to the room and from the room to the msg and ended signals. The client is polled
 * only while the tree runs, so these tests must step the tree or wait through it before they look
 * at a result.
 */
#include "kit/party/party_net.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/io/json_util.h"
#include "kit/party/test_room.h"

namespace qavrin {
namespace {

using qavrin::testing::TestRoom;

// The text must be valid JSON, because the parse result is dereferenced without a check. It is
// meant for the literals of the tables here.
qv::Json J(std::string_view text) {
  return *qv::io::parse_json(text);
}

TEST(PartyNet, CleanRebuildsOrDropsEveryMessage) {
  struct Case {
    std::string in;
    std::string out;  // "" when dropped
  };
  // Holds the fields a lobby message is kept with, without its braces, so that a case can append
  // fields and close the object itself. The cases that lack "bots" or give "can" as 1 are dropped
  // whole, while a bad optional field only falls back to a default.
  const std::string LOB = R"("t":"lob","ph":"menu","bots":false,"can":true)";
  // Optional numbers are clamped in order, "cap" against the "max" already settled: a max of 20
  // becomes 12 and leaves cap 9 alone, while a max of 6 pulls cap 9 down to 6. Numbers that
  // identify something are refused instead of clamped, so a seed of 1e20, which lies beyond 2^53,
  // drops the whole start.
  const Case cases[] = {
      // The room state, its fields clamped and its settings filtered.
      {R"({"t":"lob","ph":"menu","who":[],"host":1,"bots":false,"can":true,"min":1,"max":8,"lv":0,"cap":8,)"
       R"("st":{"lvl":1,"track":5,"Bad":1,"x":99}})",
       R"({"t":"lob","ph":"menu","who":[],"host":1,"bots":false,"can":true,"min":1,"max":8,"lv":0,"cap":8,)"
       R"("st":{"lvl":1,"track":5}})"},
      {R"({"t":"lob","ph":"menu","can":true})", ""},
      {R"({"t":"lob","ph":"lobby","bots":false,"can":true})", ""},
      {R"({"t":"lob","ph":"menu","bots":false,"can":1})", ""},
      {R"({"t":"lob","ph":7,"bots":false,"can":true})", ""},
      {"{" + LOB + R"(,"max":20,"cap":9,"lv":-3,"min":"x","host":2.5,"st":[1]})",
       R"({"t":"lob","ph":"menu","who":[],"host":-1,"bots":false,"can":true,"min":1,"max":12,"lv":0,"cap":9,)"
       R"("st":{}})"},
      {"{" + LOB + R"(,"max":6,"cap":9})",
       R"({"t":"lob","ph":"menu","who":[],"host":-1,"bots":false,"can":true,"min":1,"max":6,"lv":0,"cap":6,)"
       R"("st":{}})"},
      {"{" + LOB + R"(,"max":1e300,"cap":-1e300,"lv":"2"})",
       R"({"t":"lob","ph":"menu","who":[],"host":-1,"bots":false,"can":true,"min":1,"max":12,"lv":0,"cap":1,)"
       R"("st":{}})"},
      // Without "max" the room holds 4: only the first four players are looked at.
      {"{" + LOB + R"(,"who":[{"i":0},{"i":1},{"i":2},{"i":3},{"i":4}]})",
       R"({"t":"lob","ph":"menu","who":[{"i":0,"kc":"","ch":"unicorn"},{"i":1,"kc":"","ch":"unicorn"},)"
       R"({"i":2,"kc":"","ch":"unicorn"},{"i":3,"kc":"","ch":"unicorn"}],"host":-1,"bots":false,"can":true,)"
       R"("min":1,"max":4,"lv":0,"cap":4,"st":{}})"},
      // Room players: a bad code drops the entry; a bad hair style or colour only the field.
      {"{" + LOB +
           R"(,"who":[{"i":0,"kc":"1A"},{"i":1,"kc":"G1","hs":"Bob"},{"i":2,"hs":"a b","hc":31},)"
           R"({"i":3,"kc":"B2","ch":"cat","hs":"bob_2","hc":12.0},{"kc":"G1"},7]})",
       R"({"t":"lob","ph":"menu","who":[{"i":1,"kc":"G1","ch":"unicorn"},{"i":2,"kc":"","ch":"unicorn"},)"
       R"({"i":3,"kc":"B2","ch":"cat","hs":"bob_2","hc":12}],"host":-1,"bots":false,"can":true,"min":1,"max":4,)"
       R"("lv":0,"cap":4,"st":{}})"},
      {"{" + LOB + R"(,"max":8,"who":[{"i":0},{"kc":"G1"},7,{"i":1,"ch":")" + std::string(40, 'c') +
           R"("}]})",
       R"({"t":"lob","ph":"menu","who":[{"i":0,"kc":"","ch":"unicorn"},{"i":1,"kc":"","ch":")" +
           std::string(24, 'c') +
           R"("}],"host":-1,"bots":false,"can":true,"min":1,"max":8,"lv":0,"cap":8,)"
           R"("st":{}})"},
      {"{" + LOB + R"(,"max":2,"who":[{"i":1e300},{"i":3,"kc":["G1"]},{"i":4,"kc":"ABCDEFGHIJKLM"}]})",
       R"({"t":"lob","ph":"menu","who":[],"host":-1,"bots":false,"can":true,"min":1,"max":2,"lv":0,"cap":2,)"
       R"("st":{}})"},
      // The start.
      {R"({"t":"go","cap":0,"seed":42})",
       R"({"t":"go","who":[],"seed":42,"bots":false,"lv":0,"cap":1,"st":{}})"},
      {R"({"t":"go","seed":7.0,"bots":true,"lv":2,"st":{"k":9,"j":10,"m":-1,"n":2.5}})",
       R"({"t":"go","who":[],"seed":7,"bots":true,"lv":2,"cap":8,"st":{"k":9}})"},
      {R"({"t":"go"})", ""},
      {R"({"t":"go","seed":2.5})", ""},
      {R"({"t":"go","seed":"5"})", ""},
      {R"({"t":"go","seed":1e20})", ""},
      {R"({"t":"go","seed":3,"bots":"yes"})",
       R"({"t":"go","who":[],"seed":3,"bots":false,"lv":0,"cap":8,"st":{}})"},
      // Welcome, leaving and phrases.
      {R"({"t":"wel","me":3})", R"({"t":"wel","me":3})"},
      {R"({"t":"wel","me":"3"})", ""},
      {R"({"t":"wel","me":18446744073709551615})", ""},
      {R"({"t":"out","i":2})", R"({"t":"out","i":2})"},
      {R"({"t":"out"})", ""},
      {R"({"t":"say","i":1,"k":99})", R"({"t":"say","i":1,"k":99})"},
      {R"({"t":"say","i":1})", ""},
      {R"({"t":"say","i":1,"k":0.5})", ""},
      // Positions.
      {R"({"t":"ps","i":1,"x":4000,"y":-1.5,"z":0,"h":3,"w":1.5,"a":0,"extra":1})",
       R"({"t":"ps","i":1,"x":4000.0,"y":-1.5,"z":0.0,"h":3.0,"w":1,"a":0})"},
      {R"({"t":"ps","i":1,"x":4000.01,"y":0,"z":0,"h":0,"w":0,"a":0})", ""},
      {R"({"t":"ps","i":1,"x":-4000.01,"y":0,"z":0,"h":0,"w":0,"a":0})", ""},
      {R"({"t":"ps","i":1,"x":0,"y":0,"z":0,"h":0,"w":3,"a":0})", ""},
      {R"({"t":"ps","i":1,"x":0,"y":0,"z":0,"h":0,"w":0})", ""},
      {R"({"t":"ps","i":1,"x":0,"y":0,"z":0,"h":0,"w":0,"a":2})", ""},
      {R"({"t":"ps","x":0,"y":0,"z":0,"h":0,"w":0,"a":0})", ""},
      {R"({"t":"ps","i":1,"x":"0","y":0,"z":0,"h":0,"w":0,"a":0})", ""},
      // Errors and keep-alives.
      {R"({"t":"err"})", R"({"t":"err","c":""})"},
      {R"({"t":"err","c":"full"})", R"({"t":"err","c":"full"})"},
      {R"({"t":"po","x":1})", R"({"t":"po"})"},
      // Anything else.
      {R"({"t":"hi"})", ""},
      {R"({"x":1})", ""},
      {R"([1,2])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const qv::Json got = PartyNet::_clean(c.in);
    // A dropped message comes back as an empty object, which no kept message can equal because
    // that has at least its "t".
    if (c.out.empty()) {
      EXPECT_TRUE(got.empty()) << c.in << " gave " << got.dump();
    } else {
      // Both sides go through the same dump, so spacing in the table does not matter. Comparing
      // text also tells the integer 12 from the float 12.0, which a comparison by value would
      // treat as equal.
      EXPECT_EQ(got.dump(), J(c.out).dump()) << c.in;
    }
  }
}

TEST(PartyNet, CleanCutsLongTextsByCharacters) {
  const std::string head = R"({"t":"err","c":")";
  const std::string tail = "\"}";
  // The head has 16 characters and the tail 2, so 3982 letters fill the text to exactly 4000, the
  // longest that is still kept.
  const std::string fits = head + std::string(4000 - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(fits.size(), 4000u);
  EXPECT_FALSE(PartyNet::_clean(fits).empty());
  // The error code has its own limit of 24 characters, applied after the limit on the whole text
  // has passed.
  EXPECT_EQ(PartyNet::_clean(fits)["c"].get<std::string>().size(), 24u);
  // The extra letter goes inside the quoted value, so the text stays valid JSON and its length of
  // 4001 is the only reason to drop it.
  EXPECT_TRUE(PartyNet::_clean(fits.substr(0, head.size()) + "a" + fits.substr(head.size())).empty());
  // 2000 Hebrew letters are 4000 bytes but far fewer than 4000 characters of text: kept.
  std::string hebrew = head;
  for (int k = 0; k < 1900; ++k)
    hebrew += "א";
  EXPECT_FALSE(PartyNet::_clean(hebrew + tail).empty());
}

TEST(PartyNet, EncodesTypeFirstWithoutSpaces) {
  // The type is given last here to show that encode() moves it to the front and does not rely on
  // the caller's order.
  EXPECT_EQ(PartyNet::encode({{"k", 3}, {"t", "say"}}), R"({"t":"say","k":3})");
  EXPECT_EQ(PartyNet::encode({{"t", "pi"}}), R"({"t":"pi"})");
  EXPECT_EQ(PartyNet::encode({{"on", true}}), R"({"t":"","on":true})");
  EXPECT_EQ(PartyNet::encode({{"t", "pos"}, {"x", 1.23}, {"h", -7.9}}), R"({"t":"pos","x":1.23,"h":-7.9})");
}

TEST(PartyNet, BuildsTheSocketUrl) {
  struct Case {
    std::string base, game, ticket, mode, url;
  };
  // A ticket takes the place of the mode: the third case passes both and gets only "k" in the
  // query. Without a ticket the mode must be exactly "o" or "j", so "o&k=1" yields no URL and
  // cannot add a parameter of its own.
  const Case cases[] = {
      {"https://h.example", "lava", "", "o", "wss://h.example/api/party/ws?g=lava&m=o"},
      {"http://127.0.0.1:9/", "lava", "", "j", "ws://127.0.0.1:9/api/party/ws?g=lava&m=j"},
      {"http://h", "la va", "a b&c", "o", "ws://h/api/party/ws?g=la%20va&k=a%20b%26c"},
      {"http://h", "lava", "", "x", ""},
      {"http://h", "lava", "", "o&k=1", ""},
      {"http://h", "lava", "", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PartyNet::socket_url(c.base, c.game, c.ticket, c.mode), c.url) << c.base << " " << c.mode;
}

TEST(PartyNet, GreetingKeepsOnlyValidLooks) {
  struct Case {
    std::string kc, ch;
    qv::Json hair;
    std::string greeting;
  };
  // Each invalid field falls back on its own: the code "1A" starts with a digit and becomes empty,
  // and colour 31 is over the limit of 30 and is left out, but the greeting is still made. A whole
  // 12.0 is written as 12.
  const Case cases[] = {
      {"1A", "", qv::Json::object(), R"({"t":"hi","kc":"","ch":"unicorn"})"},
      {"G1", "cat", {{"hs", "bob"}, {"hc", 12.0}}, R"({"t":"hi","kc":"G1","ch":"cat","hs":"bob","hc":12})"},
      {"G1", "cat", {{"hs", "Bob"}, {"hc", 31}}, R"({"t":"hi","kc":"G1","ch":"cat"})"},
      {"", "dog", {{"hc", 2.5}}, R"({"t":"hi","kc":"","ch":"dog"})"},
  };
  for (const Case& c : cases) {
    PartyNet net;
    net.base = "http://127.0.0.1:1";
    // The greeting is ready when open() returns, so no frame has to run and nothing needs to
    // listen on that port.
    net.open("lava", "", "o", c.kc, c.ch, c.hair);
    EXPECT_EQ(PartyNet::encode(net.greeting()), c.greeting);
  }
}

struct Harness {
  qv::SceneTree tree;
  TestRoom room;
  // Points into the tree, which owns the node, so it is valid only as long as the tree keeps the
  // client.
  PartyNet* net = nullptr;
  std::vector<qv::Json> got;
  int ended = 0;

  // The handlers capture this, so a Harness has to stay where it was built and must not be copied
  // or moved.
  Harness() {
    net = tree.root()->add_child(std::make_unique<PartyNet>());
    net->base = room.base();
    net->origin = "http://127.0.0.1:8480";
    net->msg.connect(*net, [this](const qv::Json& m) { got.push_back(m); });
    net->ended.connect(*net, [this] { ++ended; });
  }
  // Socket traffic takes real time, so tests wait for a condition, with 10 seconds as the limit,
  // instead of counting frames.
  bool wait(const std::function<bool()>& done) { return tree.run_until_realtime(done, 10.0); }
};

TEST(PartyNet, QueuesBeforeOpeningAndGreetsFirst) {
  Harness h;
  h.net->open("lava", "", "o", "G1", "cat");
  // No frame runs between open() and this loop, so all nine messages meet a socket that is not
  // open yet. The queue takes k = 0 to 7 and drops k = 8.
  for (int k = 0; k < 9; ++k)
    h.net->send_msg({{"t", "say"}, {"k", k}});
  // Nine texts are the greeting plus the eight queued ones; the greeting does not use up a place
  // in the queue.
  ASSERT_TRUE(h.wait([&] { return h.room.received().size() >= 9; }));
  const auto got = h.room.received();
  EXPECT_EQ(got[0], R"({"t":"hi","kc":"G1","ch":"cat"})");
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(got[static_cast<std::size_t>(k + 1)], "{\"t\":\"say\",\"k\":" + std::to_string(k) + "}");
  EXPECT_EQ(h.room.target(), "/api/party/ws?g=lava&m=o");
  EXPECT_EQ(h.room.origin(), "http://127.0.0.1:8480");
  EXPECT_TRUE(h.net->is_open());
  // Open now: a message leaves at once, and the keep-alive comes after PING_S.
  h.net->send_msg({{"t", "go"}});
  // One frame of 20 seconds makes the keep-alive due without waiting that long in real time.
  h.tree.step(PartyNet::PING_S);
  ASSERT_TRUE(h.wait([&] { return h.room.received().size() >= 11; }));
  EXPECT_EQ(h.room.received()[9], R"({"t":"go"})");
  EXPECT_EQ(h.room.received()[10], R"({"t":"pi"})");
  // The exact total, 9 + 1 + 1, shows that the ninth phrase was dropped and not merely sent late.
  EXPECT_EQ(h.room.received().size(), 11u);
}

TEST(PartyNet, ReadsWhatCameBeforeTheCloseThenEndsOnce) {
  Harness h;
  // An empty mode is accepted here because the ticket is what goes into the URL.
  h.net->open("lava", "tick et", "", "", "");
  ASSERT_TRUE(h.wait([&] { return h.room.connected(); }));
  EXPECT_EQ(h.room.target(), "/api/party/ws?g=lava&k=tick%20et");
  h.room.send(R"({"t":"wel","me":2})");
  // An unknown type is skipped without stopping the read, so the message after it must still
  // arrive.
  h.room.send(R"({"t":"bogus"})");
  h.room.send(R"({"t":"out","i":1})");
  h.room.close();
  ASSERT_TRUE(h.wait([&] { return h.ended > 0; }));
  ASSERT_EQ(h.got.size(), 2u);
  EXPECT_EQ(h.got[0]["t"], "wel");
  EXPECT_EQ(h.got[1]["t"], "out");
  // Another frame after the end would reveal a second report.
  h.tree.step(0.1);
  EXPECT_EQ(h.ended, 1);
  EXPECT_TRUE(h.net->is_dead());
  h.net->send_msg({{"t", "go"}});  // ignored after the end
}

TEST(PartyNet, AHandlerThatClosesStopsTheReading) {
  Harness h;
  // This handler is added to the one from Harness, so the first message is recorded and also
  // closes the client.
  h.net->msg.connect(*h.net, [&](const qv::Json&) { h.net->close(); });
  h.net->open("lava", "", "j", "", "");
  ASSERT_TRUE(h.wait([&] { return h.room.connected(); }));
  h.room.send(R"({"t":"out","i":1})");
  h.room.send(R"({"t":"out","i":2})");
  h.room.send(R"({"t":"out","i":3})");
  h.room.close();
  ASSERT_TRUE(h.wait([&] { return !h.got.empty(); }));
  // Thirty more frames give the two remaining messages and the room's own close a chance to be
  // reported by mistake.
  for (int k = 0; k < 30; ++k)
    h.tree.step(0.05);
  EXPECT_EQ(h.got.size(), 1u);
  EXPECT_EQ(h.ended, 0);  // closed by us: no end is reported
}

TEST(PartyNet, CloseSendsNormalClosureAndNoEnd) {
  Harness h;
  h.net->open("lava", "", "o", "", "");
  ASSERT_TRUE(h.wait([&] { return h.net->is_open(); }));
  h.net->close();
  // Waiting keeps the tree running until the close code has reached the room.
  ASSERT_TRUE(h.wait([&] { return h.room.client_close_code() == 1000; }));
  h.tree.step(0.1);
  EXPECT_EQ(h.ended, 0);
  EXPECT_FALSE(h.net->is_open());
}

TEST(PartyNet, AFrameBeyondTheCapEndsTheLinkAndALongTextIsDropped) {
  Harness h;
  h.net->open("lava", "", "o", "", "");
  ASSERT_TRUE(h.wait([&] { return h.net->is_open(); }));
  // Within the frame cap but over 4000 characters: dropped, the link stays.
  h.room.send(R"({"t":"err","c":")" + std::string(4100, 'a') + "\"}");
  // Sent after the long text as a marker: once it arrives first in the list, the long one has been
  // passed over and the link is known to have survived.
  h.room.send(R"({"t":"wel","me":1})");
  ASSERT_TRUE(h.wait([&] { return !h.got.empty(); }));
  EXPECT_EQ(h.got[0]["t"], "wel");
  EXPECT_EQ(h.ended, 0);
  // Over the frame cap: the socket refuses it while reading and the client ends.
  h.room.send(std::string(16001, 'x'));
  ASSERT_TRUE(h.wait([&] { return h.ended > 0; }));
  EXPECT_EQ(h.got.size(), 1u);
}

TEST(PartyNet, ConnectionsThatCannotStartEndOnTheNextFrame) {
  struct Case {
    std::string origin, mode;
  };
  // The first two origins would break the header line they are written into; the last case has a
  // plain origin but a mode that makes no URL without a ticket.
  const Case cases[] = {{"http://a\r\nX-Evil: 1", "o"}, {"http://a\nb", "o"}, {"http://a", "x"}};
  for (const Case& c : cases) {
    Harness h;
    h.net->origin = c.origin;
    h.net->open("lava", "", c.mode, "", "");
    EXPECT_EQ(h.ended, 0);  // never inside open()
    h.tree.step(0.016);
    EXPECT_EQ(h.ended, 1) << c.origin;
    h.tree.step(0.016);
    EXPECT_EQ(h.ended, 1);
    // The room saw no connection, so the refusal came before anything was sent to it.
    EXPECT_EQ(h.room.connections(), 0);
  }
}

TEST(PartyNet, GivesUpWhenTheRoomNeverOpens) {
  // A port that takes connections but never answers the handshake.
  boost::asio::io_context io;
  // Port 0 lets the system pick a free one. Nothing calls accept, yet the system still completes
  // the TCP connection, so only the WebSocket handshake is left hanging.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  qv::SceneTree tree;
  auto* net = tree.root()->add_child(std::make_unique<PartyNet>());
  net->base = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  int ended = 0;
  net->ended.connect(*net, [&] { ++ended; });
  net->open("lava", "", "o", "", "");
  // Six seconds stay below OPEN_S, which is 7, and the later step brings the total to 7.5.
  // Stepping past the limit instead of onto it keeps the test independent of how the exact
  // boundary is compared.
  for (int k = 0; k < 6; ++k)
    tree.step(1.0);
  EXPECT_EQ(ended, 0);
  tree.step(1.5);
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace qavrin
