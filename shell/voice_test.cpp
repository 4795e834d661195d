// The voice against the real server (speech synthesised, recorded, decoded and played to the dummy audio
// device, then played from the cache), and against a small fake server that answers what a broken or slow
// server would.
#include "shell/voice.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/audio/mp3_player.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "server/testing/server_process.h"
#include "shell/net.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using How = Voice::How;

// The argument list is replaced as a whole. The fixture hands over "--base=..." through here, and
// TearDown passes an empty list so that one test's server address does not carry over into the
// next.
void set_args(std::vector<std::string> args) {
  qv::os::set_user_args(qv::os::Args::parse(args));
}

// Undoes URL percent-encoding byte by byte, so "%D7%A9" becomes the two UTF-8 bytes of ש. An
// escape cut short at the end of the input is copied as it stands, and "+" stays a plus. A "%"
// followed by two characters that are not hex makes std::stoi throw.
std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `key` in the query of a request target, decoded.
std::string query_value(std::string_view target, std::string_view key) {
  // Walks the "&"-separated pairs and returns the first match; a target without a query or without
  // the key gives an empty string, the same as a key with an empty value.
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The "=" must come right after the key, so looking for "t" does not match a pair such as
    // "text=1".
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=')
      return percent_decoded(pair.substr(key.size() + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// A text-to-speech server that answers each request as a test says, each on a thread of its own so a slow
// reply does not hold up a quick one.
class FakeTts {
 public:
  // The defaults describe a good, immediate MP3 answer, so a test names only what it wants to be
  // different. The delay passes before the first byte of the reply is sent.
  struct Reply {
    int status = 200;
    std::string body;
    std::string type = "audio/mpeg";
    int delay_ms = 0;
  };
  using Answer = std::function<Reply(const std::string& text)>;

  // The address is zeroed and its port left at 0, so the kernel picks a free one, which
  // getsockname then reads back for base(). Tests can therefore run side by side without agreeing
  // on a port.
  explicit FakeTts(Answer answer) : _answer(std::move(answer)) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(_listen, 16), 0);
    ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // Started last, once the socket listens and all the members are constructed, because the new
    // thread uses them at once.
    _acceptor = std::thread([this] { accept_loop(); });
  }
  // The order matters: the acceptor is joined first, after which nothing adds to _workers and the
  // list can be walked without a lock. Joining the workers waits out any reply delay still
  // running, and the socket closes only when no thread uses it.
  ~FakeTts() {
    _stop = true;
    _acceptor.join();
    for (auto& t : _workers)
      t.join();
    ::close(_listen);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }
  // Returns a copy made under the lock, since workers may be appending while the test reads.
  std::vector<std::string> targets() const {
    std::lock_guard lock(_mutex);
    return _targets;
  }

 private:
  void accept_loop() {
    while (!_stop) {
      pollfd p{_listen, POLLIN, 0};
      // The 20 ms limit brings the loop back to look at _stop; a plain blocking accept would leave
      // the destructor's join waiting for a connection that may never come.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
      // The worker owns the connection from here on and closes it at the end of serve().
      if (fd >= 0) _workers.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string head;
    char buf[4096];
    // A request may arrive in several pieces, so reading goes on until the blank line that ends
    // the headers, or until the client closes. A body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    // The target is what lies between the first two spaces: "GET /x?t=a HTTP/1.1" gives "/x?t=a".
    // A request line without two spaces gives an empty target.
    const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string target = sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      // Recorded before the answer is made and before the delay, so targets() also counts requests
      // whose reply the Voice later drops. The lock is released before the sleep, so a slow reply
      // does not hold up the others.
      std::lock_guard lock(_mutex);
      _targets.push_back(target);
    }
    // Runs on the worker's thread, possibly several at a time, so an answer function must only
    // read what it shares with the test.
    const Reply r = _answer(query_value(target, "t"));
    std::this_thread::sleep_for(std::chrono::milliseconds(r.delay_ms));
    // Content-Length lets the client tell where the body ends, and every connection serves a
    // single request. MSG_NOSIGNAL matters when the client has already hung up: the send then
    // fails instead of raising SIGPIPE, which would end the whole test process.
    const std::string reply = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Type: " + r.type +
                              "\r\nContent-Length: " + std::to_string(r.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + r.body;
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(fd);
  }

  Answer _answer;
  int _listen = -1;
  int _port = 0;
  // Written by the test's thread and read by the acceptor, hence atomic.
  std::atomic<bool> _stop{false};
  std::thread _acceptor;
  std::vector<std::thread> _workers;  // only the acceptor adds, and joins come after it ended
  mutable std::mutex _mutex;
  std::vector<std::string> _targets;
};

// Asks the shell, whose "command -v" exits with 0 only when it finds the name.
bool has_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A tone of `seconds` encoded by the lame program: a clip as the server sends them, made without a server.
std::string tone_mp3(double seconds) {
  // Needs XDG_DATA_HOME to be set by whatever runs the tests. Both files have fixed names, so a
  // later call overwrites them.
  const fs::path dir = fs::path(std::getenv("XDG_DATA_HOME"));
  const fs::path wav = dir / "tone.wav", mp3 = dir / "tone.mp3";
  const std::string cmd = "sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth " +
                          std::to_string(seconds) + " sine 440 vol 0.5 && lame --quiet '" + wav.string() +
                          "' '" + mp3.string() + "'";
  // The "&&" in the command passes on a failure of either program. The empty result then fails the
  // length check in VoiceFakeTest::SetUp instead of being served as a clip.
  if (std::system(cmd.c_str()) != 0) return {};
  return qv::io::read_file(mp3).value_or("");
}

class VoiceTest : public testing::Test {
 protected:
  // Net joins the tree before the Voice that uses it, and the Voice gets its services before it is
  // added, as set_services requires. Every `spoken` and `finished` is collected from the start, so
  // a test can also assert that none came.
  void SetUp() override {
    net = tree.root()->add_child(std::make_unique<Net>());
    auto v = std::make_unique<Voice>();
    v->set_services({.net = net});
    voice = tree.root()->add_child(std::move(v));
    voice->spoken.connect([this](const std::string& text, const std::string&, int ms) {
      spoken.push_back({text, ms});
    });
    voice->finished.connect([this] { ++finished; });
  }
  void TearDown() override { set_args({}); }
  void use_base(const std::string& base) { set_args({"--base=" + base}); }

  // Runs the tree while waiting, because fetches, playback and signals advance only with it; a
  // plain sleep would stall them. The limit keeps a missing event from hanging the test.
  bool wait(const std::function<bool()>& done, double limit_s = 10) {
    return tree.run_until_realtime(done, limit_s);
  }
  // The condition is never true, so the tree runs for the full time. Used to give something
  // unwanted, such as a late reply, the chance to happen.
  void pause(double seconds) {
    tree.run_until_realtime([] { return false; }, seconds);
  }
  // The text's own events, oldest first, so comparing the whole list checks their order and that
  // there are no extra ones.
  std::vector<How> hows_of(const std::string& text) const {
    std::vector<How> out;
    for (const auto& e : voice->events()) {
      if (e.text == text) out.push_back(e.how);
    }
    return out;
  }

  struct Spoken {
    std::string text;
    int ms;
  };
  std::vector<Spoken> spoken;
  int finished = 0;
  // Declared after `spoken` and `finished`, so it is destroyed before them and the nodes' handlers
  // never write to dead members. `audio` takes a reference to the tree and therefore comes after
  // it.
  qv::SceneTree tree;
  // The test runner's dummy driver: a device that plays in real time and is never heard.
  qv::audio::AudioServer audio{tree};
  // Both nodes belong to the tree; these pointers only look at them.
  Net* net = nullptr;
  Voice* voice = nullptr;
};

// --- against the real server

class VoiceServerTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    // The server's own cache gets a folder apart from the client's "tts", so a file found there
    // was written by the Voice.
    const fs::path server_cache = fs::path(std::getenv("XDG_DATA_HOME")) / "server-tts";
    auto started = server::testing::ServerProcess::start({}, {"--tts-cache=" + server_cache.string()});
    ASSERT_TRUE(started) << started.error().message;
    // Kept in the fixture so that the process lives as long as the test. The base can be set only
    // now, since the address is known once the server has started.
    server = std::move(*started);
    use_base(server->base_url());
  }
  // The server's list of synthesis requests, one entry each with revision and voice. Its length
  // shows whether a text went to the server or came from the client's cache.
  qv::Json tts_record() {
    qv::Task<qv::Json> stats = net->call_json("/__stats", {}, "GET");
    wait([&] { return stats.is_done(); });
    return stats.result()["tts"];
  }

  std::unique_ptr<server::testing::ServerProcess> server;
};

