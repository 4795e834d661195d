/*
 * Drives a Packs node in a real SceneTree against an in-memory server, with the stored packs,
 * state and app files really written to disk. A test shapes the manifest and the served bytes,
 * runs a coroutine of Packs to its end, and then compares the recorded requests, the mounted packs
 * and the folder contents. The usual order is publish, preboot or refresh to fetch and store, then
 * apply_cached to mount. A restart swaps in a new Packs over the same folder, which shows what
 * survives on disk. The fake server belongs to the fixture and outlives each Packs, because the
 * transport functions hold a plain pointer to it.
 */
#include "shell/packs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "engine/os/features.h"
#include "engine/os/test_home.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;

// The trailing slash matters: file names are appended directly, and urls() cuts off exactly this
// many characters.
constexpr std::string_view APP_URL = "http://packs.test/api/app/";

struct Request {
  std::string url;
  Approval approval;
  double timeout_s;
};

// The server end of the fake Net: what update.json and each pack file answer.
struct FakeServer {
  struct File {
    int status = 200;
    std::string bytes;
  };
  int manifest_status = 200;
  std::string manifest;
  std::map<std::string, File> files;  // by the name after "packs/", as it appears in the URL
  bool down = false;                  // every request fails in transport
  bool hold = false;                  // requests wait for the next release
  qv::Signal<> release;
  std::vector<Request> requests;

  // As a server that was just started (the signal stays: the transport holds on to this object).
  void reset() {
    manifest_status = 200;
    manifest.clear();
    files.clear();
    down = hold = false;
    requests.clear();
  }

  // Matches on the end of the URL, so ".pck" counts all pack downloads together while
  // "packs/lava.pck" counts those of one pack.
  int count(std::string_view suffix) const {
    return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                          [&](const Request& r) { return r.url.ends_with(suffix); }));
  }
  // Gives the requests in the order they were made, relative to APP_URL. A recorded URL has to
  // start with APP_URL, since the prefix is cut by length and not compared.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : requests)
      out.push_back(r.url.substr(APP_URL.size()));
    return out;
  }
};

// The strings are taken by value so that they live in the coroutine frame across the wait on
// release; a reference could dangle by then. The server pointer must stay valid for just as long.
qv::Task<Net::Bytes> fake_get(FakeServer* server, std::string url, Approval approval, double timeout_s) {
  // Recorded before the wait, so a test can count a request that is still held.
  server->requests.push_back({url, approval, timeout_s});
  // hold is read once per request. Clearing it later does not free a coroutine that already waits
  // here; that takes an emit of release.
  if (server->hold) co_await server->release;
  // A transport failure is a reply with no status and no bytes. The download counterpart returns 0
  // and writes no file.
  if (server->down) co_return Net::Bytes{};
  if (url != std::string(APP_URL) + "update.json") co_return Net::Bytes{404, "no"};
  co_return Net::Bytes{server->manifest_status, server->manifest};
}

qv::Task<int> fake_download(FakeServer* server, std::string url, std::string path, Approval approval,
                            double timeout_s) {
  server->requests.push_back({url, approval, timeout_s});
  if (server->hold) co_await server->release;
  if (server->down) co_return 0;
  std::string prefix = std::string(APP_URL) + "packs/";
  // The lookup uses the name as it stands in the URL, still percent-encoded: ".../packs/lava.pck"
  // looks up "lava.pck". A URL outside packs/ and an unknown name both end in the 404 below.
  auto it = url.starts_with(prefix) ? server->files.find(url.substr(prefix.size())) : server->files.end();
  FakeServer::File file = it == server->files.end() ? FakeServer::File{404, "not found"} : it->second;
  // Like a real download, an error page lands in the file too.
  EXPECT_TRUE(qv::io::write_file_atomic(path, file.bytes));
  co_return file.status;
}

using Files = std::vector<std::pair<std::string, std::string>>;

const Files KIT_V1 = {{"kit/theme.json", "kit v1"}};
const Files LAVA_V1 = {{"games/lava/pack.json",
                        R"({"entry":"games/lava/game","orientation":"landscape","name":"הרצפה היא לבה"})"},
                       {"games/lava/data/level.json", "lava v1"}};
// Shares pack.json with LAVA_V1, so level.json alone tells which version is mounted. It reads
// LAVA_V1 during static initialisation and therefore has to stay below it in this file.
const Files LAVA_V2 = {{"games/lava/pack.json", LAVA_V1[0].second},
                       {"games/lava/data/level.json", "lava v2!"}};
const Files START_V1 = {{"worlds/start/pack.json", R"({"entry":"worlds/start/world","kind":"world"})"}};

// An unreadable file gives a marker text instead of an error, so a comparison with the expected
// content fails with a readable message. The marker is not JSON either, so parsing it falls back
// to the caller's default.
std::string read(const fs::path& path) {
  return qv::io::read_file(path).value_or("<missing>");
}

std::string first8(std::string_view bytes) {
  return qv::io::sha256_hex(bytes).substr(0, 8);
}

class PacksTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(qv::io::make_folders(_app_dir));
    restart();
  }
  void TearDown() override { stop(); }

  // A new start of the app: a new Packs and fresh app files over the same user-data folder.
  void restart() {
    // The old Packs goes before new app files are made, and the new app files exist before the new
    // Packs, which is constructed from them. The transport is set last but before any test code
    // can start a request.
    stop();
    _files = std::make_unique<qv::io::AppFiles>(_app_dir);
    packs = tree.root()->add_child(std::make_unique<Packs>(*_files));
    // Captured by value as a plain pointer, so the lambdas do not depend on this function's locals
    // once it returns.
    FakeServer* s = &server;
    packs->set_transport({
        .app_url = [] { return std::string(APP_URL); },
        .get_bytes = [s](std::string url, Approval a, double t) { return fake_get(s, std::move(url), a, t); },
        .download = [s](std::string url, std::string path, Approval a,
                        double t) { return fake_download(s, std::move(url), std::move(path), a, t); },
    });
  }
  void stop() {
    // Packs was constructed from *_files, so it has to leave the tree before _files is reset. The
    // null check lets the first restart() of SetUp call this with nothing to remove.
    if (packs) tree.root()->remove_child(packs);
    packs = nullptr;
    _files.reset();
  }
  qv::io::AppFiles& files() { return *_files; }

  // Steps the tree until the task ends, with a limit of 30 so that a stuck task becomes a test
  // failure and not a hang. It can't be used for a task that waits on a held request, since
  // nothing emits release meanwhile.
  template <class T>
  T run(qv::Task<T> task) {
    EXPECT_TRUE(tree.run_until([&] { return task.is_done(); }, 30));
    if constexpr (!std::is_void_v<T>) return task.result();
  }

  // Pack bytes from files, through the real pack writer.
  std::string pack_bytes(const Files& content) {
    // The counter gives each build its own names: the first call uses src1 and built1.pck, the
    // second src2 and built2.pck. It is raised here and merely read below, so both names carry the
    // same number.
    fs::path folder = qv::io::user_path(fmt::format("src{}", ++_made));
    for (const auto& [path, bytes] : content) {
      EXPECT_TRUE(qv::io::make_folders((folder / path).parent_path()));
      EXPECT_TRUE(qv::io::write_file_atomic(folder / path, bytes));
    }
    fs::path out = qv::io::user_path(fmt::format("built{}.pck", _made));
    EXPECT_TRUE(qv::io::write_pack(folder, out));
    std::string bytes = read(out);
    fs::remove_all(folder);
    fs::remove(out);
    return bytes;
  }

  // Serves `bytes` as <id>.pck and names them in the manifest with their own SHA-256 (or `sha`).
  void publish(const std::string& id, const std::string& bytes, std::string sha = "") {
    server.files[id + ".pck"] = {200, bytes};
    manifest["packs"][id] = {
        {"pck", id + ".pck"}, {"sha256", sha.empty() ? qv::io::sha256_hex(bytes) : sha}, {"v", 1}};
    serve();
  }
  // The server answers with this text and not with the Json object, so a direct edit of `manifest`
  // has no effect until serve() runs again.
  void serve() { server.manifest = qv::io::dump_json(manifest); }

  void publish_all() {
    publish("lava", pack_bytes(LAVA_V1));
    publish("start", pack_bytes(START_V1));
    publish("kit", pack_bytes(KIT_V1));
  }
  // A first start with the network: every pack stored and mounted.
  void first_start() {
    publish_all();
    run(packs->preboot());
    // A failed ASSERT here leaves this helper and not the calling test.
    ASSERT_EQ(packs->apply_cached(), 3);
    // Callers then count only what happens after the first start.
    server.requests.clear();
  }

  // Every file of the pack folder with its SHA-256.
  std::map<std::string, std::string> folder_snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& name : qv::io::list_folder(Packs::folder()).value_or(std::vector<std::string>{})) {
      out[name] = qv::io::sha256_file_hex(Packs::folder() / name).value_or("?");
    }
    return out;
  }

  qv::SceneTree tree;
  FakeServer server;
  // Owned by the tree; this pointer is valid from restart() until the next stop(). Connections and
  // references taken from it do not carry over to the Packs of the next start.
  Packs* packs = nullptr;
  // Values this build accepts: min_apk 1 is below the build number 9 that the tests find in
  // apk.txt, and the engine is its own. It is static so that it can initialise the member below
  // and also reset it between the cases of a loop.
  static qv::Json fresh_manifest() {
    return {{"packs", qv::Json::object()}, {"min_apk", 1}, {"engine", "4.5.1"}, {"apk", "qavrin.apk"}};
  }
  qv::Json manifest = fresh_manifest();

 private:
  // Computed once when the fixture is built, so a TestHome opened inside a test does not move it.
  fs::path _app_dir = qv::io::user_path("app");
  std::unique_ptr<qv::io::AppFiles> _files;
  int _made = 0;
};

