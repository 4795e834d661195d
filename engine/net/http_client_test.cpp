/*
 * Exercises HttpClient end to end against a real server process, with coroutines awaiting replies
 * while the test steps a SceneTree by hand. One server and one folder of packs serve the whole
 * suite, while each test gets a tree of its own. Many tests go through fetch(), which makes a
 * client, starts a coroutine and drives the tree until the reply is in; tests about overlap, freed
 * owners or a freed client hold the client themselves. The echo route reports what arrived, so
 * requests are judged as the server saw them.
 */
#include "engine/net/http_client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/net/url.h"
#include "engine/os/env.h"
#include "server/testing/server_process.h"

namespace qv::net {
namespace {

namespace fs = std::filesystem;
using qavrin::server::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

}  // namespace

// googletest finds this by argument-dependent lookup, so it has to sit in the namespace of
// HttpHeader; the unnamed namespace is closed around it for that reason.
void PrintTo(const HttpHeader& h, std::ostream* os) {
  *os << h.name << ": " << h.value;
}

namespace {

// A file that cannot be opened reads as "", so a match with non-empty text also shows that the
// file exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs at once up to its first wait: tests read is_done() or in_flight() right after the call,
// with no step between. The request is taken by value so that it lives in the coroutine's frame.
Task<HttpResponse> send_one(HttpClient& client, HttpRequest request) {
  co_return co_await client.send(std::move(request));
}

// Steps the tree (as the app's frame loop would) until `done` or `limit_s` of wall time.
bool drive(SceneTree& tree, HttpClient& client, const std::function<bool()>& done, double limit_s = 10) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(limit_s);
  // The condition is tested before the deadline, so a reply that came in during the last step
  // still counts, and a condition that already holds costs no step.
  while (!done()) {
    if (Clock::now() > deadline) return false;
    client.wait(std::chrono::milliseconds(5));
    // Each step reports 1/60 s however long it really took, which is why the limit is measured on
    // Clock and not by counting steps.
    tree.step(1.0 / 60);
  }
  return true;
}

// googletest makes a new fixture object for each test, so a paused tree or leftover nodes do not
// carry over; only the static members are shared.
class HttpClientTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs that go on side by side out of each other's folder.
    _packs = fs::temp_directory_path() / ("qv_net_test_" + std::to_string(::getpid()));
    fs::create_directories(_packs);
    // The temporary stream closes at the end of this statement, so the pack is complete on disk
    // before the server starts. It is 300003 bytes long, and its different tail makes a cut-off
    // copy show.
    std::ofstream(_packs / "kit.pck", std::ios::binary) << std::string(300000, 'k') << "end";
    auto server = ServerProcess::start(_packs);
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was started on.
    _server.reset();
    fs::remove_all(_packs);
  }

  static std::string url(std::string_view path) { return join_url(_server->base_url(), path); }

  HttpResponse fetch(HttpRequest request) {
    HttpClient client(tree);
    // Declared after the client and so destroyed before it.
    Task<HttpResponse> task = send_one(client, std::move(request));
    EXPECT_TRUE(drive(tree, client, [&] { return task.is_done(); })) << "no reply in time";
    return task.result();
  }

  // With exceptions turned off, a body that is not JSON gives a discarded value, and the checks on
  // it fail instead of the parse throwing.
  static Json json_of(const HttpResponse& r) { return Json::parse(r.body, nullptr, false); }

  SceneTree tree;
  static inline fs::path _packs;
  static inline std::unique_ptr<ServerProcess> _server;
};

TEST_F(HttpClientTest, SendsHeadersInTheGivenOrder) {
  // The order is not alphabetical, so sorting would show, and the empty value of the last header
  // catches a transport that drops headers without a value.
  const std::vector<HttpHeader> ours = {
      {"Origin", "http://127.0.0.1:8480"},
      {"X-Qavrin-App", "9"},
      {"X-Kid-Pid", "p1"},
      {"X-Kid-Tok", "t1"},
      {"Zeta", "last but one"},
      {"Alpha", ""},
  };
  HttpRequest req(url("/__echo"));
  req.headers = ours;
  HttpResponse r = fetch(req);
  ASSERT_TRUE(r.is_ok()) << r.message;
  std::vector<HttpHeader> seen;
  const Json echo = json_of(r);
  // The echo also holds headers the transport added. Picking ours out in the order of the echo
  // makes the comparison cover names, values and order at once.
  for (const auto& h : echo["headers"]) {
    for (const auto& o : ours) {
      if (o.name == h[0].get<std::string>()) seen.push_back({h[0], h[1]});
    }
  }
  EXPECT_EQ(seen, ours);
}

