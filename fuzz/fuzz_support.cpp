/*
 * Gives a fuzz process a silent log and a temporary data folder, and aborts the run when a step or
 * a check fails. start() keeps the folder's path in one function-local static, which home()
 * returns and remove_home() deletes at exit, so home() is empty until start() has run.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/log.h"

namespace qv::fuzz {

namespace {

std::filesystem::path& home_path() {
  static std::filesystem::path path;
  return path;
}

void remove_home() {
  std::error_code ec;
  if (!home_path().empty()) std::filesystem::remove_all(home_path(), ec);
}

}  // namespace

void start() {
  static std::unique_ptr<LogCapture> quiet;
  // The static pointer lets the capture outlive this call.
  quiet = std::make_unique<LogCapture>([](LogLevel, std::string_view, std::string_view) {});
  // Under /dev/shm when it is there: some targets write a file on every run.
  std::string pattern =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm/qv-fuzz-XXXXXX" : "/tmp/qv-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // mkdtemp() has replaced the X's in place, so pattern now holds the real folder name.
  home_path() = pattern;
  ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  std::atexit(remove_home);
}

const std::filesystem::path& home() {
  return home_path();
}

void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error still shows in the test below.
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace qv::fuzz