// Collects the warning lines of a stretch of test.
struct Warnings {
  std::vector<std::string> lines;
  // The callback holds `this`, so a Warnings object must stay where it was constructed. `lines` is
  // declared first, so it exists before the capture starts and is destroyed after it. Create the
  // object just before the calls whose warnings matter.
  qv::LogCapture capture{[this](qv::LogLevel level, std::string_view, std::string_view text) {
    if (level == qv::LogLevel::Warning) lines.emplace_back(text);
  }};
  bool has(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

TEST_F(PacksTest, FirstStartStoresEveryPackAndMountsKitFirst) {
  std::string kit = pack_bytes(KIT_V1), lava = pack_bytes(LAVA_V1), start = pack_bytes(START_V1);
  // Kit is published last, so finding it first in the requests and in the mounted list can't come
  // from the publishing order.
  publish("lava", lava);
  publish("start", start);
  publish("kit", kit);

  run(packs->preboot());
  EXPECT_EQ(server.urls(),
            (std::vector<std::string>{"update.json", "packs/kit.pck", "packs/lava.pck", "packs/start.pck"}));
  // The pre-boot uses tighter limits than a refresh: 4 for the manifest and 20 for a pack, against
  // 20 and 120. It also passes Approval::No where a refresh passes Ask.
  EXPECT_EQ(server.requests[0].timeout_s, 4.0);
  EXPECT_EQ(server.requests[1].timeout_s, 20.0);
  for (const auto& r : server.requests)
    EXPECT_EQ(r.approval, Approval::No) << r.url;
  EXPECT_TRUE(packs->loaded().empty()) << "the pre-boot mounts nothing";

  EXPECT_EQ(packs->apply_cached(), 3);
  EXPECT_EQ(packs->loaded(), (std::vector<std::string>{"kit", "lava", "start"}));
  EXPECT_EQ(packs->loaded_sha("kit"), manifest["packs"]["kit"]["sha256"]);
  EXPECT_EQ(files().read("games/lava/data/level.json").value_or(""), "lava v1");
  EXPECT_EQ(packs->version_text(),
            fmt::format("גרסה 0.9 · kit {} · לבה {} · אי {}", first8(kit), first8(lava), first8(start)));
  EXPECT_TRUE(packs->pending_update().empty());

  EXPECT_EQ(read(Packs::folder() / "apk.txt"), "9");
  // Compared as parsed JSON, so the formatting of the saved text does not matter.
  EXPECT_EQ(qv::io::parse_json(read(Packs::folder() / "update.json")).value_or(nullptr), manifest);
  qv::Json state = qv::io::parse_json(read(Packs::folder() / "state.json")).value_or(nullptr);
  // The state entry has its own field names: the manifest's "sha256" becomes "sha" and "pck"
  // becomes "file".
  EXPECT_EQ(state["lava"], (qv::Json{{"v", 1}, {"sha", qv::io::sha256_hex(lava)}, {"file", "lava.pck"}}));
  EXPECT_EQ(read(Packs::stored_path("lava")), lava);

  // The next start finds everything stored.
  server.requests.clear();
  restart();
  run(packs->preboot());
  // The stored hashes equal those in the manifest, so the manifest itself is the one thing
  // fetched.
  EXPECT_EQ(server.urls(), std::vector<std::string>{"update.json"});
  EXPECT_EQ(packs->apply_cached(), 3);
  EXPECT_TRUE(packs->pending_update().empty());
}

TEST_F(PacksTest, VersionLineShowsApkForPacksNotMounted) {
  EXPECT_EQ(packs->version_text(), "גרסה 0.9 · kit APK · לבה APK · אי APK");
  publish("kit", pack_bytes(KIT_V1));
  run(packs->preboot());
  packs->apply_cached();
  EXPECT_EQ(packs->version_text(),
            fmt::format("גרסה 0.9 · kit {} · לבה APK · אי APK", packs->loaded_sha("kit").substr(0, 8)));
}

TEST_F(PacksTest, BadServerRepliesLeaveStoredPacksAndStateIntact) {
  struct Case {
    const char* name;
    std::function<void(PacksTest&)> spoil;
    const char* warning;  // expected among the warnings, or null
    bool manifest_saved;  // a valid manifest arrived and replaced update.json
    // Stays 3 where a bad reply must not cost the player the stored packs. It is 0 in the min_apk
    // case, where even the stored packs stay unmounted.
    int mounted = 3;
  };
  // A newer lava named in the manifest, with bytes the server spoils in some way; its SHA-256 in the manifest
  // is that of the served bytes unless said otherwise, so only the checks after it can catch the fault.
  auto newer_lava = [](std::function<void(std::string&)> spoil, bool sha_of_good = false) {
    return [=](PacksTest& t) {
      std::string good = t.pack_bytes(LAVA_V2), served = good;
      spoil(served);
      t.publish("lava", served, sha_of_good ? qv::io::sha256_hex(good) : "");
    };
  };
  const char* MISMATCH = "חבילה lava: סכום הבדיקה או המנוע לא תואמים, נמחקה";
  const std::vector<Case> cases = {
      {"server down", [](PacksTest& t) { t.server.down = true; }, nullptr, false},
      {"manifest 404", [](PacksTest& t) { t.server.manifest_status = 404; }, nullptr, false},
      {"manifest not JSON", [](PacksTest& t) { t.server.manifest = "<html>502</html>"; }, nullptr, false},
      {"manifest without packs", [](PacksTest& t) { t.server.manifest = R"({"packs":[1]})"; }, nullptr,
       false},
      {"one byte changed", newer_lava([](std::string& b) { b.back() ^= 1; }, true), MISMATCH, true},
      {"truncated pack", newer_lava([](std::string& b) { b.resize(b.size() - 4); }), MISMATCH, true},
      {"wrong magic", newer_lava([](std::string& b) { b[0] = 'X'; }), MISMATCH, true},
      {"wrong engine", newer_lava([](std::string& b) { b[12] = 6; }), MISMATCH, true},
      {"pack 404",
       [](PacksTest& t) {
         // The served bytes stay a valid pack with a matching hash and only the status is wrong.
         // The fake still writes them to the target path, so the status alone has to lead to the
         // refusal.
         t.publish("lava", t.pack_bytes(LAVA_V2));
         t.server.files["lava.pck"].status = 404;
       },
       "חבילה lava: ההורדה נכשלה (404)", true},
      {"manifest of another engine",
       [](PacksTest& t) {
         t.publish("lava", t.pack_bytes(LAVA_V2));
         // Edited after publish(), which has already served the old text, hence the extra serve().
         // The manifest is expected to be saved, yet lava stays at v1 and all three packs still
         // mount.
         t.manifest["engine"] = "4.6.0";
         t.serve();
       },
       nullptr, true},
      {"min_apk above the build",
       [](PacksTest& t) {
         t.publish("lava", t.pack_bytes(LAVA_V2));
         // One above the build number 9, so the stored packs are no longer mounted and
         // apk_blocked() turns true.
         t.manifest["min_apk"] = 10;
         t.serve();
       },
       nullptr, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, server state and manifest before restart(), so nothing stored
    // by an earlier case can decide the result.
    qv::os::TestHome home;
    server.reset();
    manifest = fresh_manifest();
    restart();
    first_start();
    auto before = folder_snapshot();
    std::string saved_manifest = read(Packs::folder() / "update.json");

    c.spoil(*this);
    restart();
    // Created after first_start() and the restart, so it covers just the pre-boot and the mounting
    // that face the spoiled server.
    Warnings warnings;
    run(packs->preboot());
    EXPECT_EQ(packs->apply_cached(), c.mounted);
    if (c.warning) {
      EXPECT_TRUE(warnings.has(c.warning)) << fmt::format("{}", fmt::join(warnings.lines, "\n"));
    }

    auto after = folder_snapshot();
    // The manifest is the one file allowed to change, so it leaves both snapshots and is checked
    // separately through manifest_saved. The return value 1 also proves that it exists.
    EXPECT_EQ(after.erase("update.json"), 1u);
    before.erase("update.json");
    EXPECT_EQ(after, before)
        << "stored packs, state and apk.txt stay as they were; no download is left behind";
    EXPECT_EQ(read(Packs::folder() / "update.json") != saved_manifest, c.manifest_saved);
    if (c.mounted) {
      EXPECT_EQ(files().read("games/lava/data/level.json").value_or(""), "lava v1");
    }
    EXPECT_EQ(packs->apk_blocked(), c.mounted == 0);
  }
}

TEST_F(PacksTest, BuildNumberGuardWipesPacksAndStateButKeepsTheManifest) {
  struct Case {
    const char* apk_txt;  // null: no file
    bool wiped;
  };
  // The text is compared as a whole after trimming: "19" contains a 9 and still wipes, while "9\n"
  // and " 9 " count as 9. An empty or missing file counts as another build.
  const std::vector<Case> cases = {{nullptr, true}, {"8", true},    {"", true},    {"19", true},
                                   {"9", false},    {"9\n", false}, {" 9 ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.apk_txt ? c.apk_txt : "(missing)");
    qv::os::TestHome home;
    server.reset();
    manifest = fresh_manifest();
    restart();
    first_start();
    // Plants the remains of a broken download, which the wipe has to clear as well.
    ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "incoming-lava.pck", "half a download"));
    if (c.apk_txt) {
      ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "apk.txt", c.apk_txt));
    } else {
      fs::remove(Packs::folder() / "apk.txt");
    }

    // No preboot() follows, so the guard must work on a start that goes straight to
    // apply_cached().
    restart();
    EXPECT_EQ(packs->apply_cached(), c.wiped ? 0 : 3);
    auto names = qv::io::list_folder(Packs::folder()).value();
    if (c.wiped) {
      EXPECT_EQ(names, (std::vector<std::string>{"apk.txt", "update.json"}));
      EXPECT_EQ(read(Packs::folder() / "apk.txt"), "9");
      EXPECT_TRUE(packs->cached().empty());
      EXPECT_EQ(packs->manifest(), manifest) << "the saved manifest is kept and read";
    } else {
      // Seven names: three packs, state.json, update.json, apk.txt and the planted
      // incoming-lava.pck, which stays when nothing is wiped.
      EXPECT_EQ(names.size(), 7u) << fmt::format("{}", fmt::join(names, " "));
    }
  }
}