TEST_F(VoiceServerTest, SpeaksThroughTheServerThenPlaysFromTheCache) {
  const std::string text = "הרצפה היא לבה";
  qv::Task<> say = voice->say(text);
  // say() returns when the text has started, not when it has ended, which is why is_playing() can
  // be checked right after this wait.
  ASSERT_TRUE(wait([&] { return say.is_done(); }));
  EXPECT_TRUE(audio.has_device()) << "the dummy audio device";
  ASSERT_EQ(hows_of(text), std::vector<How>{How::Played});
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_GT(spoken[0].ms, 500) << "the decoded clip's length";
  EXPECT_LT(spoken[0].ms, 6000);
  EXPECT_TRUE(voice->is_playing());
  EXPECT_EQ(tts_record(), qv::Json::array({{{"r", "d1"}, {"v", "school"}}}));

  // The name is worked out here by hand rather than through cache_name, so a change to the key's
  // format, which would orphan every clip already cached, fails the test.
  const fs::path file =
      qv::io::user_path("tts") / (qv::io::sha256_hex("d1|school|" + text).substr(0, 32) + ".mp3");
  EXPECT_EQ(Voice::cache_path(text, "school"), file);
  ASSERT_TRUE(fs::exists(file));

  // Plays to its end in about its own length.
  const double started_s = tree.real_time();
  ASSERT_TRUE(wait([&] { return finished == 1; }));
  EXPECT_NEAR(tree.real_time() - started_s, spoken[0].ms / 1000.0, 0.35);
  EXPECT_NEAR(voice->player()->position_s(), spoken[0].ms / 1000.0, 0.05);
  EXPECT_TRUE(voice->current_text().empty());

  // The second time comes from the file, with no request; say_wait ends with it.
  qv::Task<> again = voice->say_wait(text);
  ASSERT_TRUE(wait([&] { return again.is_done(); }));
  EXPECT_EQ(finished, 2) << "say_wait returns once its text has finished";
  EXPECT_EQ(hows_of(text), (std::vector<How>{How::Played, How::Cached}));
  // Still the one request of the first time: the second playing did not reach the server.
  EXPECT_EQ(tts_record().size(), 1u);
}

