// The resume refresh and the update reload: the app's scene (packs, then the Shell) is made by a scene
// factory as Boot makes it, the update manifest and the pack files come from a server in memory, and each
// reload is counted by the scenes the factory made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/hub.h"
#include "shell/login.h"
#include "shell/new_user.h"
#include "shell/session.h"
#include "shell/test_http.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using testing_shell::ShellTest;

constexpr const char* APP_URL = "http://packs.test/api/app/";

// The update manifest and the pack files, served at once.
struct PackServer {
  qv::Json manifest = {{"packs", qv::Json::object()}, {"min_apk", 1}, {"engine", "4.5.1"}};
  std::map<std::string, std::string> files;
  int manifest_requests = 0;

  void publish(const std::string& id, const std::string& bytes) {
    files[id + ".pck"] = bytes;
    manifest["packs"][id] = {{"pck", id + ".pck"}, {"sha256", qv::io::sha256_hex(bytes)}, {"v", 1}};
  }
};

qv::Task<Net::Bytes> serve_bytes(PackServer* server, std::string url) {
  if (url != std::string(APP_URL) + "update.json") co_return Net::Bytes{404, "no"};
  ++server->manifest_requests;
  co_return Net::Bytes{200, server->manifest.dump()};
}

qv::Task<int> serve_file(PackServer* server, std::string url, std::string path) {
  const std::string name = url.substr(url.rfind('/') + 1);
  auto it = server->files.find(name);
  if (it == server->files.end()) co_return 404;
  EXPECT_TRUE(qv::io::write_file_atomic(path, it->second));
  co_return 200;
}

// The app's first scene as Boot builds it, without the pre-boot: Packs (mounting what is stored, when asked),
// then the Shell; once the Shell has given Packs its Net, the packs talk to the server in memory instead.
class TestBoot : public qv::Node {
 public:
  TestBoot(qv::io::AppFiles& files, PackServer& server, bool mount) : qv::Node("Boot"), _server(server) {
    packs = add_child(std::make_unique<Packs>(files));
    if (mount) packs->apply_cached();
    auto made = std::make_unique<Shell>();
    made->set_packs(packs);
    shell = add_child(std::move(made));
  }
  Packs* packs = nullptr;
  Shell* shell = nullptr;

 protected:
  void ready() override {
    PackServer* s = &_server;
    packs->set_transport({
        .app_url = [] { return std::string(APP_URL); },
        .get_bytes = [s](std::string url, Approval, double) { return serve_bytes(s, std::move(url)); },
        .download = [s](std::string url, std::string path, Approval,
                        double) { return serve_file(s, std::move(url), std::move(path)); },
    });
  }

 private:
  PackServer& _server;
};

class ReloadTest : public ShellTest {
 protected:
  // Starts the app as a scene; every reload makes it anew.
  void boot() {
    tree.change_scene([this]() -> std::unique_ptr<qv::Node> {
      ++boots;
      auto scene = std::make_unique<TestBoot>(files, server, mount_at_boot);
      packs = scene->packs;
      shell = scene->shell;
      return scene;
    });
    settle();
  }
  // Lets the Shell's own first requests (to a port nothing listens on) end.
  void settle() {
    ASSERT_TRUE(wait([&] { return !packs->is_refreshing(); }, 10.0));
    step(2);
  }
  // The window comes back to the foreground `after_s` after the last one.
  void resume(double after_s = 16.0) {
    tree.step(after_s);
    qv::os::window_state().resumed.emit();
    step(2);
  }

  std::string pack(const std::string& path, const std::string& text) {
    const fs::path folder = qv::io::user_path(fmt::format("src{}", ++made));
    EXPECT_TRUE(qv::io::make_folders((folder / path).parent_path()));
    EXPECT_TRUE(qv::io::write_file_atomic(folder / path, text));
    const fs::path out = qv::io::user_path(fmt::format("built{}.pck", made));
    EXPECT_TRUE(qv::io::write_pack(folder, out));
    std::string bytes = qv::io::read_file(out).value_or("");
    fs::remove_all(folder);
    fs::remove(out);
    return bytes;
  }
  void publish_update(int version) {
    server.publish("lava", pack("games/lava/data/course.json", fmt::format("v{}", version)));
    server.publish("kit", pack("kit/theme.json", fmt::format("v{}", version)));
  }
  std::string sig() const { return tree.get_meta(std::string(Shell::RELOAD_SIG_KEY), "").get<std::string>(); }

  PackServer server;
  bool mount_at_boot = true;
  int boots = 0;
  int made = 0;
};

struct InfoLines {
  std::vector<std::string> lines;
  qv::LogCapture capture{[this](qv::LogLevel level, std::string_view tag, std::string_view text) {
    if (level == qv::LogLevel::Info && tag == "update") lines.emplace_back(text);
  }};
};

