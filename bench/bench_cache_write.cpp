// Writing one file of the live cache against a plain write of the same bytes, side by side, with the
// durable state-file write for scale: 16 MiB (a large model or texture) and 256 KiB (a typical small asset).
//   Plain      open, write, close: the floor.
//   CacheEntry the live cache's write of a content-named entry: a temporary renamed onto the name.
//   StateFile  the state-file write: the same, with the file and its folder synced to the disk.
// Compare the time columns (the write alone, timed by hand); "x plain" is each one's time over the plain
// write's at the same size, as measured in the same run. The files go to this build folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "bench/bench_bytes.h"
#include "engine/core/error.h"
#include "engine/io/files.h"

namespace {

namespace fs = std::filesystem;

using qavrin::bench::bench_bytes;

fs::path bench_folder() {
  fs::path dir = fs::path(QV_BENCH_DIR) / "cache-write";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

qv::Result<void> write_plain(const fs::path& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return qv::fail("cannot open " + path.string());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      ::close(fd);
      return qv::fail("cannot write " + path.string());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return qv::fail("cannot close " + path.string());
  return {};
}

using Writer = qv::Result<void> (*)(const fs::path&, std::string_view, mode_t);

// The plain write's mean time per size, from the run before, so the other two can show their ratio.
std::map<std::int64_t, double>& plain_s() {
  static std::map<std::int64_t, double> by_size;
  return by_size;
}

// Each iteration writes a name that does not exist yet, as every cache entry is new (its name is its hash),
// and the file is removed outside the timed part, so no iteration pays for an earlier one's pages.
void run(benchmark::State& state, Writer write, const char* name, bool is_plain) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string data = bench_bytes(size);
  const fs::path folder = bench_folder();
  double total_s = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    const fs::path path = folder / (std::string(name) + "-" + std::to_string(n++));
    const auto start = std::chrono::steady_clock::now();
    auto written = write(path, data, 0644);
    const double took_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written) {
      state.SkipWithError(written.error().message.c_str());
      return;
    }
    state.SetIterationTime(took_s);
    total_s += took_s;
    ::unlink(path.c_str());
  }
  const double mean_s = total_s / static_cast<double>(state.iterations());
  if (is_plain) plain_s()[state.range(0)] = mean_s;
  state.counters["MB/s"] = static_cast<double>(size) / 1e6 / mean_s;
  if (auto it = plain_s().find(state.range(0)); it != plain_s().end() && it->second > 0)
    state.counters["x plain"] = mean_s / it->second;
}

void BM_Plain(benchmark::State& state) {
  run(state, write_plain, "plain", true);
}
void BM_CacheEntry(benchmark::State& state) {
  run(state, qv::io::write_file_unsynced, "entry", false);
}
void BM_StateFile(benchmark::State& state) {
  run(state, qv::io::write_file_atomic, "state", false);
}

// Plain first at each size, so the ratios have their base.
BENCHMARK(BM_Plain)->Arg(16 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CacheEntry)->Arg(16 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StateFile)->Arg(16 << 20)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