TEST_F(HttpClientTest, RoundTripsAJsonBody) {
  const Json body = {{"name", "שלום"}, {"n", {1, 2.5}}, {"ok", true}};
  HttpRequest req(url("/__echo"));
  req.method = "POST";
  req.set_json_body(body);
  HttpResponse r = fetch(req);
  ASSERT_EQ(r.status, 200) << r.message;
  const Json echo = json_of(r);
  EXPECT_EQ(echo["method"], "POST");
  // Compared as parsed values, so spacing and key order in the text do not matter.
  EXPECT_EQ(Json::parse(echo["body"].get<std::string>()), body);
  std::vector<std::string> names;
  for (const auto& h : echo["headers"])
    names.push_back(h[0]);
  EXPECT_NE(std::find(names.begin(), names.end(), "Content-Type"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Expect"), names.end()) << "no 100-continue round trip";
}

TEST_F(HttpClientTest, GetSendsNoBodyAndNoContentType) {
  HttpResponse r = fetch(HttpRequest(url("/__echo?a=1")));
  ASSERT_EQ(r.status, 200) << r.message;
  const Json echo = json_of(r);
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["query"], "a=1");
  EXPECT_EQ(echo["body"], "");
  for (const auto& h : echo["headers"]) {
    EXPECT_NE(h[0], "Content-Type");
    EXPECT_NE(h[0], "Content-Length");
  }
}

TEST_F(HttpClientTest, NotFoundIsAStatusNotAFailureAndCompletesWhilePaused) {
  // A paused tree still has to move requests on, or fetch() would run into its limit.
  tree.set_paused(true);
  HttpResponse r = fetch(HttpRequest(url("/no/such/route")));
  EXPECT_TRUE(r.is_ok());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(json_of(r)["error"], "not_found");
}

TEST_F(HttpClientTest, RefusedConnectionIsStatusZero) {
  const int port = qavrin::server::testing::unused_port();
  ASSERT_GT(port, 0);
  HttpResponse r = fetch(HttpRequest("http://127.0.0.1:" + std::to_string(port) + "/x"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, HttpError::Connect);
  EXPECT_EQ(error_word(r.error), "connect");
  EXPECT_FALSE(r.message.empty());
  EXPECT_NE(r.code, 0);
}

TEST_F(HttpClientTest, TimesOutAgainstASlowRoute) {
  const auto started = Clock::now();
  HttpRequest req(url("/__delay?ms=4000"));
  req.timeout_s = 0.3;
  HttpResponse r = fetch(req);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, HttpError::Timeout);
  // The route answers after 4 s and the limit is 0.3 s, so ending within 2 s shows that the limit
  // stopped it, with room for a slow machine.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST_F(HttpClientTest, RequestsThatCannotStartFailAtOnce) {
  auto with = [&](std::string u, const std::function<void(HttpRequest&)>& change) {
    HttpRequest r(std::move(u));
    change(r);
    return r;
  };
  const auto keep = [](HttpRequest&) {};
  struct Case {
    const char* what;
    HttpRequest request;
  } cases[] = {
      {"not http", with("ftp://127.0.0.1/x", keep)},
      {"no scheme", with("127.0.0.1/x", keep)},
      {"lower-case method", with(url("/__echo"), [](HttpRequest& r) { r.method = "get"; })},
      {"header injection", with(url("/__echo"),
                                [](HttpRequest& r) {
                                  // The line break inside the value would end this header and
                                  // start a second one, X-B, on the wire.
                                  r.headers = {{"X-A", "1\r\nX-B: 2"}};
                                })},
      {"header name", with(url("/__echo"),
                           [](HttpRequest& r) {
                             r.headers = {{"X A", "1"}};
                           })},
      {"no time-out", with(url("/__echo"), [](HttpRequest& r) { r.timeout_s = 0; })},
  };
  for (auto& c : cases) {
    // This client has no tree, so no frame can move it on: a task that is done here was refused
    // within send() itself.
    HttpClient client;
    Task<HttpResponse> task = send_one(client, c.request);
    ASSERT_TRUE(task.is_done()) << c.what << ": should not have waited";
    EXPECT_EQ(task.result().status, 0) << c.what;
    EXPECT_EQ(task.result().error, HttpError::Start) << c.what;
    EXPECT_EQ(client.in_flight(), 0) << c.what;
  }
}

TEST_F(HttpClientTest, BodyOverItsCapFails) {
  // The cap itself is allowed: 1000 bytes pass a cap of 1000 and 1001 do not. The chunked case
  // announces no length up front, so the excess shows only as bytes arrive.
  struct Case {
    const char* path;
    std::size_t cap;
    HttpError error;
  } cases[] = {
      {"/__bytes?n=1000", 1000, HttpError::None},
      {"/__bytes?n=1001", 1000, HttpError::TooLarge},
      {"/__bytes?n=3000000&chunked=1", 1 << 20, HttpError::TooLarge},
      {"/__bytes?n=3000000", DEFAULT_BODY_CAP, HttpError::TooLarge},
  };
  for (const auto& c : cases) {
    HttpRequest req(url(c.path));
    req.max_body_bytes = c.cap;
    HttpResponse r = fetch(req);
    EXPECT_EQ(r.error, c.error) << c.path << ": " << r.message;
    EXPECT_EQ(r.status, c.error == HttpError::None ? 200 : 0) << c.path;
    // The passing case asks for exactly as many bytes as its cap, so the cap doubles as the
    // expected size.
    EXPECT_EQ(r.body.size(), c.error == HttpError::None ? c.cap : 0u) << c.path;
  }
}

TEST_F(HttpClientTest, InflatesGzipReplies) {
  HttpResponse r = fetch(HttpRequest(url("/__gzip?n=50000")));
  ASSERT_TRUE(r.is_ok()) << r.message;
  EXPECT_EQ(r.header("content-encoding"), "gzip");
  EXPECT_EQ(r.body, std::string(50000, 'a'));

  HttpRequest plain(url("/__gzip?n=50000"));
  plain.gzip = Gzip::No;
  HttpResponse raw = fetch(plain);
  ASSERT_TRUE(raw.is_ok()) << raw.message;
  // These two bytes open every gzip stream.
  EXPECT_TRUE(raw.body.starts_with("\x1f\x8b")) << "left encoded when gzip was not asked for";

  bool asked_plain = true;
  HttpRequest echo(url("/__echo"));
  echo.gzip = Gzip::No;
  const Json echoed = json_of(fetch(echo));
  for (const auto& h : echoed["headers"])
    asked_plain = asked_plain && h[0] != "Accept-Encoding";
  EXPECT_TRUE(asked_plain);
}

// ru_maxrss is the high-water mark of the process, in KiB on Linux. It never falls, so the
// difference of two calls is how far the peak rose between them.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(HttpClientTest, GzipReplyThatInflatesPastItsCapFailsWithoutGrowingMemory) {
  const long before = peak_rss_kib();
  // 256 MiB of plain text in a reply of about 250 KiB.
  HttpRequest req(url("/__gzip?n=268435456"));
  req.max_body_bytes = 1 << 20;
  HttpResponse r = fetch(req);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, HttpError::TooLarge);
  EXPECT_TRUE(r.body.empty());
  // 64 * 1024 KiB is 64 MiB: ample for the 1 MiB cap and buffers, yet far below the 256 MiB of the
  // whole text.
  EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "the inflated body was held in memory";
}