TEST_F(VoiceServerTest, PreloadFillsTheCacheWithoutPlaying) {
  // The events and signals stay empty because preloading fetches without starting a play; only the
  // files and the server's two requests show that it ran.
  qv::Task<> preload = voice->preload_all({"כל הכבוד", "יאללה"});
  ASSERT_TRUE(wait([&] { return preload.is_done(); }));
  EXPECT_TRUE(fs::exists(Voice::cache_path("כל הכבוד", "school")));
  EXPECT_TRUE(fs::exists(Voice::cache_path("יאללה", "school")));
  EXPECT_TRUE(voice->events().empty());
  EXPECT_TRUE(spoken.empty());
  EXPECT_FALSE(voice->is_playing());
  EXPECT_EQ(tts_record().size(), 2u);
}

// --- against a fake server

class VoiceFakeTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    // The clip cannot be made without both programs. Skipping inside SetUp also keeps the test
    // body from running.
    if (!has_tool("sox") || !has_tool("lame")) GTEST_SKIP() << "sox or lame is missing";
    clip = tone_mp3(0.5);
    // A clip at or under the limit would be refused by the Voice and turn every expected Played
    // into Silent, so this is checked before any test relies on it.
    ASSERT_GT(clip.size(), Voice::MIN_CLIP_BYTES);
  }
  // The new server is up before the old one is destroyed, and destroying the old one joins its
  // threads. The base is set last because the port is new each time.
  void serve(FakeTts::Answer answer) {
    fake = std::make_unique<FakeTts>(std::move(answer));
    use_base(fake->base());
  }

  std::string clip;
  std::unique_ptr<FakeTts> fake;
};

