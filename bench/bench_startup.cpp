// Start-up cost. A cold start of the app up to the first frame drawn with the Shell in place (offscreen, the
// packs already stored, against the local server), against a bare SDL2 + GL window's first frame: compare the
// two "real" times. And the SHA-256 verification of a 50 MB pack file as the pack store does it, to hold
// against `openssl dgst -sha256` on the file whose path the run prints.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_bytes.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "engine/io/pack.h"
#include "engine/io/sha256.h"
#include "engine/os/args.h"
#include "engine/render/canvas.h"
#include "engine/render/color.h"
#include "engine/render/render_target.h"
#include "engine/render/window.h"
#include "engine/ui/viewport.h"
#include "server/testing/server_process.h"
#include "shell/boot.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;

// Two benchmarks open the same hidden window and end each iteration with the same clear, swap and
// glFinish, so the gap between their times is what the app's start adds. Both choose the video
// driver first, as SDL reads it when video starts. The app's benchmark also sets up a data home
// and a server, and makes one untimed start before its loop. The pack benchmark needs no window:
// it hashes a large file that is built on demand and kept on disk for later runs.
const render::WindowOptions WINDOW{
    .size = {720, 1280}, .vsync = render::Vsync::Off, .visibility = render::WindowVisibility::Hidden};

void offscreen() {
  // The last argument 0 keeps a driver already set in the environment; x11 or offscreen is picked
  // only when there is none.
  setenv("SDL_VIDEODRIVER", std::getenv("DISPLAY") ? "x11" : "offscreen", 0);
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
  offscreen();
  for (auto _ : state) {
    auto window = render::Window::create(WINDOW);
    if (!window) return state.SkipWithError(window.error().message.c_str());
    (*window)->bind_framebuffer();
    render::clear(render::Color::from_hex("2a1448"));
    (*window)->swap();
    // Waits until the GL commands have completed; without it an iteration could end with its
    // drawing still queued.
    glFinish();
  }
}
BENCHMARK(BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellColdStartToFirstFrame(benchmark::State& state) {
  offscreen();
  const fs::path home = fs::path(QV_BENCH_DIR) / "startup-home";
  // Replaces any value already set, so the starts work in a folder under the bench directory and
  // not in the user's own data home.
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto server = qavrin::server::testing::ServerProcess::start();
  if (!server) return state.SkipWithError(server.error().message.c_str());
  // The address is known only once the server runs, so the arguments are set after it starts and
  // before the first Boot is made.
  os::set_user_args(os::Args::parse(std::vector<std::string>{"--base=" + (*server)->base_url()}));

  auto start_once = [&]() -> bool {
    // Mounts belong to the process and outlast a start; dropping them makes each start mount its
    // packs anew.
    for (const auto& id : io::app_files().mounted_ids())
      io::app_files().unmount(id);
    // Locals go in reverse order, so the viewport, tree and canvas are destroyed while the window
    // they drew to still exists.
    auto window = render::Window::create(WINDOW);
    if (!window) return false;
    auto canvas = render::Canvas::create();
    if (!canvas) return false;
    SceneTree tree;
    ui::Viewport viewport(tree);
    viewport.set_design_size(render::DESIGN_PORTRAIT);
    tree.change_scene([] { return std::make_unique<qavrin::Boot>(); });
    auto* boot = dynamic_cast<qavrin::Boot*>(tree.current_scene());
    // False if the Shell has not appeared within the limits. The frame is drawn either way, and
    // the caller turns false into an error.
    const bool up = tree.run_until_realtime([&] { return boot->shell() != nullptr; }, 10.0, 1000);
    (*window)->bind_framebuffer();
    render::clear(render::Color::from_hex("2a1448"));
    viewport.set_target((*window)->drawable_size());
    viewport.draw(**canvas);
    (*window)->swap();
    glFinish();
    return up;
  };
  // Kept out of the timing because it may have to store the packs; the timed starts then find them
  // in the data home.
  if (!start_once()) return state.SkipWithError("the first start (storing the packs) failed");
  for (auto _ : state) {
    if (!start_once()) return state.SkipWithError("a start failed");
  }
}
BENCHMARK(BM_ShellColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

const fs::path& pack_50mb() {
  static const fs::path path = [] {
    const fs::path folder = fs::path(QV_BENCH_DIR) / "pack-50mb";
    const fs::path out = fs::path(QV_BENCH_DIR) / "pack-50mb.pck";
    std::error_code ec;
    const auto have = fs::file_size(out, ec);
    // The error is tested first because file_size returns the largest possible value on failure,
    // so a missing file would pass the size test alone.
    if (ec || have < 50'000'000) {
      fs::create_directories(folder / "data");
      (void)io::write_file_atomic(folder / "data" / "blob.bin", qavrin::bench::bench_bytes(50'000'000));
      if (auto packed = io::write_pack(folder, out, {.prefix = "games/bench"}); !packed)
        std::fprintf(stderr, "write_pack: %s\n", packed.error().message.c_str());
    }
    // Goes to stderr, also when an earlier file is reused, so it does not mix with the report on
    // stdout.
    std::fprintf(stderr, "pack: %s\n", out.c_str());
    return out;
  }();
  return path;
}

void BM_VerifyPack50MB(benchmark::State& state) {
  const fs::path& path = pack_50mb();
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  (void)io::sha256_file_hex(path);  // a warm page cache, as repeated openssl runs have it
  for (auto _ : state) {
    auto hex = io::sha256_file_hex(path);
    if (!hex) return state.SkipWithError(hex.error().message.c_str());
    benchmark::DoNotOptimize(hex->data());
  }
  // Total over all iterations, which the library divides by the time: 10 passes over 50,000,000
  // bytes count as 500,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_VerifyPack50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