TEST_F(HttpClientTest, DownloadsIntoAFile) {
  const fs::path target = fs::path(os::env("XDG_DATA_HOME").value()) / "kit.pck";
  // The pack's 300003 bytes fit the default cap of 1048576, which counts for downloads too.
  HttpRequest req(url("/api/app/packs/kit.pck"));
  req.download_path = target;
  HttpResponse r = fetch(req);
  ASSERT_TRUE(r.is_ok()) << r.message;
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(read_text(target), read_text(_packs / "kit.pck"));
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST_F(HttpClientTest, FailedDownloadLeavesTheTargetAsItWasAndNoPartialFile) {
  const fs::path home = os::env("XDG_DATA_HOME").value();
  const fs::path target = home / "kit.pck";
  // The 404 is a transfer that succeeded, hence no error, yet its body must not replace the target
  // either. The other two break off: 2000000 bytes cross the cap of 1048576, and a 3 s delay
  // outlasts the 0.5 s limit.
  struct Case {
    const char* path;
    int status;
    HttpError error;
  } cases[] = {
      {"/__bytes?n=2000000", 0, HttpError::TooLarge},
      {"/api/app/packs/missing.pck", 404, HttpError::None},
      {"/__delay?ms=3000", 0, HttpError::Timeout},
  };
  for (const auto& c : cases) {
    // Written anew for each case, so that one case cannot spoil the next.
    std::ofstream(target) << "old";
    HttpRequest req(url(c.path));
    req.timeout_s = 0.5;
    req.max_body_bytes = 1 << 20;
    req.download_path = target;
    HttpResponse r = fetch(req);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
    EXPECT_EQ(read_text(target), "old") << c.path;
    EXPECT_FALSE(fs::exists(target.string() + ".part")) << c.path;
  }

  HttpRequest nowhere(url("/api/app/packs/kit.pck"));
  nowhere.download_path = home / "no" / "kit.pck";
  HttpResponse r = fetch(nowhere);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, HttpError::File);
}