TEST_F(PacksTest, StoredPackThatFailsItsHashIsDeletedWithItsState) {
  first_start();
  std::string lava = read(Packs::stored_path("lava"));
  // One extra byte changes the file's hash while state.json keeps the old one.
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::stored_path("lava"), lava + "x"));

  restart();
  Warnings warnings;
  EXPECT_EQ(packs->apply_cached(), 2);
  EXPECT_TRUE(warnings.has("חבילה lava: סכום הבדיקה של הקובץ לא תואם, נמחקה"));
  EXPECT_EQ(packs->loaded(), (std::vector<std::string>{"kit", "start"}));
  EXPECT_FALSE(fs::exists(Packs::stored_path("lava")));
  EXPECT_FALSE(packs->cached().contains("lava"));
  // Read back from disk, because dropping the entry in memory alone would bring it back at the
  // next start. The kit entry shows that the file was rewritten and not emptied.
  qv::Json state = qv::io::parse_json(read(Packs::folder() / "state.json")).value_or(nullptr);
  EXPECT_FALSE(state.contains("lava"));
  EXPECT_TRUE(state.contains("kit"));
}

TEST_F(PacksTest, AStateEntryNamingAPathIsRefusedBeforeAnythingIsDeleted) {
  first_start();
  const std::string lava = read(Packs::stored_path("lava"));
  // The true hash of the stored lava pack, so the entries below can be refused for nothing but
  // their file name.
  const std::string sha = qv::io::to_text(qv::io::get_path(packs->cached(), "lava", "sha"));
  const struct {
    const char* file;
    bool planted;
  } cases[] = {{"tamper.pck", true}, {"../lava.pck", false}, {"sub/tamper.pck", false}, {"..", false}};
  // The accepted name has to come first: the check inside the loop expects its entry to be there
  // already and to survive each refusal after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(packs->_add_state_entry("tamper", {{"v", 1}, {"sha", sha}, {"file", c.file}}), c.planted);
    // A refused entry leaves the planted one as it was.
    EXPECT_EQ(qv::io::to_text(qv::io::get_path(packs->cached(), "tamper", "file")), "tamper.pck");
  }
  // A planted entry whose file fails its hash goes with its file; the pack beside it stays.
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::stored_path("tamper"), lava + std::string(1, '\0')));
  EXPECT_FALSE(packs->_load_pck("tamper"));
  EXPECT_FALSE(fs::exists(Packs::stored_path("tamper")));
  EXPECT_FALSE(packs->cached().contains("tamper"));
  EXPECT_TRUE(fs::exists(Packs::stored_path("lava")));
  // The id is checked too: this entry names no file, and the path sits in the id.
  EXPECT_FALSE(packs->_add_state_entry("../x", {{"v", 1}, {"sha", sha}}));
}

