// Incompressible bytes for the benchmarks' files and bodies: a fixed xorshift stream, the same in every run, so
// a file made once in the build folder is reused and compression or caching can't flatter a figure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qavrin::bench {

inline std::string bench_bytes(std::size_t size) {
  std::string data(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return data;
}

}  // namespace qavrin::bench
