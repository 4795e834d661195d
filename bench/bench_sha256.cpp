// SHA-256 throughput of qv::io over a 64 MiB file, to hold against `openssl dgst -sha256` on the same file
// (the file's path is printed as the label). The in-memory run shows what reading the file costs on top.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_bytes.h"
#include "engine/io/files.h"
#include "engine/io/sha256.h"

namespace {

constexpr std::size_t FILE_BYTES = 64u << 20;

std::string bench_bytes() {
  return qavrin::bench::bench_bytes(FILE_BYTES);
}

// Written once and kept, so `openssl dgst` can be timed on the very same file.
const std::filesystem::path& bench_file() {
  static const std::filesystem::path path = [] {
    std::filesystem::path p = std::filesystem::path(QV_BENCH_DIR) / "sha256-64mib.bin";
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) != FILE_BYTES) {
      if (auto written = qv::io::write_file_atomic(p, bench_bytes()); !written) {
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
      }
    }
    return p;
  }();
  return path;
}

void set_rate(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(FILE_BYTES));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * FILE_BYTES / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Sha256File(benchmark::State& state) {
  const auto& path = bench_file();
  (void)qv::io::sha256_file(path);  // warm the page cache, as repeated openssl runs have it warm
  for (auto _ : state) {
    auto digest = qv::io::sha256_file(path);
    if (!digest) {
      state.SkipWithError(digest.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(*digest);
  }
  set_rate(state);
  state.SetLabel(path.string());
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256Memory(benchmark::State& state) {
  const std::string data = bench_bytes();
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::io::sha256(data));
  set_rate(state);
}
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
