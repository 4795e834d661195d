// What every fuzz target shares: a quiet log and a user-data folder of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qv::fuzz {

// Drops every log line (the code under test logs each refusal, which would drown the driver's own output and
// slow every run), and points XDG_DATA_HOME at a fresh temporary folder, removed when the process exits.
// Call once, from LLVMFuzzerInitialize.
void start();

// The fresh folder start() made, set as XDG_DATA_HOME.
const std::filesystem::path& home();

// Writes bytes to `path` whole, creating its folder; aborts when it cannot, since every later check would
// read a stale file.
void put_file(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first line of `input` (without its "\n"), taken off it; the last line need not end in one.
inline std::string_view next_line(std::string_view& input) {
  const auto end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return line;
}

// Stops the run with the input saved as a crash when a property does not hold; unlike assert() it stays in
// release builds.
#define QV_FUZZ_CHECK(cond)                                   \
  do {                                                        \
    if (!(cond)) ::qv::fuzz::fail(#cond, __FILE__, __LINE__); \
  } while (0)

[[noreturn]] void fail(const char* what, const char* file, int line);

}  // namespace qv::fuzz
