// Packs against the real qavrin-server and the packs the build made from the tree, through the real Net.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "engine/os/test_home.h"
#include "server/testing/server_process.h"
#include "shell/net.h"
#include "shell/packs.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sets the whole user argument list to this single entry, so a later call takes the place of an
// earlier one. TearDown() puts an empty list back.
void set_base(const std::string& base) {
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
}

// A file that cannot be read gives the text "<missing>", so a failed comparison shows the cause,
// and it stays distinct from an empty file, which gives "".
std::string read(const fs::path& path) {
  return qv::io::read_file(path).value_or("<missing>");
}

// Every file of the pack folder with its SHA-256, inode and change time: a file downloaded again differs in
// the last two even when the file system hands it the old inode.
std::map<std::string, std::string> folder_snapshot() {
  std::map<std::string, std::string> out;
  for (const auto& name : qv::io::list_folder(Packs::folder()).value_or(std::vector<std::string>{})) {
    // Zeroed first, so a failed stat() gives zeros in the snapshot instead of leftover stack
    // contents.
    struct stat st {};
    ::stat((Packs::folder() / name).c_str(), &st);
    // The hash has to stay at the front: ChangedBuildNumberWipesTheStoreButKeepsTheManifest
    // compares the first 64 characters, the SHA-256 in hex, apart from the inode and time behind
    // them.
    out[name] =
        fmt::format("{} inode {} at {}.{:09}", qv::io::sha256_file_hex(Packs::folder() / name).value_or("?"),
                    st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
  return out;
}

// A port that accepts connections (the kernel completes them) and never answers.
class SilentPort {
 public:
  // The address names no port, so bind() lets the kernel pick a free one and getsockname() reads
  // back which. If one of the calls fails, port() stays 0, and the test must check for that before
  // using it.
  SilentPort() : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(_fd, 16) == 0 &&
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      _port = ntohs(addr.sin_port);
    }
  }
  ~SilentPort() { ::close(_fd); }
  int port() const { return _port; }

 private:
  int _fd;
  int _port = 0;
};

// Fixture that runs a real server process on a private copy of the build's packs and plays app
// starts against it. A test edits `published` or the served files, calls start_app() and looks at
// the pack folder. The members are public because the tests' `spoil` functions reach them through
// a PacksServerTest&, which protected access would not allow from the derived test classes.
class PacksServerTest : public testing::Test {
 public:
  void SetUp() override {
    const char* build = std::getenv("QV_BUILD_DIR");
    ASSERT_TRUE(build);
    // A copy, since tests overwrite and delete served files; the build's own packs stay as they
    // were for the next test.
    fs::copy(fs::path(build) / "packs", _served, fs::copy_options::recursive);
    auto server = server::testing::ServerProcess::start(_served);
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
    set_base(_server->base_url());
    // Text that does not parse becomes a JSON null, which the is_object() check below then
    // reports.
    published = qv::io::parse_json(read(_served / "update.json")).value_or(nullptr);
    ASSERT_TRUE(published.is_object());
  }
  void TearDown() override {
    // Needed before the members go: they are destroyed in reverse order, so `_files` would die
    // before `tree` while the Packs node in the tree still refers to it.
    stop();
    qv::os::set_user_args({});
  }

