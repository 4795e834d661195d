// Live against the real qavrin-server, which serves under "/cdn/" a tree that qavrin-publish made from a
// small fixture folder in two publications. Waiting on real I/O steps the tree by zero seconds, so the test
// clock stands still until a test moves it on purpose to pass a time limit.
#include "kit/live.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/user_data.h"
#include "engine/net/url.h"
#include "engine/os/env.h"
#include "engine/os/test_home.h"
#include "server/testing/child_process.h"
#include "server/testing/loopback_relays.h"
#include "server/testing/server_process.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using qavrin::server::testing::ChildProcess;
using qavrin::server::testing::ConnectProxy;
using qavrin::server::testing::ServerProcess;
using qavrin::server::testing::TlsRelay;
using qv::Json;
using namespace std::chrono_literals;

// The fixture's source files.
const std::pair<const char*, const char*> SOURCES[] = {
    {"base-a-1.glb", "glTF body a, release 1"},
    {"base-a-2.glb", "glTF body a, release 2"},
    {"base-a-face.webp", "RIFF face atlas"},
    {"rock-1.glb", "glTF rock 1"},
    {"rock-2.glb", "glTF rock 2"},
    {"road-albedo.webp", "RIFF road albedo 1k"},
    {"road-normal.webp", "RIFF road normal 512"},
    {"start-1.qtrn", "QTRN terrain 1"},
    {"start-2.qtrn", "QTRN terrain 2"},
    {"sea.json", R"({"waves": []})"},
    {"star.webp", "RIFF star icon"},
};

// Looks a fixture file up by its exact name and returns a view of the literal in SOURCES, valid
// for the whole run. A name not listed there gives an empty view, which is also what a failed
// fetch_file gives, so names passed here must match SOURCES.
std::string source_bytes(std::string_view name) {
  for (const auto& [n, bytes] : SOURCES) {
    if (name == n) return bytes;
  }
  return {};
}

// Builds one catalogue entry. The keys of extra are merged at the top level after the fixed ones,
// so {{"review", true}} lands beside "q" and would replace a fixed key of the same name.
Json asset(const char* contract, int q, Json files, Json extra = Json::object()) {
  Json a = {{"contract", contract}, {"q", q}, {"files", std::move(files)}};
  a.update(extra);
  return a;
}

// The first publication, then the second: a release in review for body a, new releases for the rock (with
// a pin to the old one) and the terrain (in review, pinned), the rest unchanged.
Json catalogue(int publication) {
  const bool second = publication == 2;
  Json assets = {
      {"character/base-a",
       second ? asset("skel-1", 2, {{"gd", "base-a-2.glb"}, {"face", "base-a-face.webp"}}, {{"review", true}})
              : asset("skel-1", 1, {{"gd", "base-a-1.glb"}, {"face", "base-a-face.webp"}})},
      {"prop/rock", asset("v1", second ? 2 : 1, {{"gd", second ? "rock-2.glb" : "rock-1.glb"}})},
      {"texture/lava-road",
       asset("mat-1", 1, {{"albedo:1k", "road-albedo.webp"}, {"normal:512", "road-normal.webp"}},
             {{"meta", {{"tileM", 3}}}})},
      {"terrain/start",
       asset("qtrn-1", second ? 2 : 1, {{"data", second ? "start-2.qtrn" : "start-1.qtrn"}},
             second ? Json{{"part", "terrain"}, {"review", true}} : Json{{"part", "terrain"}})},
      {"sea/start", asset("sea-1", 1, {{"main", "sea.json"}}, {{"part", "terrain"}})},
      {"image/star", asset("v1", 1, {{"main", "star.webp"}}, {{"part", "images"}})},
  };
  Json c = {{"assets", assets}};
  // Pins are written here as bare release numbers. The published manifest holds them as release
  // ids instead: {"prop/rock", 1} comes back as "prop/rock@1", as the part test expects.
  if (second) c["pins"] = {{"island", {{"prop/rock", 1}, {"terrain/start", 2}}}};
  return c;
}

// Returns void because the ASSERT macros need it. A failure here ends this helper and marks the
// test failed, but the caller runs on.
void write(const fs::path& path, std::string_view bytes) {
  ASSERT_TRUE(qv::io::make_folders(path.parent_path()));
  ASSERT_TRUE(qv::io::write_file_atomic(path, bytes));
}

// The marker text keeps a missing file apart from an empty one in comparisons. It is not JSON, so
// served_head() throws a parse error when the head is gone instead of yielding an empty head.
std::string read(const fs::path& path) {
  return qv::io::read_file(path).value_or("<missing>");
}