TEST_F(HttpClientTest, OneSlowRequestDoesNotHoldUpAnother) {
  HttpClient client(tree);
  Task<HttpResponse> slow = send_one(client, HttpRequest(url("/__delay?ms=1500")));
  Task<HttpResponse> quick = send_one(client, HttpRequest(url("/__echo")));
  EXPECT_EQ(client.in_flight(), 2);
  ASSERT_TRUE(drive(tree, client, [&] { return quick.is_done(); }));
  // Holds as long as the echo comes back within the 1.5 s that the slow route takes.
  EXPECT_FALSE(slow.is_done());
  EXPECT_EQ(quick.result().status, 200);
  ASSERT_TRUE(drive(tree, client, [&] { return slow.is_done(); }));
  EXPECT_EQ(slow.result().status, 200);
  EXPECT_EQ(client.in_flight(), 0);
}

struct Screen : Node {
  // Points to a flag outside the screen, which can still be read after the screen is freed.
  bool* resumed;
  explicit Screen(bool* r) : resumed(r) {}
  Task<> load(HttpClient& client, std::string url) {
    co_await client.send(HttpRequest(std::move(url)));
    *resumed = true;  // would touch a freed screen if resumed
    set_name("Loaded");
  }
};

TEST_F(HttpClientTest, RequestOfAFreedOwnerIsStoppedAndNeverResumes) {
  HttpClient client(tree);
  bool resumed = false;
  auto* screen = tree.root()->add_child(std::make_unique<Screen>(&resumed));
  // The returned task is dropped, yet the request stays in flight, as the count after the next
  // step shows.
  screen->load(client, url("/__delay?ms=800"));
  tree.step(1.0 / 60);
  EXPECT_EQ(client.in_flight(), 1);
  screen->queue_free();
  tree.step(1.0 / 60);  // frees the screen at the end of the frame
  tree.step(1.0 / 60);  // the next poll finds the orphan
  EXPECT_EQ(client.in_flight(), 0);
  // The reply is due about 800 ms after the send, so 1200 ms more of stepping covers the moment at
  // which a resume would happen.
  const auto until = Clock::now() + std::chrono::milliseconds(1200);
  while (Clock::now() < until) {
    client.wait(std::chrono::milliseconds(10));
    tree.step(1.0 / 60);
  }
  EXPECT_FALSE(resumed);
}

TEST_F(HttpClientTest, FreeingTheClientCancelsItsWaitingCoroutines) {
  auto client = std::make_unique<HttpClient>(tree);
  Task<HttpResponse> task = send_one(*client, HttpRequest(url("/__delay?ms=2000")));
  tree.step(1.0 / 60);
  client.reset();
  // Checked before any further step: the client's destructor has to cancel the coroutine itself.
  EXPECT_TRUE(task.is_cancelled());
  // Would reach the freed client if it were still connected to the tree's frames.
  tree.step(1.0 / 60);
}

TEST_F(HttpClientTest, HttpsGoesThroughTheProxyOfTheEnvironmentAndPlainHttpDoesNot) {
  // Set before fetch() makes its client, so it counts whether the variable is read at construction
  // or on sending.
  os::ScopedEnv proxy("QV_HTTPS_PROXY", _server->base_url());
  // The test server is no proxy: it refuses the tunnel, and its log shows that the request came to it.
  HttpResponse r = fetch(HttpRequest("https://packs.example.invalid/api/app/update.json"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error, HttpError::None);
  // The log comes from another process and may lag behind the failed reply, hence the wait.
  EXPECT_TRUE(_server->wait_for_line("CONNECT packs.example.invalid:443", std::chrono::seconds(2)));

  // With a proxy address where nothing should be listening, the plain request can reach status 200
  // only by going straight to the server.
  os::ScopedEnv refused("QV_HTTPS_PROXY",
                        "http://127.0.0.1:" + std::to_string(qavrin::server::testing::unused_port()));
  EXPECT_EQ(fetch(HttpRequest(url("/__echo"))).status, 200);
}

}  // namespace
}  // namespace qv::net