TEST_F(VoiceFakeTest, WhatTheServerCannotVoiceIsSilentUncachedAndTheQueueGoesOn) {
  struct Case {
    const char* name;
    FakeTts::Reply reply;
    bool server_down = false;
  };
  // Well over MIN_CLIP_BYTES, so its length cannot be the reason it is refused.
  const std::string html = "<!doctype html><html><body>" + std::string(2000, 'x') + "</body></html>";
  // Each case fails for one reason. The 1000-byte reply sits exactly on the limit, and a clip must
  // be longer than that; the 503 carries a good clip, so only its status counts against it.
  const Case cases[] = {
      {"server down", {}, true},
      {"1000 bytes", {200, clip.substr(0, Voice::MIN_CLIP_BYTES)}},
      {"an HTML page", {200, html, "text/html"}},
      {"a status other than 200", {503, clip}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the Voice before the counters are reset, so nothing left from the previous case is
    // counted in this one.
    voice->stop();
    voice->clear_events();
    spoken.clear();
    finished = 0;
    if (c.server_down) {
      fake.reset();
      use_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
    } else {
      serve([&](const std::string&) { return c.reply; });
    }
    // The case's name is part of both texts, so every case has its own cache keys and events.
    const std::string first = std::string("ראשון ") + c.name, second = std::string("שני ") + c.name;
    qv::Task<> say = voice->say(first);
    voice->say_queue(second);
    // One `finished` for each silent text. The second can come only if the queue moved on after
    // the first failed.
    ASSERT_TRUE(wait([&] { return finished == 2; }));
    EXPECT_TRUE(say.is_done());
    EXPECT_EQ(hows_of(first), std::vector<How>{How::Silent});
    EXPECT_EQ(hows_of(second), (std::vector<How>{How::Queued, How::Silent}));
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0].text, first);
    EXPECT_EQ(spoken[0].ms, 0);
    EXPECT_EQ(spoken[1].ms, 0);
    EXPECT_TRUE(voice->current_text().empty());
    EXPECT_FALSE(fs::exists(Voice::cache_path(first, "school")));
    // The "?" makes a folder that cannot be listed fail the comparison instead of passing for an
    // empty one.
    EXPECT_EQ(qv::io::list_folder(qv::io::user_path("tts")).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{})
        << "nothing written, not even a temporary";
  }
}

TEST_F(VoiceFakeTest, TwoTextsInARowOnlyTheLastPlays) {
  serve([&](const std::string& text) {
    return FakeTts::Reply{200, clip, "audio/mpeg", text == "ראשון" ? 600 : 0};
  });
  qv::Task<> wait_first = voice->say_wait("ראשון");
  qv::Task<> say_second = voice->say("שני");
  // Checked without running the tree in between, so the newer say() must end the older wait within
  // its own call.
  EXPECT_TRUE(wait_first.is_done()) << "say_wait ends when a newer say drops its text";
  ASSERT_TRUE(wait([&] { return say_second.is_done(); }));
  EXPECT_EQ(voice->current_text(), "שני");
  pause(1.0);  // the first reply arrives meanwhile, late, and is dropped
  // Both requests reached the server, so the first text is missing because its reply was dropped,
  // not because it was never asked for.
  EXPECT_EQ(fake->targets().size(), 2u);
  EXPECT_TRUE(hows_of("ראשון").empty());
  EXPECT_EQ(hows_of("שני"), std::vector<How>{How::Played});
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_EQ(spoken[0].text, "שני");
  EXPECT_EQ(finished, 1);
}