TEST_F(PacksTest, AStoredStateEntryThatNamesAPathKeepsEveryFile) {
  first_start();
  qv::Json state = qv::io::parse_json(read(Packs::folder() / "state.json")).value_or(nullptr);
  ASSERT_TRUE(state.contains("lava"));
  // Written straight into state.json, past _add_state_entry, so the name has to be checked again
  // when the state is used. Unlike a plain hash mismatch, which deletes the pack and its entry,
  // this skips lava and keeps both.
  state["lava"]["file"] = "../session.cfg";
  state["lava"]["sha"] = std::string(64, '0');
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "state.json", state.dump()));
  restart();
  EXPECT_EQ(packs->apply_cached(), 2);
  EXPECT_TRUE(fs::exists(Packs::stored_path("lava")));
  EXPECT_TRUE(packs->cached().contains("lava"));
}

TEST_F(PacksTest, StoredPackOfAnotherEngineIsSkippedKeptAndNotPending) {
  first_start();
  std::string lava = read(Packs::stored_path("lava"));
  // Changing this byte makes the pack count as built by another engine, and it also breaks the
  // hash kept in state.json. The pack is expected to be skipped and kept, so the engine has to be
  // checked before the hash; the other order would delete it.
  lava[12] = 6;
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::stored_path("lava"), lava));

  restart();
  Warnings warnings;
  EXPECT_EQ(packs->apply_cached(), 2);
  EXPECT_TRUE(warnings.has("חבילה lava נבנתה במנוע אחר, מדלגים"));
  EXPECT_TRUE(fs::exists(Packs::stored_path("lava")));
  EXPECT_TRUE(packs->cached().contains("lava"));
  EXPECT_TRUE(packs->pending_update().empty()) << "a reload would not mount it either";
}

TEST_F(PacksTest, RefreshStoresANewPackAndLeavesTheMountedOneReadable) {
  first_start();
  int changed = 0;
  packs->changed.connect(*packs, [&] { ++changed; });
  std::string lava2 = pack_bytes(LAVA_V2);
  publish("lava", lava2);

  run(packs->refresh());
  EXPECT_EQ(changed, 1);
  // Kit and start keep their hashes, so lava is the one pack fetched.
  EXPECT_EQ(server.urls(), (std::vector<std::string>{"update.json", "packs/lava.pck"}));
  EXPECT_EQ(server.requests[0].timeout_s, 20.0);
  EXPECT_EQ(server.requests[1].timeout_s, 120.0);
  for (const auto& r : server.requests)
    EXPECT_EQ(r.approval, Approval::Ask) << r.url;
  EXPECT_EQ(read(Packs::stored_path("lava")), lava2);
  EXPECT_EQ(packs->cached()["lava"]["sha"], qv::io::sha256_hex(lava2));

  EXPECT_EQ(files().read("games/lava/data/level.json").value_or(""), "lava v1")
      << "the mounted pack is untouched";
  // A pack is pending when its stored hash differs from its mounted one: here the store has v2 and
  // the mount still v1. The restart below mounts v2, and the list is empty again.
  EXPECT_EQ(packs->pending_update(), std::vector<std::string>{"lava"});
  EXPECT_NE(packs->loaded_sha("lava"), qv::io::sha256_hex(lava2));

  restart();
  EXPECT_EQ(packs->apply_cached(), 3);
  EXPECT_EQ(files().read("games/lava/data/level.json").value_or(""), "lava v2!");
  EXPECT_TRUE(packs->pending_update().empty());
}

