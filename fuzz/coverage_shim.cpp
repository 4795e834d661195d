// Coverage for libFuzzer's driver from GCC's instrumentation. GCC calls __sanitizer_cov_trace_pc() at the
// start of every basic block (-fsanitize-coverage=trace-pc), which the driver no longer counts itself; this
// file turns those calls into the driver's inline 8-bit counters. Each counter is one edge between two
// blocks, named by the hashes of their addresses as the caller's return address gives them, so a path
// through the same blocks in another order still counts as new. The comparison callbacks of trace-cmp are
// the driver's own, except the floating-point ones GCC also emits, which it lacks.
#include <cstddef>
#include <cstdint>

extern "C" {
void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);
void __sanitizer_cov_pcs_init(const std::uintptr_t* begin, const std::uintptr_t* end);
}

namespace {

constexpr int EDGE_BITS = 18;
constexpr std::size_t EDGES = std::size_t(1) << EDGE_BITS;

alignas(64) std::uint8_t counters[EDGES];
// The driver wants one (address, flags) pair per counter; an edge has no address, so its index stands in.
struct PcEntry {
  std::uintptr_t pc;
  std::uintptr_t flags;
};
PcEntry pc_table[EDGES];
__thread std::uintptr_t previous_block;

__attribute__((constructor, no_sanitize_coverage)) void register_counters() {
  for (std::size_t i = 0; i < EDGES; ++i)
    pc_table[i].pc = i + 1;
  __sanitizer_cov_8bit_counters_init(counters, counters + EDGES);
  __sanitizer_cov_pcs_init(&pc_table[0].pc, &pc_table[0].pc + 2 * EDGES);
}

}  // namespace

extern "C" {

__attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  const std::uintptr_t block = (pc * 0x9E3779B97F4A7C15ull) >> (64 - EDGE_BITS);
  ++counters[block ^ previous_block];
  // Shifted so that A->B and B->A, and a block's edge to itself, stay apart.
  previous_block = block >> 1;
}

__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