bool publish(const fs::path& source, const fs::path& tree) {
  auto tool = ChildProcess::start({QAVRIN_PUBLISH_PATH, source.string(), tree.string()});
  return tool && (*tool)->wait_exit(20s) == 0;
}

// Runs one server process for the suite and gives each test a fresh copy of the published tree,
// its own scene tree and its own nodes. Tests start a Live task, drive it with pump or finish
// while the clock stands still, or with seconds_until to spend tree time, and then compare the
// result with the files on disk and the server's output.
class LiveServer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    _root = fs::temp_directory_path() / ("qv_live_test_" + std::to_string(::getpid()));
    fs::remove_all(_root);
    for (const auto& [name, bytes] : SOURCES)
      write(_root / "src" / name, bytes);
    // The order matters and both runs write into the same tree. The second publication then
    // follows the first, which is how release 1 of character/base-a is still there to pick once
    // release 2 is in review.
    for (int publication : {1, 2}) {
      write(_root / "src" / "catalogue.json", qv::io::dump_json(catalogue(publication)));
      ASSERT_TRUE(publish(_root / "src", _root / "pristine")) << "publication " << publication;
    }
    // The server gets its path before the folder exists; SetUp fills it ahead of each test and
    // replaces it between tests while the server keeps running.
    auto server = ServerProcess::start(_root, {"--cdn=" + (_root / "cdn").string()});
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() {
    _server.reset();
    fs::remove_all(_root);
  }

  void SetUp() override {
    // If the suite's setup failed, _server is null and url() would dereference it. A fatal failure
    // in SetUp also keeps the test body from running.
    ASSERT_TRUE(_server);
    // Each test gets the tree as published, whatever the test before it did to it.
    fs::remove_all(cdn());
    fs::copy(_root / "pristine", cdn(), fs::copy_options::recursive);
    // The head's URL and the base of the manifest URLs are given separately, which lets the time
    // limit test stall one while the other is served.
    Live::set_content_host_for_testing(url("/cdn/m/head.json"), url("/cdn"));
    Live::set_cdn_override(url("/cdn"));
  }
  void TearDown() override {
    // Both settings are static and so would outlast this test's nodes; they are set again here
    // instead of being left pointing at this server.
    Live::set_content_host_for_testing("", "");
    Live::set_cdn_override("");
  }

  static fs::path cdn() { return _root / "cdn"; }
  static std::string url(std::string_view path) { return qv::net::join_url(_server->base_url(), path); }
  // Reads the file on every call, so this and the two helpers below follow a head that a test has
  // rewritten in the served tree.
  static Json served_head() { return Json::parse(read(cdn() / "m" / "head.json")); }
  static std::string manifest_name() { return served_head()["file"]; }
  static std::string part_file(const char* part) { return served_head()["parts"][part]; }
  // The path under the content host that the source was published at. For "base-a-1.glb" the
  // extension is ".glb", and substr(1) drops the dot that live_format::file_path adds itself.
  static std::string file_path(std::string_view source) {
    return live_format::file_path(Live::sha256_hex(source_bytes(source)),
                                  fs::path(source).extension().string().substr(1));
  }
  // The cache names a file by its hash alone, without the extension that the published path has.
  static fs::path cached_file(std::string_view source) {
    return qv::io::user_path("qv") / "f" / Live::sha256_hex(source_bytes(source));
  }

  // The scene tree owns the node. The returned pointer holds until the node is removed or freed,
  // or the fixture's tree goes.
  Live* add_live() { return tree.root()->add_child(std::make_unique<Live>()); }

  // Frames of zero seconds while real I/O goes on, until `done` (false after limit_s of real time).
  bool pump(const std::function<bool()>& done, double limit_s = 10) {
    // The deadline runs on the real clock because tree time does not move here. As done() is asked
    // before the first step, a condition that already holds passes without a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      tree.step(0);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  template <class T>
  void finish(qv::Task<T>& task) {
    // Running out of time is a fatal failure in this helper alone, so the calling test still goes
    // on to its next line.
    ASSERT_TRUE(pump([&] { return task.is_done(); })) << "no end in time";
  }
  // Tree seconds, in frames of 0.05 s, until `done`; -1 after two minutes of tree time.
  double seconds_until(const std::function<bool()>& done) {
    // The answer grows in frames of 0.05 s, so a limit may be noticed up to a frame late: 8 s can
    // read as 8.00 or 8.05. That is why the tests allow 0.06. There is no sleep, so a minute of
    // tree time passes quickly.
    const double start = tree.real_time();
    while (!done()) {
      if (tree.real_time() - start > 120) return -1;
      tree.step(0.05);
    }
    return tree.real_time() - start;
  }

  // The server's GET lines for `path` so far. A fresh request first makes sure that every line of a request
  // that was answered before is in.
  int requests(std::string_view path) {
    const std::string mark = "/__sync/" + std::to_string(++_syncs);
    {
      // The request goes through a node of its own, so counting works before a test has made one.
      // Finishing it steps the whole tree, so other tasks under way in the test may advance as
      // well.
      auto* live = tree.root()->add_child(std::make_unique<Live>());
      qv::Task<FetchResult> task = live->http_get(url(mark));
      finish(task);
      tree.root()->remove_child(live);
    }
    EXPECT_TRUE(_server->wait_for_line(mark, 5s));
    int n = 0;
    // The space after the path makes the match end there, so a longer path or one with a query
    // does not count. The lines come from the suite's one server and include earlier tests, so
    // either compare with a count taken beforehand or use a path that no earlier test requested.
    for (const auto& line : _server->output_lines())
      n += line.find("GET " + std::string(path) + " ") != std::string::npos ? 1 : 0;
    return n;
  }
  // Sends nothing and steps nothing, so it can serve as a pump condition while a request hangs.
  bool server_printed(std::string_view text) {
    for (const auto& line : _server->output_lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // New for each test and destroyed with the fixture object, together with the nodes still in it.
  // The two static members below are shared by the suite instead.
  qv::SceneTree tree;
  int _syncs = 0;
  static inline fs::path _root;
  static inline std::unique_ptr<ServerProcess> _server;
};

TEST_F(LiveServer, EnsureLoadsHeadAndManifestOnceAndStoresThem) {
  const std::string manifest = "/cdn/" + manifest_name();
  const int heads = requests("/cdn/m/head.json");
  Live* live = add_live();
  qv::Task<void> first = live->ensure();
  qv::Task<void> second = live->ensure();  // finds it under way and waits
  finish(first);
  finish(second);
  ASSERT_TRUE(live->available());
  EXPECT_EQ(live->head(), served_head());
  EXPECT_TRUE(live->manifest()["assets"].contains("character/base-a"));
  EXPECT_FALSE(live->manifest()["assets"].contains("terrain/start"));  // that one is in a part
  EXPECT_EQ(requests("/cdn/m/head.json"), heads + 1);
  EXPECT_EQ(requests(manifest), 1);
  // The head is compared in its re-serialized form, the manifest further down byte for byte: a
  // manifest's name carries the hash of its raw bytes, so a cached copy must keep them unchanged.
  EXPECT_EQ(read(qv::io::user_path("qv/m/head.json")), qv::io::dump_json(served_head()));
  std::string flat = manifest_name();
  // The cache is flat, so the slash in the published name becomes an underscore:
  // "m/2.<hash8>.json" is stored as "m_2.<hash8>.json".
  flat[1] = '_';
  EXPECT_EQ(read(qv::io::user_path("qv/m") / flat), read(cdn() / manifest_name()));

  qv::Task<void> again = live->ensure();
  // No frame has run since the call, so an ensure on a loaded node must finish without suspending.
  EXPECT_TRUE(again.is_done());
  // Another node asks for the head anew and takes the manifest from the cache.
  Live* other = add_live();
  qv::Task<void> other_ensure = other->ensure();
  finish(other_ensure);
  EXPECT_EQ(other->manifest(), live->manifest());
  EXPECT_EQ(requests("/cdn/m/head.json"), heads + 2);
  EXPECT_EQ(requests(manifest), 1);
}

TEST_F(LiveServer, ANamedPartMergesOnceWithItsPins) {
  Live* live = add_live();
  qv::Task<void> first = live->ensure_part("terrain");
  qv::Task<void> second = live->ensure_part("terrain");
  finish(first);
  finish(second);
  const Json& assets = live->manifest()["assets"];
  EXPECT_TRUE(assets.contains("terrain/start"));
  EXPECT_TRUE(assets.contains("sea/start"));
  EXPECT_FALSE(assets.contains("image/star"));
  EXPECT_EQ(live->manifest()["pins"],
            (Json{{"island", {{"prop/rock", "prop/rock@1"}, {"terrain/start", "terrain/start@2"}}}}));
  EXPECT_EQ(requests("/cdn/" + part_file("terrain")), 1);
  // Neither a part already merged nor a name absent from the head may wait for a frame, let alone
  // send a request.
  qv::Task<void> again = live->ensure_part("terrain");
  qv::Task<void> unknown = live->ensure_part("rivers");
  EXPECT_TRUE(again.is_done());
  EXPECT_TRUE(unknown.is_done());
}

TEST_F(LiveServer, PickReleaseFollowsPinsReviewFlagsAndHistory) {
  Live* live = add_live();
  qv::Task<void> part = live->ensure_part("terrain");
  finish(part);
  // A pick that finds nothing has no "q" and reads as 0, so 0 below means no release at all.
  auto picked = [&](const char* id, Review review) { return live->pick_release(id, review).value("q", 0); };
  EXPECT_EQ(picked("character/base-a", Review::Skip), 1);  // release 2 is in review: history
  EXPECT_EQ(picked("character/base-a", Review::Allow), 2);
  EXPECT_EQ(picked("prop/rock", Review::Skip), 1);      // pinned to its old release
  // A pin rules out the fallback to history. character/base-a drops from 2 to 1 under Skip, but
  // terrain/start is held to release 2 and gets nothing, although release 1 was published too.
  EXPECT_EQ(picked("terrain/start", Review::Skip), 0);  // pinned to a release in review: none
  EXPECT_EQ(picked("terrain/start", Review::Allow), 2);
  EXPECT_EQ(picked("sea/start", Review::Skip), 1);
  EXPECT_EQ(live->release_info("terrain/start"), Json::object());
  // Listing an id here makes release_info accept its release in review, which the line above shows
  // it otherwise leaves out.
  live->set_review_ids({"terrain/start"});
  EXPECT_EQ(live->release_info("terrain/start"), (Json{{"q", 2}, {"review", true}}));
  EXPECT_EQ(live->meta("texture/lava-road"), (Json{{"tileM", 3}}));
}

TEST_F(LiveServer, UrlPicksRoleAndSizeAndFetchFileVerifiesAndCaches) {
  Live* live = add_live();
  qv::Task<void> ensure = live->ensure();
  finish(ensure);
  // The asset has "albedo:1k" but none of the other three roles. The missing "albedo:512" ahead of
  // it must not end the search.
  EXPECT_EQ(live->url("texture/lava-road", {"albedo:512", "albedo:1k", "albedo:2k", "albedo"}),
            url("/cdn/" + file_path("road-albedo.webp")));
  EXPECT_EQ(live->url("texture/lava-road", {"normal:512"}), url("/cdn/" + file_path("road-normal.webp")));
  EXPECT_EQ(live->url("character/base-a", {"face"}), url("/cdn/" + file_path("base-a-face.webp")));
  const std::string body = live->url("character/base-a", {"gd"});
  // With release 2 in review, url() must point at the body of release 1.
  ASSERT_EQ(body, url("/cdn/" + file_path("base-a-1.glb")));

  qv::Task<std::string> fetched = live->fetch_file(body);
  finish(fetched);
  EXPECT_EQ(fetched.result(), source_bytes("base-a-1.glb"));
  EXPECT_EQ(read(cached_file("base-a-1.glb")), source_bytes("base-a-1.glb"));
  qv::Task<std::string> cached = live->fetch_file(body);
  // A cached file has to come back without a frame, and the request count below shows that the
  // server was asked once for both fetches.
  ASSERT_TRUE(cached.is_done());
  EXPECT_EQ(cached.result(), source_bytes("base-a-1.glb"));
  EXPECT_EQ(requests("/cdn/" + file_path("base-a-1.glb")), 1);
}

TEST_F(LiveServer, OfflineMakesNoRequestAndReadsNoCache) {
  Live* warm = add_live();
  qv::Task<void> warming = warm->ensure();
  finish(warming);
  ASSERT_TRUE(warm->available());
  const int heads = requests("/cdn/m/head.json");

  auto made = std::make_unique<Live>();
  // Set before the node joins the tree, so the node is offline from its first moment there.
  made->set_offline(true);
  Live* live = tree.root()->add_child(std::move(made));
  qv::Task<void> ensure = live->ensure();
  EXPECT_TRUE(ensure.is_done());
  EXPECT_FALSE(live->available());  // the warm cache was not read either
  EXPECT_EQ(live->url("character/base-a", {"gd"}), "");
  EXPECT_EQ(requests("/cdn/m/head.json"), heads);
}

TEST_F(LiveServer, RefusesHeadsAndManifestsThatFailTheirChecks) {
  const std::string good = read(cdn() / manifest_name());
  // A manifest under a correct name, with the head that names it.
  auto serve = [&](std::string bytes, Json head_n, std::string name_n = "2") {
    // The name carries the true hash of the bytes, so a refusal cannot come from a hash mismatch.
    // The head's number is Json so that it can be text or a fraction, and the name takes its
    // number separately: a ten-digit 1000000000 would already break the name's own pattern.
    const std::string name = "m/" + name_n + "." + Live::sha256_hex(bytes).substr(0, 8) + ".json";
    write(cdn() / name, bytes);
    write(cdn() / "m/head.json", qv::io::dump_json({{"n", head_n}, {"file", name}}));
  };
  auto with_n = [&](Json n) {
    Json m = Json::parse(good);
    m["n"] = n;
    return qv::io::dump_json(m);
  };
  struct Case {
    const char* name;
    std::function<void()> break_tree;
  } cases[] = {
      {"the manifest's name carries another hash",
       [&] {
         // The name is well formed and the bytes are a good manifest, so the digits alone are
         // wrong.
         write(cdn() / "m/2.0badf00d.json", good);
         write(cdn() / "m/head.json", qv::io::dump_json({{"n", 2}, {"file", "m/2.0badf00d.json"}}));
       }},
      {"n past nine digits", [&] { serve(with_n(1000000000), 1000000000, "1"); }},
      {"n not whole", [&] { serve(good, 2.5); }},
      {"n as text", [&] { serve(good, "2"); }},
      {"n below zero", [&] { serve(with_n(-1), -1); }},
      {"manifest not UTF-8", [&] { serve(good.substr(0, good.size() - 1) + ",\"x\":\"\xc3\x28\"}", 2); }},
      // Gzip makes it a few kilobytes on the wire; decoded it is past the 4 MB cap.
      {"manifest over the cap",
       [&] {
         // The padding alone is 5,242,880 bytes, past MAX_MANIFEST_BYTES at 4,194,304, while the
         // name still matches the bytes.
         serve(good.substr(0, good.size() - 1) + ",\"pad\":\"" + std::string(5 << 20, ' ') + "\"}", 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty cache, or a manifest stored earlier could make the node available
    // after all.
    qv::os::TestHome cold;
    fs::remove_all(cdn());
    fs::copy(_root / "pristine", cdn(), fs::copy_options::recursive);
    c.break_tree();
    Live* live = add_live();
    qv::Task<void> ensure = live->ensure();
    finish(ensure);
    EXPECT_FALSE(live->available());
    // In the first case the head is valid and just the manifest fails, yet the folder must not
    // exist: a head may not be stored before its manifest has passed.
    EXPECT_FALSE(fs::exists(qv::io::user_path("qv/m")));  // nothing refused is kept
    tree.root()->remove_child(live);
  }
}

TEST_F(LiveServer, APartThatFailsItsCheckStaysFailed) {
  const std::string bad = "m/2.terrain.0badf00d.json";
  Json head = served_head();
  write(cdn() / bad, read(cdn() / part_file("terrain")));
  // This name fits the pattern for part "terrain" of manifest 2, so the head is accepted and the
  // part fails later, on its hash. The main manifest stays usable.
  head["parts"]["terrain"] = bad;
  write(cdn() / "m/head.json", qv::io::dump_json(head));
  Live* live = add_live();
  qv::Task<void> part = live->ensure_part("terrain");
  finish(part);
  EXPECT_TRUE(live->available());
  EXPECT_FALSE(live->manifest()["assets"].contains("terrain/start"));
  qv::Task<void> again = live->ensure_part("terrain");
  EXPECT_TRUE(again.is_done());  // never tried again
  EXPECT_EQ(requests("/cdn/" + bad), 1);
}

TEST_F(LiveServer, AWaitForAPartLastsUntilThatPartHasLoaded) {
  Live* warm = add_live();
  qv::Task<void> images_once = warm->ensure_part("images");  // leaves the images part in the cache
  finish(images_once);

  Live* live = add_live();
  qv::Task<void> ensure = live->ensure();
  finish(ensure);
  qv::Task<void> loading = live->ensure_part("terrain");
  qv::Task<void> waiting = live->ensure_part("terrain");
  qv::Task<void> images = live->ensure_part("images");  // from the cache: ends at once, and signals
  EXPECT_TRUE(images.is_done());
  // The images part has just signalled its end while terrain is still loading. A waiter must look
  // at its own part again after a signal and not take any signal as its own.
  EXPECT_FALSE(waiting.is_done());
  finish(loading);
  EXPECT_TRUE(waiting.is_done());
  EXPECT_TRUE(live->manifest()["assets"].contains("terrain/start"));
}

TEST_F(LiveServer, FetchFileNeverHandsOutBytesThatDoNotMatchTheirName) {
  const std::string name = file_path("rock-2.glb");
  const std::string bytes = source_bytes("rock-2.glb");
  struct Case {
    const char* name;
    std::function<void()> break_file;
  } cases[] = {
      {"changed after publishing", [&] { write(cdn() / name, std::string(bytes.size(), 'x')); }},
      {"truncated", [&] { write(cdn() / name, bytes.substr(0, bytes.size() / 2)); }},
      {"missing (404)", [&] { fs::remove(cdn() / name); }},
  };
  // One node serves all the cases, so the last fetch also shows that a failed file is not
  // remembered as failed, unlike a failed part.
  Live* live = add_live();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(_root / "pristine" / name, cdn() / name, fs::copy_options::overwrite_existing);
    c.break_file();
    const int before = requests("/cdn/" + name);
    qv::Task<std::string> fetched = live->fetch_file(url("/cdn/" + name));
    finish(fetched);
    EXPECT_EQ(fetched.result(), "");
    EXPECT_FALSE(fs::exists(cached_file("rock-2.glb")));
    // Exactly one more request: a refused body is neither retried within the same fetch nor
    // answered from the cache.
    EXPECT_EQ(requests("/cdn/" + name), before + 1);
  }
  fs::copy_file(_root / "pristine" / name, cdn() / name, fs::copy_options::overwrite_existing);
  qv::Task<std::string> mended = live->fetch_file(url("/cdn/" + name));
  finish(mended);
  EXPECT_EQ(mended.result(), bytes);
}

TEST_F(LiveServer, EachTimeLimitHoldsOnTheTestClock) {
  // Head: 8 s. Nothing is cached, so the node ends without a manifest.
  {
    Live::set_content_host_for_testing(url("/__stall/m/head.json"), url("/cdn"));
    Live* live = add_live();
    qv::Task<void> ensure = live->ensure();
    // Waiting in frames of zero seconds until the server reports the stall means that the request
    // is out before any tree time passes, so the measured span is the limit itself.
    ASSERT_TRUE(pump([&] { return server_printed("[stall] /__stall/m/head.json"); }));
    EXPECT_NEAR(seconds_until([&] { return ensure.is_done(); }), 8, 0.06);
    EXPECT_FALSE(live->available());
  }
  // Manifest: 16 s, counted from its own request.
  {
    Live::set_content_host_for_testing(url("/cdn/m/head.json"), url("/__stall"));
    Live* live = add_live();
    qv::Task<void> ensure = live->ensure();
    ASSERT_TRUE(pump([&] { return server_printed("[stall] /__stall/" + manifest_name()); }));
    // The head was served without spending tree time, so 16 is the manifest's limit alone and not
    // a sum with the head's 8.
    EXPECT_NEAR(seconds_until([&] { return ensure.is_done(); }), 16, 0.06);
    EXPECT_FALSE(live->available());
  }
  // File: 60 s.
  {
    Live* live = add_live();
    const std::string stalled = url("/__stall/" + file_path("rock-1.glb"));
    // No ensure comes first: fetch_file works from the URL and needs no manifest.
    qv::Task<std::string> fetched = live->fetch_file(stalled);
    ASSERT_TRUE(pump([&] { return server_printed("[stall] /__stall/" + file_path("rock-1.glb")); }));
    EXPECT_NEAR(seconds_until([&] { return fetched.is_done(); }), 60, 0.06);
    EXPECT_EQ(fetched.result(), "");
  }
}

TEST_F(LiveServer, BodyCapsStopGzipBombs) {
  Live* live = add_live();
  qv::Task<std::string> file = live->fetch_file(url("/__gzip?n=" + std::to_string(80 << 20)));
  finish(file);
  EXPECT_EQ(file.result(), "");
  // The cap counts decoded bytes: 5,242,880 exceeds 4,194,304 and 3,145,728 does not, however
  // small both are on the wire. A body past the cap is reported with code 0, not with the server's
  // status.
  qv::Task<FetchResult> over = live->http_get(url("/__gzip?n=" + std::to_string(5 << 20)), 30, NoCache::No,
                                              live_format::MAX_MANIFEST_BYTES);
  qv::Task<FetchResult> under = live->http_get(url("/__gzip?n=" + std::to_string(3 << 20)), 30, NoCache::No,
                                               live_format::MAX_MANIFEST_BYTES);
  finish(over);
  finish(under);
  EXPECT_FALSE(over.result().ok);
  EXPECT_EQ(over.result().code, 0);
  EXPECT_TRUE(under.result().ok);
  EXPECT_EQ(under.result().body.size(), std::size_t(3) << 20);
}

TEST_F(LiveServer, WithTheServerDownAWarmCacheServesAndAColdOneIsEmpty) {
  Live* warm = add_live();
  qv::Task<void> warming = warm->ensure_part("terrain");
  finish(warming);
  const std::string body = warm->url("character/base-a", {"gd"});
  qv::Task<std::string> fetched = warm->fetch_file(body);
  finish(fetched);
  ASSERT_EQ(fetched.result(), source_bytes("base-a-1.glb"));

  const std::string down = "http://127.0.0.1:" + std::to_string(server::testing::unused_port());
  // Both the content host and the CDN override move to the dead port, so nothing below can reach
  // the running server by another way.
  Live::set_content_host_for_testing(down + "/cdn/m/head.json", down + "/cdn");
  Live::set_cdn_override(down + "/cdn");
  Live* live = add_live();
  qv::Task<void> part = live->ensure_part("terrain");
  finish(part);
  EXPECT_EQ(live->manifest(), warm->manifest());
  EXPECT_EQ(live->url("character/base-a", {"gd"}), down + "/cdn/" + file_path("base-a-1.glb"));
  // This URL has another origin than the one first fetched. It still hits the cache because the
  // entry goes by the hash in the path.
  qv::Task<std::string> from_cache = live->fetch_file(live->url("character/base-a", {"gd"}));
  finish(from_cache);
  EXPECT_EQ(from_cache.result(), source_bytes("base-a-1.glb"));

  // Starts here and not earlier, as the part above needs the warm cache. From this line on there
  // is neither a server nor a stored copy.
  qv::os::TestHome cold;
  Live* empty = add_live();
  qv::Task<void> nothing = empty->ensure();
  finish(nothing);
  EXPECT_FALSE(empty->available());
  EXPECT_EQ(empty->url("character/base-a", {"gd"}), "");
  qv::Task<std::string> no_file = empty->fetch_file(down + "/cdn/" + file_path("base-a-1.glb"));
  finish(no_file);
  EXPECT_EQ(no_file.result(), "");
}

TEST_F(LiveServer, HttpsTrustsASelfSignedCertificateOnlyThroughTheBundle) {
  auto relay = TlsRelay::start(_server->port(), _root / "tls");
  ASSERT_TRUE(relay) << relay.error().message;
  const std::string origin = (*relay)->base_url() + "/cdn";
  Live::set_content_host_for_testing(origin + "/m/head.json", origin);
  Live::set_cdn_override(origin);
  {
    qv::os::ScopedEnv trust("QV_CA_BUNDLE", (*relay)->certificate().string());
    Live* live = add_live();
    // Confirms that the node took up the bundle from the environment; without this, a failure
    // below could be mistaken for a TLS fault.
    ASSERT_EQ(live->network_settings().ca_bundle, (*relay)->certificate());
    qv::Task<void> ensure = live->ensure();
    finish(ensure);
    ASSERT_TRUE(live->available());
    qv::Task<std::string> fetched = live->fetch_file(live->url("prop/rock", {"gd"}));
    finish(fetched);
    EXPECT_EQ(fetched.result(), source_bytes("rock-1.glb"));
  }
  // The block above filled the cache. With it still in place, the node could become available from
  // stored files and hide the refused connection.
  qv::os::TestHome cold;
  qv::os::ScopedEnv no_trust("QV_CA_BUNDLE", std::nullopt);
  Live* live = add_live();
  qv::Task<void> ensure = live->ensure();
  finish(ensure);
  EXPECT_FALSE(live->available());
}

TEST_F(LiveServer, HttpsGoesThroughTheConnectProxyOfTheEnvironment) {
  auto relay = TlsRelay::start(_server->port(), _root / "tls");
  auto proxy = ConnectProxy::start();
  ASSERT_TRUE(relay) << relay.error().message;
  ASSERT_TRUE(proxy) << proxy.error().message;
  qv::os::ScopedEnv trust("QV_CA_BUNDLE", (*relay)->certificate().string());
  const std::string head = (*relay)->base_url() + "/cdn/m/head.json";
  // A proxy sees just the host and port of the tunnel; the path of the request travels inside TLS.
  const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string((*relay)->port()) + " HTTP/1.1";
  {
    qv::os::ScopedEnv via("QV_HTTPS_PROXY", "127.0.0.1:" + std::to_string((*proxy)->port()));
    Live* live = add_live();
    qv::Task<FetchResult> got = live->http_get(head);
    finish(got);
    EXPECT_TRUE(got.result().ok) << got.result().err;
    EXPECT_EQ((*proxy)->request_lines(), std::vector<std::string>{tunnel});
  }
  // A port that is no port means no proxy at all.
  qv::os::ScopedEnv broken("QV_HTTPS_PROXY", "127.0.0.1:99999");
  Live* live = add_live();
  qv::Task<FetchResult> direct = live->http_get(head);
  finish(direct);
  EXPECT_TRUE(direct.result().ok) << direct.result().err;
  // Still the one line from the block above, so the second request reached the relay directly.
  // 99999 lies past 65535, the highest port.
  EXPECT_EQ((*proxy)->request_lines().size(), 1u);
}

TEST_F(LiveServer, RedirectsStopAfterThreeHopsAndNeverLeaveHttps) {
  auto relay = TlsRelay::start(_server->port(), _root / "tls");
  ASSERT_TRUE(relay) << relay.error().message;
  qv::os::ScopedEnv trust("QV_CA_BUNDLE", (*relay)->certificate().string());
  Live* live = add_live();
  // Three hops are followed, so "/__hops/3" ends in 200, while "/__hops/4" stops with its fourth
  // redirect, a 302, as the result. The last two cases differ in the target's scheme: from https
  // to https is followed, from https to http is not, and the 302 itself comes back with ok false.
  struct Case {
    std::string url;
    bool ok;
    int code;
  } cases[] = {
      {url("/__hops/3"), true, 200},
      {url("/__hops/4"), false, 302},
      {(*relay)->base_url() + "/__hops/2", true, 200},
      {(*relay)->base_url() +
           "/__redirect?to=" + qv::net::encode_query_value((*relay)->base_url() + "/__hops/0"),
       true, 200},
      {(*relay)->base_url() + "/__redirect?to=" + qv::net::encode_query_value(url("/__hops/0")), false, 302},
  };
  for (const Case& c : cases) {
    qv::Task<FetchResult> got = live->http_get(c.url);
    finish(got);
    EXPECT_EQ(got.result().ok, c.ok) << c.url;
    EXPECT_EQ(got.result().code, c.code) << c.url;
  }
}

TEST_F(LiveServer, SendsNoAppHeaders) {
  Live* live = add_live();
  qv::Task<FetchResult> plain = live->http_get(url("/__echo"));
  qv::Task<FetchResult> fresh = live->http_get(url("/__echo"), 30, NoCache::Yes);
  finish(plain);
  finish(fresh);
  // The echo body lists the received headers as pairs of name and value; this joins each pair into
  // one "Name: value" line.
  auto names = [](const FetchResult& r) {
    std::vector<std::string> out;
    const Json echo = Json::parse(r.body);
    for (const Json& h : echo["headers"])
      out.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
    return out;
  };
  for (const std::string& h : names(plain.result())) {
    // These are prefixes, so "X-Qavrin" covers any header that begins with it. Cache-Control is
    // barred here but required below, where NoCache::Yes asks for it.
    for (const char* app : {"Origin", "X-Qavrin", "X-Kid", "Cache-Control"})
      EXPECT_FALSE(h.starts_with(app)) << h;
  }
  const auto with_no_cache = names(fresh.result());
  EXPECT_NE(std::find(with_no_cache.begin(), with_no_cache.end(), "Cache-Control: no-cache"),
            with_no_cache.end());
  // err carries text even after a success, so a caller must judge by ok and not by whether err is
  // empty.
  EXPECT_EQ(plain.result().err, "result 0");
}

TEST_F(LiveServer, FreeingTheNodeEndsItsRequestsAndTheirAwaiters) {
  Live* live = add_live();
  bool resumed = false;
  // The lambda captures nothing and takes what it needs as parameters, because a coroutine keeps
  // its parameters in its own frame but not the lambda's captures. The URL is taken by value for
  // the same reason: the caller's temporary is gone while the task still waits.
  auto waiter = [](Live* live, std::string url, bool* resumed) -> qv::Task<void> {
    co_await live->fetch_file(std::move(url));
    *resumed = true;
  };
  qv::Task<void> task = waiter(live, url("/__stall/" + file_path("rock-2.glb")), &resumed);
  ASSERT_TRUE(pump([&] { return server_printed("[stall] /__stall/" + file_path("rock-2.glb")); }));
  live->queue_free();
  // queue_free() puts the removal off, so it takes one frame for the node to go and its awaiter to
  // be cancelled.
  tree.step(0);
  EXPECT_TRUE(task.is_cancelled());
  // Goes past the 60 s file limit, so a timer that outlived the node would fire now and resume the
  // waiter.
  tree.step(61);
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace qavrin