TEST_F(VoiceFakeTest, StopDuringAFetchPlaysNothingAndEndsTheWait) {
  serve([&](const std::string&) { return FakeTts::Reply{200, clip, "audio/mpeg", 400}; });
  qv::Task<> waiting = voice->say_wait("עוד רגע");
  voice->say_queue("אחר כך");
  // Long enough for the request to go out and shorter than the 400 ms delay, so stop() lands in
  // the middle of the fetch.
  pause(0.1);
  voice->stop();
  EXPECT_TRUE(waiting.is_done()) << "say_wait ends when its text is stopped";
  EXPECT_TRUE(voice->current_text().empty());
  EXPECT_EQ(voice->queued(), 0u);
  // The reply is due about 0.3 s after the stop, so it arrives within this pause and would be
  // heard if it were not dropped.
  pause(0.8);
  EXPECT_FALSE(voice->is_playing());
  EXPECT_TRUE(spoken.empty());
  EXPECT_EQ(finished, 0) << "stop sends no finished";
  EXPECT_TRUE(hows_of("עוד רגע").empty());
  EXPECT_EQ(fake->targets().size(), 1u) << "the queued text was forgotten, never fetched";
}

TEST_F(VoiceFakeTest, ATextStillBeingFetchedIsBusyForTheQueue) {
  serve([&](const std::string& text) {
    return FakeTts::Reply{200, clip, "audio/mpeg", text == "אחד" ? 300 : 0};
  });
  voice->say("אחד");
  // Nothing sounds yet, as the first reply takes 300 ms. The text must queue because of the fetch
  // alone; a check of the player only would start it at once, ahead of the first.
  voice->say_queue("שתיים");
  EXPECT_EQ(hows_of("שתיים"), std::vector<How>{How::Queued});
  ASSERT_TRUE(wait([&] { return finished == 2; }));
  ASSERT_EQ(spoken.size(), 2u);
  EXPECT_EQ(spoken[0].text, "אחד");
  EXPECT_EQ(spoken[1].text, "שתיים");
  EXPECT_EQ(hows_of("אחד"), std::vector<How>{How::Played});
}

TEST_F(VoiceFakeTest, AnOldTextEndingWhileTheNextIsFetchedIsNotTheNextOnesEnd) {
  // The 900 ms delay outlasts the 0.5 s clip. At 0.7 s the first text has therefore ended while
  // the second is still being fetched.
  serve([&](const std::string& text) {
    return FakeTts::Reply{200, clip, "audio/mpeg", text == "שני" ? 900 : 0};
  });
  qv::Task<> first = voice->say("ראשון");
  ASSERT_TRUE(wait([&] { return first.is_done(); }));
  qv::Task<> waiting = voice->say_wait("שני");
  // The first clip (0.5 s) ends by itself while the second is still on its way.
  pause(0.7);
  EXPECT_EQ(finished, 0) << "the superseded text's end is not reported";
  EXPECT_FALSE(waiting.is_done());
  EXPECT_EQ(voice->current_text(), "שני");
  // The first clip's end must not have cleared the current text; if it had, this repeat would
  // start a second play instead of counting as deduped.
  voice->say("שני");
  EXPECT_EQ(voice->deduped(), 1) << "still the current text";
  ASSERT_TRUE(wait([&] { return waiting.is_done(); }));
  EXPECT_EQ(finished, 1);
  // Deduped comes first because the repeat was asked for while the fetch was still running, and
  // Played is added only when the clip starts.
  EXPECT_EQ(hows_of("שני"), (std::vector<How>{How::Deduped, How::Played}));
}

TEST_F(VoiceFakeTest, TheSameTextTwicePlaysOnceAndAfterStopAgain) {
  serve([&](const std::string&) { return FakeTts::Reply{200, clip}; });
  voice->say("שוב");
  voice->say("שוב");
  ASSERT_TRUE(wait([&] { return !spoken.empty(); }));
  EXPECT_EQ(voice->deduped(), 1);
  EXPECT_EQ(hows_of("שוב"), (std::vector<How>{How::Deduped, How::Played}));
  // Forgets the current text, so the next say() is no repeat and speaks again, this time from the
  // cache and without a second request.
  voice->stop();
  voice->say("שוב");
  ASSERT_TRUE(wait([&] { return spoken.size() == 2; }));
  EXPECT_EQ(hows_of("שוב"), (std::vector<How>{How::Deduped, How::Played, How::Cached}));
  EXPECT_EQ(fake->targets().size(), 1u);
  EXPECT_EQ(query_value(fake->targets()[0], "v"), "school");
  EXPECT_EQ(query_value(fake->targets()[0], "r"), "d1");
}