  // What Boot does at a start: the pre-boot through a Net of its own, then mounting what is stored.
  int start_app() {
    // Drops the previous run's Packs and AppFiles, mounted packs included. Only the folder on disk
    // carries over, as between two real starts.
    stop();
    _files = std::make_unique<qv::io::AppFiles>(fs::path());
    packs = tree.root()->add_child(std::make_unique<Packs>(*_files));
    Net* net = tree.root()->add_child(std::make_unique<Net>());
    packs->set_services({.net = net});
    preboot_s = wait(packs->preboot());
    // Cuts Packs off from this Net before the Net is destroyed. A test that needs the network
    // after start_app() must call give_net().
    packs->set_services({});
    tree.root()->remove_child(net).reset();
    return packs->apply_cached();
  }
  // The Shell's Net, for the refresh and ensure.
  void give_net() { packs->set_services({.net = tree.root()->add_child(std::make_unique<Net>())}); }
  void stop() {
    // Either pointer may be null: `packs` before the first start, and the Net when give_net() was
    // not called since the last stop.
    for (qv::Node* node : std::vector<qv::Node*>{packs, tree.root()->find_child("Net", qv::Recursive::No)}) {
      if (node) tree.root()->remove_child(node);
    }
    packs = nullptr;
    // Last, because Packs holds a reference to this object and must be gone first.
    _files.reset();
  }
  qv::io::AppFiles& files() { return *_files; }
  const fs::path& _served_path() const { return _served; }