TEST_F(PacksTest, RefreshOfANewerBuildOrEngineBlocksDownloadsAndNotifies) {
  struct Case {
    const char* name;
    const char* field;
    qv::Json value;
    const char* apk;  // null: no installer named
  };
  const std::vector<Case> cases = {
      {"newer build", "min_apk", 10, "qavrin-10.apk"},
      {"other engine", "engine", "4.6.0", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qv::os::TestHome home;
    server.reset();
    restart();
    // Written out instead of using fresh_manifest(), which names an installer; the second case
    // needs a manifest without "apk".
    manifest = {{"packs", qv::Json::object()}, {"min_apk", 1}, {"engine", "4.5.1"}};
    publish("lava", pack_bytes(LAVA_V1));
    // Overrides the field after publish(), so the text served there is out of date until serve()
    // below.
    manifest[c.field] = c.value;
    if (c.apk) manifest["apk"] = c.apk;
    serve();

    std::vector<std::pair<std::string, std::string>> notices;
    int changed = 0;
    packs->notice.connect(
        *packs, [&](const std::string& text, const std::string& url) { notices.emplace_back(text, url); });
    packs->changed.connect(*packs, [&] { ++changed; });
    run(packs->refresh());
    // With an installer named, the notice links to APP_URL plus "qavrin-10.apk"; without one it
    // links to the bare APP_URL.
    std::string url = std::string(APP_URL) + (c.apk ? c.apk : "");
    EXPECT_EQ(notices,
              (std::vector<std::pair<std::string, std::string>>{{"יש גרסה חדשה של האפליקציה", url}}));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(server.urls(), std::vector<std::string>{"update.json"}) << "nothing downloaded";
    // Each case must raise its own flag and leave the other one down.
    EXPECT_EQ(std::string(c.field) == "min_apk", packs->apk_blocked());
    EXPECT_EQ(std::string(c.field) == "engine", packs->engine_blocked());
    // Lava is listed in the manifest with a valid entry, so the block is the one reason for the
    // refusal.
    EXPECT_FALSE(run(packs->ensure("lava"))) << "downloads stay blocked";
    run(packs->refresh());
    EXPECT_EQ(notices.size(), 2u) << "each refresh that finds the mismatch tells again";
    EXPECT_EQ(server.count(".pck"), 0);
  }
}

TEST_F(PacksTest, RefreshRunsOnceAtATime) {
  publish("kit", pack_bytes(KIT_V1));
  server.hold = true;
  // Neither task is run to its end here: both start while the server holds its replies, so the
  // second call meets a refresh in progress.
  qv::Task<> first = packs->refresh();
  qv::Task<> second = packs->refresh();
  tree.step(0.1);
  EXPECT_TRUE(packs->is_refreshing());
  EXPECT_EQ(server.count("update.json"), 1);
  EXPECT_FALSE(second.is_done());
  // One emit is not enough: the refresh goes on to request kit.pck, and that request waits for the
  // next emit. The waiting coroutines resume inside emit(), which is why both tasks are done below
  // without another tree step.
  server.release.emit();  // the manifest
  server.release.emit();  // kit.pck
  EXPECT_TRUE(first.is_done());
  EXPECT_TRUE(second.is_done());
  EXPECT_FALSE(packs->is_refreshing());
  EXPECT_EQ(server.count("update.json"), 1);
}

TEST_F(PacksTest, EnsureOfABuiltInGameAnswersWithoutARequest) {
  // The files are put in the app folder after Packs was created, and the server has no manifest,
  // so ensure() can answer from these files alone.
  fs::path app = files().app_dir();
  ASSERT_TRUE(qv::io::make_folders(app / "games/lava"));
  ASSERT_TRUE(qv::io::make_folders(app / "worlds/start"));
  ASSERT_TRUE(qv::io::write_file_atomic(app / "games/lava/pack.json", LAVA_V1[0].second));
  ASSERT_TRUE(qv::io::write_file_atomic(app / "worlds/start/pack.json", START_V1[0].second));
  EXPECT_TRUE(run(packs->ensure("lava")));
  EXPECT_TRUE(run(packs->ensure("start")));
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(packs->game_info("lava")["orientation"], "landscape");
  EXPECT_EQ(packs->game_info("start")["kind"], "world");
  EXPECT_TRUE(packs->is_cached("lava"));
  EXPECT_FALSE(packs->is_cached("chess"));
}

TEST_F(PacksTest, EnsureDownloadsMountsAndKeepsAGameThatIsNotThere) {
  publish_all();
  EXPECT_EQ(packs->apply_cached(), 0) << "a start without the pre-boot's network";
  EXPECT_FALSE(packs->is_cached("lava"));
  // The refresh stores the listed packs, lava among them, so ensure() mounts it without a second
  // download; the count of 1 below checks that.
  EXPECT_TRUE(run(packs->ensure("lava"))) << "no manifest yet: it refreshes first, then has the pack";
  EXPECT_EQ(server.requests[0].url, std::string(APP_URL) + "update.json");
  EXPECT_EQ(server.count("packs/lava.pck"), 1);
  EXPECT_TRUE(packs->is_loaded("lava"));
  EXPECT_EQ(packs->game_info("lava")["name"], "הרצפה היא לבה");
  EXPECT_TRUE(packs->is_cached("lava"));

  server.requests.clear();
  restart();
  // Three and not one, because the refresh started by ensure() stored kit and start too.
  EXPECT_EQ(packs->apply_cached(), 3);
  EXPECT_TRUE(run(packs->ensure("lava")));
  EXPECT_TRUE(server.requests.empty()) << "the next start mounts it from the store";
}

TEST_F(PacksTest, EnsureOfAnIdTheListLacksSaysSo) {
  publish_all();
  for (const char* id : {"nosuch", "../lava"}) {
    Warnings warnings;
    EXPECT_FALSE(run(packs->ensure(id)));
    EXPECT_TRUE(warnings.has(fmt::format("אין משחק בשם \"{}\" ברשימת החבילות", id))) << id;
  }

  // Without a list the id may well exist: that is a lost connection, not a wrong name.
  restart();
  server.down = true;
  Warnings warnings;
  EXPECT_FALSE(run(packs->ensure("lava")));
  // Searches for just the end of the "not in the list" warning, so it would catch one for any id.
  EXPECT_FALSE(warnings.has("ברשימת החבילות"));
}

TEST_F(PacksTest, EnsureDuringARefreshSharesItsDownload) {
  publish("lava", pack_bytes(LAVA_V1));
  ASSERT_TRUE(qv::io::make_folders(Packs::folder()));
  // Puts the manifest in the store by hand, so ensure() has a list before the refresh gets its
  // reply. The matching apk.txt keeps the build guard from wiping the folder.
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "update.json", server.manifest));
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "apk.txt", "9"));
  EXPECT_EQ(packs->apply_cached(), 0);
  ASSERT_FALSE(packs->manifest().empty());

  server.hold = true;
  qv::Task<> refresh = packs->refresh();
  server.release.emit();  // the manifest; the refresh now downloads lava
  EXPECT_EQ(server.count("packs/lava.pck"), 1);
  // Called while lava.pck is held in the refresh. A second request would show up at once in the
  // count below, since requests are recorded before they wait.
  qv::Task<bool> ensure = packs->ensure("lava");
  EXPECT_EQ(server.count("packs/lava.pck"), 1) << "ensure waits for the running download";
  // A single emit has to finish both tasks, which works only if they share one download.
  server.release.emit();
  ASSERT_TRUE(refresh.is_done());
  ASSERT_TRUE(ensure.is_done());
  EXPECT_TRUE(ensure.result());
  EXPECT_EQ(server.count("packs/lava.pck"), 1);
  EXPECT_TRUE(packs->is_loaded("lava"));
}

