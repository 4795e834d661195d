// The pack store's inputs: its saved state ("state.json"), the update manifest (saved as "update.json" and as
// the server's answer) and a downloaded pack. Input: state, a line "@@", manifest, a line "@@", pack bytes.
// One start mounts what is stored; the pre-boot and a refresh then read the manifest from the network and
// download every pack it names as those bytes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "fuzz/fuzz_support.h"
#include "shell/config.h"
#include "shell/packs.h"

namespace fs = std::filesystem;
using qavrin::Packs;

namespace {

std::vector<std::string_view> split(std::string_view input, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const auto at = input.find("\n@@\n");
    if (at == std::string_view::npos) break;
    parts.push_back(input.substr(0, at));
    input.remove_prefix(at + 4);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

struct Server {
  std::string manifest;
  std::string pack;
};

qv::Task<qavrin::Net::Bytes> get(const Server* server, std::string url) {
  co_return qavrin::Net::Bytes{url.ends_with("update.json") ? 200 : 404, server->manifest};
}

qv::Task<int> download(const Server* server, std::string path) {
  (void)qv::io::write_file_atomic(path, server->pack);
  co_return 200;
}

qv::SceneTree& tree() {
  static qv::SceneTree* t = new qv::SceneTree();
  return *t;
}

template <class T>
void run(qv::Task<T> task) {
  // Nothing here waits on a timer or a socket: a task that is not done within a few frames has hung.
  QV_FUZZ_CHECK(tree().run_until([&] { return task.is_done(); }, 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  (void)tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = split(qv::fuzz::as_text(data, size), 3);
  std::error_code ec;
  fs::remove_all(Packs::folder(), ec);
  qv::fuzz::put_file(Packs::folder() / "apk.txt", std::to_string(qavrin::Config::APK_VERSION));
  qv::fuzz::put_file(Packs::folder() / "state.json", parts[0]);
  qv::fuzz::put_file(Packs::folder() / "update.json", parts[1]);
  qv::fuzz::put_file(Packs::folder() / "kit.pck", parts[2]);
  qv::fuzz::put_file(Packs::folder() / "lava.pck", parts[2]);

  const fs::path app_dir = qv::fuzz::home() / "app";
  fs::create_directories(app_dir, ec);
  Server server{std::string(parts[1]), std::string(parts[2])};
  {
    qv::io::AppFiles files(app_dir);
    Packs* packs = tree().root()->add_child(std::make_unique<Packs>(files));
    const Server* s = &server;
    packs->set_transport({
        .app_url = [] { return std::string("http://packs.test/api/app/"); },
        .get_bytes = [s](std::string url, qavrin::Approval, double) { return get(s, std::move(url)); },
        .download = [s](std::string, std::string path, qavrin::Approval,
                        double) { return download(s, std::move(path)); },
    });
    run(packs->preboot());
    (void)packs->apply_cached();
    (void)packs->games();
    (void)packs->pending_update();
    (void)packs->version_text();
    run(packs->refresh());
    // A copy: ensure() may take a newer manifest while the loop runs.
    const qv::Json listed = packs->manifest().value("packs", qv::Json::object());
    for (const auto& [id, entry] : listed.items()) {
      (void)packs->is_cached(id);
      (void)packs->game_info(id);
      run(packs->ensure(id));
    }
    (void)packs->pending_update();
    tree().root()->remove_child(packs);
  }
  return 0;
}