  // Steps the tree in real time (the transfers' time-outs are real) until the task ends; the seconds it took.
  template <class T>
  double wait(qv::Task<T> task, double limit_s = 30, T* result = nullptr) {
    auto begin = Clock::now();
    // The limit is wall-clock time, so a task that never ends fails the expectation below instead
    // of hanging the test run.
    while (!task.is_done() && Clock::now() - begin < std::chrono::duration<double>(limit_s)) {
      tree.step(1.0 / 60);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(task.is_done());
    // A Task<void> has no result to copy, so this branch must not even be compiled for it.
    if constexpr (!std::is_void_v<T>) {
      if (result) *result = task.result();
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
  }

  // Edits to `published` reach the server only through this call, which replaces the served
  // update.json with the current copy.
  void serve_manifest() {
    ASSERT_TRUE(qv::io::write_file_atomic(_served / "update.json", qv::io::dump_json(published)));
  }
  void serve_file(const std::string& name, std::string_view bytes) {
    ASSERT_TRUE(qv::io::write_file_atomic(_served / name, bytes));
  }
  // A newer lava pack than the build's, made from the tree's pack.json and one more file.
  std::string lava_v2() {
    fs::path folder = qv::io::user_path("lava-v2");
    const char* source = std::getenv("QV_SOURCE_DIR");
    // EXPECT rather than ASSERT in this function: gtest's ASSERT macros return without a value,
    // which does not compile in a function returning a string.
    EXPECT_TRUE(qv::io::make_folders(folder / "data"));
    fs::copy_file(fs::path(source) / "games/lava/pack.json", folder / "pack.json",
                  fs::copy_options::overwrite_existing);
    EXPECT_TRUE(qv::io::write_file_atomic(folder / "data/v2.txt", "second version"));
    // The prefix puts the folder's files under games/lava inside the pack, so data/v2.txt is later
    // found as games/lava/data/v2.txt.
    EXPECT_TRUE(qv::io::write_pack(folder, qv::io::user_path("lava-v2.pck"), {.prefix = "games/lava"}));
    return read(qv::io::user_path("lava-v2.pck"));
  }
  // Names `bytes` as lava's pack `name` in the manifest, with the SHA-256 of `sha_of` (the bytes themselves
  // unless given).
  void publish_lava(const std::string& name, const std::string& bytes, const std::string* sha_of = nullptr) {
    // The pack is written before the manifest that names it, so the manifest never points at a
    // file not served yet.
    serve_file(name, bytes);
    published["packs"]["lava"]["pck"] = name;
    published["packs"]["lava"]["sha256"] = qv::io::sha256_hex(sha_of ? *sha_of : bytes);
    serve_manifest();
  }

  qv::SceneTree tree;
  // Owned by the tree, and replaced by each start_app(): a pointer kept from before a restart
  // dangles.
  Packs* packs = nullptr;
  double preboot_s = 0;
  qv::Json published;
  std::unique_ptr<server::testing::ServerProcess> _server;

 private:
  // Resolved once, at construction, so the tests keep writing to the folder the server was started
  // on, whatever user_path() would return later.
  fs::path _served = qv::io::user_path("served");
  std::unique_ptr<qv::io::AppFiles> _files;
};

TEST_F(PacksServerTest, FirstStartDownloadsTheBuildsPacksAndTheNextMountsThemFromTheStore) {
  EXPECT_EQ(start_app(), 3);
  EXPECT_EQ(packs->loaded(), (std::vector<std::string>{"kit", "lava", "start"}));
  EXPECT_EQ(packs->loaded_sha("kit"), published["packs"]["kit"]["sha256"]);
  EXPECT_EQ(packs->game_info("lava")["entry"], "games/lava/game") << "read from the mounted pack";
  EXPECT_EQ(packs->game_info("start")["kind"], "world");
  EXPECT_EQ(packs->games(), (qv::Json{{{"id", "lava"}, {"name", "הרצפה היא לבה"}}}));
  EXPECT_TRUE(_server->wait_for_line("GET /api/app/packs/start.pck 200", std::chrono::seconds(2)));

  auto stored = folder_snapshot();
  EXPECT_EQ(start_app(), 3);
  auto again = folder_snapshot();
  // The pre-boot saves the manifest it receives, so update.json gets a new inode and time even
  // with equal contents. It is left out of the comparison, and the count of 1 confirms it was
  // there.
  EXPECT_EQ(again.erase("update.json"), 1u);
  stored.erase("update.json");
  EXPECT_EQ(again, stored) << "nothing downloaded again";
  EXPECT_TRUE(packs->pending_update().empty());
}

TEST_F(PacksServerTest, StartGoesOnWithWhatIsStoredWhenTheServerIsDown) {
  ASSERT_EQ(start_app(), 3);
  auto stored = folder_snapshot();

  SilentPort silent;  // accepts and never answers: the manifest's 4 s time-out ends the wait
  ASSERT_NE(silent.port(), 0);
  set_base("http://127.0.0.1:" + std::to_string(silent.port()));
  EXPECT_EQ(start_app(), 3);
  EXPECT_LT(preboot_s, 4.5);
  EXPECT_GT(preboot_s, 3.5) << "it waited for the time-out, not for something else";

  set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  EXPECT_EQ(start_app(), 3);
  EXPECT_LT(preboot_s, 1.0) << "a refused connection ends the pre-boot at once";
  // Here update.json stays in the comparison: without a valid answer from the server, the saved
  // manifest must not be rewritten either.
  EXPECT_EQ(folder_snapshot(), stored);
}

TEST_F(PacksServerTest, BadPacksAndManifestsLeaveStoredPacksAndStateIntact) {
  struct Case {
    const char* name;
    std::function<void(PacksServerTest&)> spoil;
    int mounted = 3;
  };
  // A newer lava whose served bytes are spoiled; the manifest names the SHA-256 of what is served (so only
  // the checks after the hash can catch it) unless the case says otherwise.
  auto newer_lava = [](std::function<void(std::string&)> spoil, bool sha_of_good = false) {
    // Captures by copy, because the returned function runs long after newer_lava() and its
    // parameters are gone.
    return [=](PacksServerTest& t) {
      std::string good = t.lava_v2(), served = good;
      spoil(served);
      t.publish_lava("lava-2.pck", served, sha_of_good ? &good : nullptr);
    };
  };
  const std::vector<Case> cases = {
      {"one byte changed", newer_lava([](std::string& b) { b[b.size() / 2] ^= 0x20; }, true)},
      {"truncated pack", newer_lava([](std::string& b) { b.resize(b.size() - 3); })},
      {"wrong magic", newer_lava([](std::string& b) { b[1] = 'X'; })},
      {"wrong engine", newer_lava([](std::string& b) { b[8] = 5; })},
      {"pack 404",
       [](PacksServerTest& t) {
         t.published["packs"]["lava"]["pck"] = "lava-none.pck";
         // Well-formed but different from the stored lava's hash, so the pack counts as changed
         // and the download is really tried.
         t.published["packs"]["lava"]["sha256"] = std::string(64, 'a');
         t.serve_manifest();
       }},
      {"manifest not JSON", [](PacksServerTest& t) { t.serve_file("update.json", "<html>oops</html>"); }},
      {"manifest missing", [](PacksServerTest& t) { fs::remove(t._served_path() / "update.json"); }},
      {"min_apk above the build",
       [](PacksServerTest& t) {
         // A good newer lava is published as well, so the unchanged folder proves that the block
         // stops the download and not that there was nothing to fetch.
         t.publish_lava("lava-2.pck", t.lava_v2());
         // One above this build's number, 9, the value the build-number test expects in apk.txt.
         t.published["min_apk"] = 10;
         t.serve_manifest();
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home and begins with a first start, so nothing stored by one case
    // helps or harms the next.
    qv::os::TestHome home;
    ASSERT_EQ(start_app(), 3);
    auto before = folder_snapshot();
    before.erase("update.json");
    const qv::Json saved = published;

    c.spoil(*this);
    EXPECT_EQ(start_app(), c.mounted);
    auto after = folder_snapshot();
    after.erase("update.json");
    EXPECT_EQ(after, before);
    if (c.mounted) {
      EXPECT_EQ(packs->loaded_sha("lava"), saved["packs"]["lava"]["sha256"])
          << "the stored lava is the one in use";
    }
    // Also brings back an update.json that the case deleted or replaced with something that is not
    // JSON.
    published = saved;
    serve_manifest();
  }
}

TEST_F(PacksServerTest, AStoredPackWithoutAHeaderIsFetchedAgain) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
    bool fetched;
  };
  // The first four leave no readable header, so the pack is downloaded again. The last has a
  // complete header of another engine: it is neither fetched nor mounted, which leaves 2 of the 3
  // packs.
  const std::vector<Case> cases = {
      {"empty", [](const fs::path& p) { ASSERT_TRUE(qv::io::write_file_atomic(p, "")); }, true},
      {"missing", [](const fs::path& p) { ASSERT_TRUE(fs::remove(p)); }, true},
      {"shorter than a header",
       [](const fs::path& p) { ASSERT_TRUE(qv::io::write_file_atomic(p, read(p).substr(0, 19))); }, true},
      {"a folder",
       [](const fs::path& p) {
         ASSERT_TRUE(fs::remove(p));
         // The inner folder makes it non-empty, so neither a plain remove nor renaming a download
         // over it would succeed; the store has to clear the whole tree.
         ASSERT_TRUE(qv::io::make_folders(p / "inside"));
       },
       true},
      {"another engine's header",
       [](const fs::path& p) {
         std::string bytes = read(p);
         bytes[8] = 5;
         ASSERT_TRUE(qv::io::write_file_atomic(p, bytes));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::os::TestHome home;
    ASSERT_EQ(start_app(), 3);
    auto stored_sha = [] { return qv::io::sha256_hex(read(Packs::stored_path("kit"))); };
    const std::string good = stored_sha();
    c.spoil(Packs::stored_path("kit"));
    // Taken before the restart, to tell a file left as spoiled from one that was replaced. A
    // missing file hashes the text "<missing>", which still differs from `good`.
    const std::string spoiled = stored_sha();

    EXPECT_EQ(start_app(), c.fetched ? 3 : 2);
    EXPECT_EQ(stored_sha(), c.fetched ? good : spoiled);
    EXPECT_EQ(packs->is_loaded("kit"), c.fetched);
    EXPECT_EQ(packs->loaded(), c.fetched ? (std::vector<std::string>{"kit", "lava", "start"})
                                         : (std::vector<std::string>{"lava", "start"}));
  }
}

TEST_F(PacksServerTest, ChangedBuildNumberWipesTheStoreButKeepsTheManifest) {
  ASSERT_EQ(start_app(), 3);
  auto stored = folder_snapshot();
  // "8" stands for a folder filled by another build, nullptr for a folder without apk.txt; both
  // must lead to the same wipe.
  for (const char* apk_txt : std::vector<const char*>{"8", nullptr}) {
    SCOPED_TRACE(apk_txt ? apk_txt : "(missing)");
    if (apk_txt) {
      ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "apk.txt", apk_txt));
    } else {
      ASSERT_TRUE(fs::remove(Packs::folder() / "apk.txt"));
    }
    // Without the server, what the guard leaves is what there is.
    set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
    EXPECT_EQ(start_app(), 0);
    EXPECT_EQ(qv::io::list_folder(Packs::folder()).value(),
              (std::vector<std::string>{"apk.txt", "update.json"}));
    EXPECT_EQ(read(Packs::folder() / "apk.txt"), "9");
    EXPECT_FALSE(packs->manifest().empty()) << "the saved manifest is kept";

    set_base(_server->base_url());
    EXPECT_EQ(start_app(), 3);
    auto fetched = folder_snapshot();
    for (const char* name : {"kit.pck", "lava.pck", "start.pck", "state.json"}) {
      // The whole entries differ by inode or time, which shows a new file, while the hash part
      // compared next shows equal contents.
      EXPECT_NE(fetched[name], stored[name]) << name << " is new";
      EXPECT_EQ(fetched[name].substr(0, 64), stored[name].substr(0, 64)) << name << " has the same bytes";
    }
    // The next round wipes the files just fetched, so those are the ones its downloads must differ
    // from.
    stored = fetched;
  }
}

TEST_F(PacksServerTest, RefreshStoresANewPackWhileTheMountedOneStaysReadable) {
  ASSERT_EQ(start_app(), 3);
  // start_app() took its own Net away again, and refresh() needs one to reach the server.
  give_net();
  std::string v2 = lava_v2();
  publish_lava("lava v2.pck", v2);  // a name that must be percent-encoded in the URL

  wait(packs->refresh());
  EXPECT_TRUE(_server->wait_for_line("GET /api/app/packs/lava%20v2.pck 200", std::chrono::seconds(2)));
  EXPECT_EQ(read(Packs::stored_path("lava")), v2);
  EXPECT_FALSE(files().exists("games/lava/data/v2.txt")) << "the mounted lava is the one of this start";
  EXPECT_TRUE(files().exists("games/lava/pack.json"));
  EXPECT_EQ(packs->pending_update(), std::vector<std::string>{"lava"});

  // The stored lava already matches the manifest by now, so this start only has to mount it.
  EXPECT_EQ(start_app(), 3);
  EXPECT_EQ(files().read("games/lava/data/v2.txt").value_or(""), "second version");
  EXPECT_TRUE(packs->pending_update().empty());
}

TEST_F(PacksServerTest, EnsureFetchesAGameThatIsNotStored) {
  set_base("http://127.0.0.1:" + std::to_string(server::testing::unused_port()));
  // Leaves no pack and no manifest behind, so ensure() must first learn from the server which file
  // lava is.
  ASSERT_EQ(start_app(), 0) << "first start without the network";
  set_base(_server->base_url());
  give_net();
  bool ok = false;
  wait(packs->ensure("lava"), 30, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(packs->is_loaded("lava"));
  EXPECT_EQ(packs->game_info("lava")["name"], "הרצפה היא לבה");

  auto stored = folder_snapshot();
  EXPECT_EQ(start_app(), 3) << "the refresh that ensure ran stored the others too";
  auto again = folder_snapshot();
  again.erase("update.json");
  stored.erase("update.json");
  // Equal inodes and times mean the second start downloaded nothing: kit and start were already in
  // the folder when ensure("lava") ended.
  EXPECT_EQ(again, stored);
}

}  // namespace
}  // namespace qavrin