TEST_F(PacksTest, EnsureWithoutAManifestWaitsForTheRunningRefresh) {
  publish("lava", pack_bytes(LAVA_V1));
  server.hold = true;
  qv::Task<> refresh = packs->refresh();
  // Here no manifest is stored, unlike in the test above, so ensure() has to wait for the
  // refresh's manifest and then for its download of lava.
  qv::Task<bool> ensure = packs->ensure("lava");
  EXPECT_EQ(server.count("update.json"), 1) << "ensure starts no refresh of its own";
  server.release.emit();  // the manifest
  server.release.emit();  // lava.pck
  ASSERT_TRUE(ensure.is_done());
  EXPECT_TRUE(ensure.result());
  EXPECT_EQ(server.count("packs/lava.pck"), 1);
}

TEST_F(PacksTest, FreeingPacksDuringADownloadIsSafe) {
  publish("lava", pack_bytes(LAVA_V1));
  server.hold = true;
  qv::Task<> refresh = packs->refresh();
  server.release.emit();  // the manifest; lava is now downloading
  qv::Task<bool> ensure = packs->ensure("lava");
  // Destroys the Packs whose download is suspended on server.release. The signal lives in the
  // fixture, so it can still be emitted afterwards; the resumed download must not reach the freed
  // node.
  restart();
  server.release.emit();  // the download ends after its Packs is gone
  EXPECT_TRUE(refresh.is_cancelled());
  EXPECT_FALSE(packs->is_refreshing());
  // Needed before run(), which would otherwise wait on a reply that nothing releases.
  server.hold = false;
  run(packs->refresh());
  // One request from the abandoned download and one from the new Packs.
  EXPECT_EQ(server.count("packs/lava.pck"), 2) << "the new Packs starts its own download";
  EXPECT_TRUE(packs->cached().contains("lava"));
}

TEST_F(PacksTest, UnusableIdsAreNeverAvailableAndTouchNoFile) {
  publish_all();
  // A copy of lava's valid entry, so the id is its only fault. A download for it would appear as a
  // fourth .pck request in the count below.
  manifest["packs"]["../evil"] = manifest["packs"]["lava"];
  serve();
  // Covers the empty id, both kinds of slash and "..", which is refused even in the middle of a
  // name, as in "x..y".
  for (const char* id : {"", "a/b", "a\\b", "..", "x..y", "../evil"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(run(packs->ensure(id)));
    EXPECT_FALSE(packs->is_cached(id));
    EXPECT_TRUE(packs->game_info(id).empty());
    EXPECT_FALSE(packs->_load_pck(id));
  }
  run(packs->refresh());
  EXPECT_EQ(server.count(".pck"), 3) << "only the three usable ids are downloaded";
  EXPECT_FALSE(fs::exists(Packs::folder().parent_path() / "evil.pck"));
}

TEST_F(PacksTest, ManifestEntriesThatAreNeverDownloaded) {
  std::string lava = pack_bytes(LAVA_V1);
  // The correct hash of a real pack, so the entries with a bad name can't be refused because of
  // their hash.
  std::string sha = qv::io::sha256_hex(lava);
  struct Case {
    const char* name;
    qv::Json entry;
  };
  // Each entry has one fault. For the hash these are a missing field, 63 digits instead of 64, and
  // 64 characters that are not hex digits.
  const std::vector<Case> cases = {
      {"parent step", {{"pck", "../lava.pck"}, {"sha256", sha}}},
      {"slash", {{"pck", "a/lava.pck"}, {"sha256", sha}}},
      {"backslash", {{"pck", "a\\lava.pck"}, {"sha256", sha}}},
      {"empty name", {{"pck", ""}, {"sha256", sha}}},
      {"no name", {{"sha256", sha}}},
      {"no sha256", {{"pck", "lava.pck"}}},
      {"short sha256", {{"pck", "lava.pck"}, {"sha256", sha.substr(1)}}},
      {"sha256 not hex", {{"pck", "lava.pck"}, {"sha256", std::string(64, 'g')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same Packs serves all cases, so the requests are cleared and the manifest is replaced
    // each time round.
    server.requests.clear();
    manifest["packs"] = {{"lava", c.entry}};
    serve();
    Warnings warnings;
    run(packs->refresh());
    EXPECT_EQ(server.urls(), std::vector<std::string>{"update.json"});
    EXPECT_TRUE(warnings.has("חבילה lava: רשומה פסולה במניפסט, לא הורדה"));
    EXPECT_FALSE(fs::exists(Packs::stored_path("lava")));
  }
}

TEST_F(PacksTest, PackNamesAreEncodedAndHashesComparedInAnyCase) {
  std::string lava = pack_bytes(LAVA_V1);
  std::string upper = qv::io::sha256_hex(lava);
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The server knows the encoded name: the space becomes %20 and the percent sign %25. The
  // manifest below has the plain name.
  server.files["lava%20v1%25.pck"] = {200, lava};
  manifest["packs"] = {{"lava", {{"pck", "lava v1%.pck"}, {"sha256", upper}, {"v", 7}}}};
  serve();
  run(packs->refresh());
  EXPECT_EQ(server.urls(), (std::vector<std::string>{"update.json", "packs/lava%20v1%25.pck"}));
  ASSERT_TRUE(packs->cached().contains("lava"));
  // The state keeps the plain file name and the hash in lower case, whatever the manifest's
  // spelling, and takes "v" over from the manifest.
  EXPECT_EQ(packs->cached()["lava"],
            (qv::Json{{"v", 7}, {"sha", qv::io::sha256_hex(lava)}, {"file", "lava v1%.pck"}}));
  EXPECT_TRUE(packs->_load_pck("lava"));

  server.requests.clear();
  run(packs->refresh());
  EXPECT_EQ(server.urls(), std::vector<std::string>{"update.json"})
      << "the upper-case hash names the stored pack";
}

TEST_F(PacksTest, GamesListsTheManifestsGamesThenGameFoldersOfTheApp) {
  fs::path app = files().app_dir();
  auto put = [&](const std::string& path, std::string_view bytes) {
    ASSERT_TRUE(qv::io::make_folders((app / path).parent_path()));
    ASSERT_TRUE(qv::io::write_file_atomic(app / path, bytes));
  };
  put("games/lava/pack.json", R"({"name":"built-in lava"})");
  put("games/chess/pack.json", R"({"name":"שחמט"})");
  put("games/plain/pack.json", R"({})");
  put("games/broken/pack.json", "not json");
  put("games/empty/readme.txt", "no pack.json here");
  put("worlds/isle/pack.json", R"({"name":"island","kind":"world"})");
  // The "game" field is what makes an entry a game: start has none and is left out of the list.
  // Quiz has an empty one, so its id serves as its name.
  qv::Json saved = {{"packs",
                     {{"lava", {{"pck", "lava.pck"}, {"game", {{"name", "לבה!"}}}}},
                      {"start", {{"pck", "start.pck"}}},
                      {"quiz", {{"pck", "quiz.pck"}, {"game", qv::Json::object()}}}}}};
  ASSERT_TRUE(qv::io::make_folders(Packs::folder()));
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "update.json", qv::io::dump_json(saved)));
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "apk.txt", "9"));
  packs->apply_cached();

  // The manifest's games come first, then those of the app folder. Lava exists in both and appears
  // once, with the manifest's name. Plain has no name and shows its id; the broken pack.json, the
  // folder without one and the world are left out.
  EXPECT_EQ(packs->games(), (qv::Json{{{"id", "lava"}, {"name", "לבה!"}},
                                      {{"id", "quiz"}, {"name", "quiz"}},
                                      {{"id", "chess"}, {"name", "שחמט"}},
                                      {{"id", "plain"}, {"name", "plain"}}}));
}

