// The app server killed without warning in the middle of a stream of writes: after a restart on the same data
// folder its database opens, and every write the server had answered is in it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/io/json_util.h"
#include "engine/io/random.h"
#include "engine/os/env.h"
#include "server/db/database.h"
#include "server/sql_store.h"
#include "server/testing/app_client.h"
#include "server/testing/server_process.h"

namespace qavrin::server {
namespace {

using testing::AppClient;
using testing::Identity;
using testing::ServerProcess;

constexpr int WRITES = 1000;
constexpr int WRITERS = 4;
// The kill comes once this many writes were answered.
constexpr int KILL_AFTER = WRITES / 2;

std::filesystem::path data_folder() {
  return std::filesystem::path(qv::os::env("XDG_DATA_HOME").value_or("/tmp")) / "qavrin-server";
}

TEST(Durability, EveryAnsweredWriteSurvivesASigkill) {
  const std::vector<std::string> args = {"--data=" + data_folder().string()};
  auto server = ServerProcess::start({}, args, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  const AppClient app((*server)->port());

  // Each write is a guest identity made by the family hub; the answer carries its token.
  std::mutex mutex;
  // Holds a guest only once its token has arrived. A join whose reply was lost in the kill stays
  // out, since the server never confirmed it.
  std::vector<Identity> answered;
  std::atomic<int> sent = 0;
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w) {
    writers.emplace_back([&] {
      auto hub = app.open_hub();
      if (!hub) return;
      // fetch_add returns the old count, so tickets 0 to 999 pass and the writers share 1000 joins
      // between them; a later ticket ends its writer.
      while (sent.fetch_add(1) < WRITES) {
        Identity guest{qv::io::random_id(10, "abcdefghijklmnopqrstuvwxyz0123456789"), ""};
        if (!hub->send({{"t", "join"}, {"id", guest.id}, {"ch", "unicorn"}, {"app", 1}, {"tk", 1}})) return;
        auto reply = hub->receive_type("dtok", std::chrono::seconds(10));
        if (!reply) return;  // killed
        guest.tok = qv::io::to_text(qv::io::get_path(*reply, "tok"));
        std::lock_guard lock(mutex);
        answered.push_back(std::move(guest));
        // The list grows by one under the lock, so exactly one writer sees the size at 500 and the
        // signal goes out once. Replies already on their way can still take the list past 500.
        if (answered.size() == KILL_AFTER) ::kill((*server)->pid(), SIGKILL);
      }
    });
  }
  for (auto& t : writers)
    t.join();
  // 128 plus the signal number, here 137, shows that the signal ended the process and not an
  // ordinary exit.
  EXPECT_EQ((*server)->stop(), 128 + SIGKILL);
  // A writer that cannot open its hub or loses it just returns, so a run with too few writes shows
  // up here. It also makes sure that answered.back() below has an element.
  ASSERT_GE(answered.size(), static_cast<std::size_t>(KILL_AFTER));
  EXPECT_LT(answered.size(), static_cast<std::size_t>(WRITES)) << "the kill came in the middle";

  // Read directly, after the killed process is gone and before a new server starts, so the check
  // sees the file as the kill left it.
  auto db = db::open_sqlite(data_folder() / "qavrin.db");
  ASSERT_TRUE(db) << db.error().message;
  auto store = SqlStore::open(std::move(*db));
  ASSERT_TRUE(store) << store.error().message;
  int missing = 0;
  for (const Identity& guest : answered)
    missing += (*store)->accounts().check_guest(guest.id, guest.tok).value() ? 0 : 1;
  EXPECT_EQ(missing, 0) << "of " << answered.size() << " answered writes";

  auto restarted = ServerProcess::start({}, args, ServerProcess::Mode::App);
  ASSERT_TRUE(restarted) << restarted.error().message;
  auto hub = AppClient((*restarted)->port()).open_hub();
  ASSERT_TRUE(hub);
  const Identity& last = answered.back();
  // The joins above asked for a token with "tk"; this one presents the token it was given and
  // expects "me".
  ASSERT_TRUE(hub->send({{"t", "join"}, {"id", last.id}, {"tok", last.tok}, {"ch", "unicorn"}, {"app", 1}}));
  EXPECT_TRUE(hub->receive_type("me")) << "the restarted server takes the last answered guest";
}

TEST(Durability, ASecondServerOnTheSameDataFolderRefusesToStart) {
  const std::vector<std::string> args = {"--data=" + data_folder().string()};
  auto first = ServerProcess::start({}, args, ServerProcess::Mode::App);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(ServerProcess::start({}, args, ServerProcess::Mode::App))
      << "two servers would each keep the social world in memory and overwrite the other's changes";
  // Another folder is another server's.
  EXPECT_TRUE(
      ServerProcess::start({}, {"--data=" + (data_folder() / "other").string()}, ServerProcess::Mode::App));
  // `first` would otherwise live to the end of the test, and the next start would be refused like
  // the second one.
  EXPECT_EQ((*first)->stop(), 0);
  EXPECT_TRUE(ServerProcess::start({}, args, ServerProcess::Mode::App)) << "the lock goes with its server";
}

}  // namespace
}  // namespace qavrin::server