TEST_F(ReloadTest, ResumesRefreshAtMostOnceIn15SecondsAndNeverInTheFirst15) {
  boot();
  const struct {
    double after_s;
    int refreshes;
  } steps[] = {{5, 0}, {11, 1}, {10, 1}, {6, 2}, {1, 2}, {20, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("at {:.0f} s", tree.real_time() + s.after_s));
    resume(s.after_s);
    EXPECT_EQ(server.manifest_requests, s.refreshes);
  }
}

TEST_F(ReloadTest, NewPacksReloadOncePerSetAndTheSignatureOutlivesTheReload) {
  mount_at_boot = false;  // as if the new packs did not mount after the reload either
  boot();
  publish_update(1);
  InfoLines log;
  resume();
  EXPECT_EQ(boots, 2);
  EXPECT_EQ(sig(), "kit,lava");
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "טוען מחדש את המעטפת: kit,lava"), log.lines.end());
  settle();

  resume();
  EXPECT_EQ(server.manifest_requests, 2) << "the new Shell refreshed";
  EXPECT_EQ(boots, 2) << "the same set reloads only once in a process";

  server.publish("start", pack("worlds/start/pack.json", "{}"));
  resume();
  EXPECT_EQ(boots, 3) << "another set reloads again";
  EXPECT_EQ(sig(), "kit,lava,start");
}

TEST_F(ReloadTest, PacksThatMountAfterTheReloadLeaveNothingPending) {
  boot();
  publish_update(1);
  resume();
  ASSERT_EQ(boots, 2);
  settle();
  EXPECT_TRUE(packs->pending_update().empty());
  EXPECT_EQ(packs->loaded(), (std::vector<std::string>{"kit", "lava"}));
  resume();
  EXPECT_EQ(boots, 2);
  server.publish("lava", pack("games/lava/data/course.json", "v2"));
  resume();
  EXPECT_EQ(boots, 3);
  EXPECT_EQ(sig(), "lava");
}

TEST_F(ReloadTest, AReloadWaitsForWhatIsOpenAndGoesAsSoonAsItCloses) {
  const struct {
    const char* name;
    std::function<void(Shell&)> open;
    std::function<void(Shell&)> close;
  } cases[] = {
      {"nothing open", [](Shell&) {}, nullptr},
      {"a game", [](Shell& s) { s._open_game("upright"); }, [](Shell& s) { s.api()->exit(); }},
      {"the sign-in screen", [](Shell& s) { s._show_login(); },
       [](Shell&) { qv::os::window_state().back_requested.emit(); }},
      {"the new-user screen",
       [](Shell& s) {
         s._show_login();
         auto* here = dynamic_cast<qv::ui::Button*>(s.login()->find_child("OpenHere", qv::Recursive::Yes));
         ASSERT_NE(here, nullptr);
         here->pressed.emit();
         ASSERT_NE(s.login()->new_user(), nullptr);
       },
       [](Shell& s) { s.login()->new_user()->done.emit(true); }},
      {"the avatar editor with a change the offline hub could not take",
       [](Shell& s) {
         s.open_avatar();
         ASSERT_NE(s.avatar_screen(), nullptr);
         ASSERT_TRUE(s.avatar_screen()->model().set_hair("ponytail"));
       },
       [](Shell& s) { s.avatar_screen()->_close(); }},
  };
  boot();
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(*shell);
    step(2);
    const int before = boots;
    // A pack of its own for each case, so each is another set.
    const std::string id = fmt::format("extra{}", ++version);
    server.publish(id, pack("kit/" + id + ".json", "{}"));
    resume();
    if (c.close) {
      EXPECT_EQ(boots, before) << "nothing reloads under it";
      step(30);
      EXPECT_EQ(boots, before);
      c.close(*shell);
      step(2);
    }
    EXPECT_EQ(boots, before + 1);
    settle();
  }
}

TEST_F(ReloadTest, AReloadEndsTheOldShellsCoroutinesAndStopsItsHub) {
  // Answers the update manifest at once (nothing new) and nothing else.
  testing_shell::ScriptedHttp silent([](const std::string& request) -> std::optional<std::string> {
    if (request.find("update.json") != std::string::npos) return testing_shell::ScriptedHttp::reply(404, "");
    return std::nullopt;
  });
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + silent.base()}));
  testing_shell::write_signed_in_session("נועה");
  boot();
  ASSERT_TRUE(shell->session()->logged_in());
  qv::Weak<Shell> old(shell);
  qv::Weak<Hub> old_hub(shell->hub());
  // The school page waits for its code from a server that never answers.
  qv::Task<bool> web = shell->open_web("school");
  step(2);
  ASSERT_FALSE(web.is_done());
  publish_update(1);
  resume();
  ASSERT_EQ(boots, 2);
  EXPECT_FALSE(old);
  EXPECT_FALSE(old_hub);
  EXPECT_TRUE(web.is_cancelled()) << "the old Shell's coroutine ends with it";
  step(60);
  EXPECT_FALSE(web.is_done()) << "and is never resumed";
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(shell->home(), nullptr);
}

}  // namespace
}  // namespace qavrin
