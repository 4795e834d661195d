// For the tests of the update reload: the app's scene (packs, then the Shell) made by a scene factory as Boot
// makes it, with the update manifest and the pack files served from memory, and every reload counted by the
// scenes the factory made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/io/files.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/io/user_data.h"
#include "shell/test_shell.h"

namespace qavrin::testing_shell {

inline constexpr const char* APP_URL = "http://packs.test/api/app/";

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

inline qv::Task<Net::Bytes> serve_bytes(PackServer* server, std::string url) {
  if (url != std::string(APP_URL) + "update.json") co_return Net::Bytes{404, "no"};
  ++server->manifest_requests;
  co_return Net::Bytes{200, server->manifest.dump()};
}

inline qv::Task<int> serve_file(PackServer* server, std::string url, std::string path) {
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
    namespace fs = std::filesystem;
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

}  // namespace qavrin::testing_shell