TEST_F(VoiceFakeTest, ALongTextIsCutBeforeItGoesIntoTheUrl) {
  serve([&](const std::string&) { return FakeTts::Reply{200, clip}; });
  std::string text;
  // Words of five letters and a space, 600 code points in all. The first 500 hold 417 two-byte
  // letters and 83 spaces, 917 bytes, so a cut that counted bytes would give another result.
  for (int i = 0; i < 600; ++i)
    text += i % 6 == 5 ? " " : "ש";
  qv::Task<> say = voice->say(text);
  ASSERT_TRUE(wait([&] { return say.is_done(); }));
  ASSERT_EQ(fake->targets().size(), 1u);
  const std::string sent = query_value(fake->targets()[0], "t");
  // Spaces have to arrive as "%20" for this to hold, since percent_decoded leaves "+" alone.
  EXPECT_EQ(sent, Voice::cut_text(text));
  // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), which gives the
  // number of code points.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](char c) { return (c & 0xC0) != 0x80; }), 500);
  EXPECT_TRUE(fs::exists(Voice::cache_path(sent, "school")));
  EXPECT_EQ(hows_of(text), std::vector<How>{How::Played}) << "events keep the whole text";
}

// --- without any server

TEST_F(VoiceTest, EventsKeepTheLastHundred) {
  voice->set_services({});  // every text is silent at once
  for (int i = 0; i < 150; ++i)
    voice->say("משפט " + std::to_string(i));
  // 150 texts with room for 100 push out the oldest 50, numbers 0 to 49. The tree never runs here,
  // so each text is over within its own say() call.
  ASSERT_EQ(voice->events().size(), Voice::EVENTS_KEPT);
  EXPECT_EQ(voice->events().front().text, "משפט 50");
  EXPECT_EQ(voice->events().back().text, "משפט 149");
}

TEST_F(VoiceTest, DisabledOrBlankSaysNothing) {
  // Without a net a text that got through would still leave a Silent event, so the empty event
  // list below shows that these were turned away before that.
  voice->set_services({});
  voice->say("   \n\t");
  voice->set_enabled(false);
  voice->say("שלום");
  voice->say_queue("שלום");
  qv::Task<> waited = voice->say_wait("שלום");
  EXPECT_TRUE(waited.is_done());
  EXPECT_TRUE(voice->events().empty());
  EXPECT_TRUE(spoken.empty());
  EXPECT_EQ(finished, 0);
}

TEST_F(VoiceTest, PlaceStringCleansEachPiece) {
  EXPECT_EQ(voice->place(), "האפליקציה · מסך הבית");
  struct Case {
    std::string base, overlay, want;
  };
  const std::string fifty(50, 'a');
  // The 50 letters are cut to 40. In the fourth case the empty middle piece goes together with its
  // separator, and an overlay of nothing but whitespace adds none. "\r\n" turns into two spaces,
  // which then become one.
  const Case cases[] = {
      {"  שתי\nמילים  ", "", "שתי מילים"},
      {fifty, "", std::string(40, 'a')},
      {"האפליקציה · הרצפה היא לבה", "לובי", "האפליקציה · הרצפה היא לבה · לובי"},
      {"א ·  · ב", " \n ", "א · ב"},
      {"רווחים   רבים\r\nכאן", "", "רווחים רבים כאן"},
  };
  for (const Case& c : cases) {
    voice->set_place(c.base, c.overlay);
    EXPECT_EQ(voice->place(), c.want) << c.base;
  }
}

}  // namespace
}  // namespace qavrin