TEST_F(PacksTest, WebBuildSkipsThePrebootAndRefreshesOnlyStoredPacks) {
  publish("kit", pack_bytes(KIT_V1));
  run(packs->preboot());
  ASSERT_EQ(packs->apply_cached(), 1);
  // Kit now has new bytes and lava is new altogether, so the refresh below has a reason to fetch
  // either one.
  publish("kit", pack_bytes({{"kit/theme.json", "kit v2"}}));
  publish("lava", pack_bytes(LAVA_V1));

  // Switched on after the ordinary pre-boot has stored kit, because on the web the pre-boot makes
  // no request and would leave the store empty.
  qv::os::ScopedFeature web("web", true);
  server.requests.clear();
  restart();
  run(packs->preboot());
  EXPECT_TRUE(server.requests.empty());
  EXPECT_EQ(packs->apply_cached(), 1);
  run(packs->refresh());
  // Kit is fetched because it is stored and its hash changed; lava is listed but not stored, so it
  // is passed over.
  EXPECT_EQ(server.urls(), (std::vector<std::string>{"update.json", "packs/kit.pck"}));
}

TEST_F(PacksTest, BrokenStateAndManifestFilesCountAsEmpty) {
  first_start();
  // Two kinds of damage: the state is cut off in the middle of a string and does not parse, while
  // the manifest below parses but is an array instead of an object.
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "state.json", R"({"kit": {"v": 1, "sha)"));
  ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "update.json", "[1, 2]"));
  restart();
  // The pack files are still in the folder, but without their state entries none of them is
  // mounted.
  EXPECT_EQ(packs->apply_cached(), 0);
  EXPECT_TRUE(packs->cached().empty());
  EXPECT_TRUE(packs->manifest().empty());
}

// note_rename is a plain function without captures, so its record has to live outside the test.
// The test clears it first, so a repeated run starts empty.
std::vector<fs::path> g_renamed;
void note_rename(const fs::path& temp) {
  g_renamed.push_back(temp);
}

TEST_F(PacksTest, StateAndManifestAreReplacedByRename) {
  g_renamed.clear();
  qv::io::set_before_rename_hook_for_testing(note_rename);
  first_start();
  // Removed before the checks, so later tests run without it. A failed ASSERT inside first_start()
  // returns from that helper alone, so this line is still reached.
  qv::io::set_before_rename_hook_for_testing(nullptr);
  auto beside = [&](std::string_view name) {
    return std::any_of(g_renamed.begin(), g_renamed.end(), [&](const fs::path& p) {
      // The temporary file has to lie in the pack folder itself, named with a dot and the target's
      // name, such as ".state.json" and whatever follows. A rename within one folder replaces the
      // target in one step, so a reader sees the old content or the new, not half of it.
      return p.parent_path() == Packs::folder() &&
             p.filename().string().starts_with(fmt::format(".{}", name));
    });
  };
  EXPECT_TRUE(beside("state.json"));
  EXPECT_TRUE(beside("update.json"));
  EXPECT_TRUE(beside("apk.txt"));
}

TEST(PacksOrder, KitFirstThenById) {
  // The input is deliberately unsorted: kit moves from third place to the front, and the rest
  // follow alphabetically.
  EXPECT_EQ(Packs::mount_order({"lava", "start", "kit", "abc"}),
            (std::vector<std::string>{"kit", "abc", "lava", "start"}));
}

}  // namespace
}  // namespace qavrin
