/*
 * Runs HttpWorker against a real server process that the suite starts once and shares. fetch()
 * starts a coroutine that awaits one send and records the resuming thread, and the tests then step
 * the tree until it ends. pump() steps by zero seconds while real time passes, so replies can
 * arrive with the tree clock standing still. The time limit test does the reverse and moves the
 * tree clock without sleeping.
 */
#include "engine/net/http_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/net/url.h"
#include "server/testing/server_process.h"

namespace qv::net {
namespace {

using qavrin::server::testing::ServerProcess;
using namespace std::chrono_literals;

struct Outcome {
  HttpResponse response;
  std::thread::id resumed_on;
};

// The thread id is read after the co_await, so it names the thread that resumed the coroutine, not
// the one that called fetch().
Task<Outcome> fetch(HttpWorker& worker, HttpRequest request) {
  HttpResponse r = co_await worker.send(std::move(request));
  co_return Outcome{std::move(r), std::this_thread::get_id()};
}

class HttpWorkerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = ServerProcess::start();
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }
  static void TearDownTestSuite() { _server.reset(); }

  static std::string url(std::string_view path) { return join_url(_server->base_url(), path); }

  // Zero-second frames while the transfers run for real.
  bool pump(const std::function<bool()>& done) {
    // The deadline is on the steady clock because the zero-second steps never move the tree's; a
    // lost reply fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      tree.step(0);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  SceneTree tree;
  static inline std::unique_ptr<ServerProcess> _server;
};

TEST_F(HttpWorkerTest, BothModesHandRepliesBackOnTheMainThread) {
  for (Threading mode : {Threading::Worker, Threading::Inline}) {
    SCOPED_TRACE(mode == Threading::Worker ? "worker" : "inline");
    // With two redirects allowed, /__hops/2 goes 2, 1, 0 and ends in a 200, while /__hops/3 goes
    // 3, 2, 1 and hands back the 302 that points to "0".
    HttpWorker worker(tree, mode, {.max_redirects = 2});
    Task<Outcome> gzip = fetch(worker, HttpRequest(url("/__gzip?n=5000")));
    Task<Outcome> followed = fetch(worker, HttpRequest(url("/__hops/2")));
    Task<Outcome> too_far = fetch(worker, HttpRequest(url("/__hops/3")));
    // No frame has run yet, so this also checks that a fetch runs up to its await at once.
    EXPECT_EQ(worker.in_flight(), 3);
    ASSERT_TRUE(pump([&] { return gzip.is_done() && followed.is_done() && too_far.is_done(); }));
    EXPECT_EQ(gzip.result().response.body, std::string(5000, 'a'));
    EXPECT_EQ(gzip.result().resumed_on, std::this_thread::get_id());
    EXPECT_EQ(followed.result().response.status, 200);
    EXPECT_EQ(too_far.result().response.status, 302);
    EXPECT_EQ(too_far.result().response.header("Location"), "0");
    EXPECT_EQ(worker.in_flight(), 0);
  }
}

TEST_F(HttpWorkerTest, TheTimeLimitRunsOnTheTreeClock) {
  HttpWorker worker(tree, Threading::Worker, {});
  HttpRequest slow(url("/__delay?ms=5000"));
  slow.timeout_s = 2;
  Task<Outcome> task = fetch(worker, std::move(slow));
  int frames = 0;
  while (!task.is_done() && frames < 100) {
    // 0.25 is exact in binary, so the eighth step lands on 2.0 s precisely.
    tree.step(0.25);
    ++frames;
  }
  ASSERT_TRUE(task.is_done());
  EXPECT_EQ(frames, 8);
  EXPECT_EQ(task.result().response.error, HttpError::Timeout);
  EXPECT_EQ(task.result().response.status, 0);
}

TEST_F(HttpWorkerTest, CapsStopTheTransferAndDownloadsAreRefused) {
  HttpWorker worker(tree, Threading::Worker, {});
  // 8 MiB of one letter compresses to far less than the 1 MiB cap, so TooLarge shows that decoded
  // bytes are counted.
  HttpRequest bomb(url("/__gzip?n=" + std::to_string(8 << 20)));
  bomb.max_body_bytes = 1 << 20;
  HttpRequest download(url("/__echo"));
  download.download_path = "/tmp/never";
  Task<Outcome> capped = fetch(worker, std::move(bomb));
  Task<Outcome> refused = fetch(worker, std::move(download));
  ASSERT_TRUE(pump([&] { return capped.is_done() && refused.is_done(); }));
  EXPECT_EQ(capped.result().response.error, HttpError::TooLarge);
  EXPECT_EQ(refused.result().response.error, HttpError::Start);
}

TEST_F(HttpWorkerTest, RequestsOfAFreedOwnerOrAFreedWorkerNeverResume) {
  auto worker = std::make_unique<HttpWorker>(tree, Threading::Worker, WorkerSettings{});
  bool resumed = false;
  auto* owner = tree.root()->add_child(std::make_unique<Node>("Owner"));
  // Everything comes in as a parameter, not a capture: parameters live in the coroutine's frame,
  // captures in the lambda object.
  auto bound = [](Node& owner, HttpWorker& worker, std::string url, bool* resumed) -> Task<void> {
    co_await bind(owner);
    co_await worker.send(HttpRequest(std::move(url)));
    *resumed = true;
  };
  Task<void> orphan = bound(*owner, *worker, url("/__delay?ms=300"), &resumed);
  owner->queue_free();
  tree.step(0);  // frees the owner at the end of the frame
  tree.step(0);  // the next frame finds the orphan
  EXPECT_EQ(worker->in_flight(), 0);
  EXPECT_TRUE(orphan.is_cancelled());

  Task<Outcome> pending = fetch(*worker, HttpRequest(url("/__delay?ms=2000")));
  worker.reset();
  EXPECT_TRUE(pending.is_cancelled());
  // 400 ms outlasts the orphan's 300 ms delay, so a reply that was still wanted would have set the
  // flag by now.
  std::this_thread::sleep_for(400ms);
  tree.step(0);
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace qv::net
