/*
 * Checks a URL, then either records the command in the innermost UrlOpenRecorder or starts the
 * opener as a separate process.
 */
#include "engine/os/open_url.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "engine/core/log.h"

extern char** environ;

namespace qv::os {
namespace {

constexpr const char* OPENER = "xdg-open";

UrlOpenRecorder*& recorder() {
  static UrlOpenRecorder* current = nullptr;
  return current;
}

Result<void> check_url(std::string_view url) {
  if (url.empty()) return fail("open_url: empty URL");
  if (url.front() == '-') return fail("open_url: a URL cannot start with '-'");
  // The bytes are unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
  // below 0x20.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return fail("open_url: the URL holds a control character");
  }
  return {};
}

}  // namespace

UrlOpenRecorder::UrlOpenRecorder() : _previous(recorder()) {
  recorder() = this;
}

UrlOpenRecorder::~UrlOpenRecorder() {
  recorder() = _previous;
}

Result<void> open_url(std::string_view url) {
  // Runs before the recorder is consulted, so tests see the same refusals.
  if (auto ok = check_url(url); !ok) return ok;
  std::string arg(url);
  if (UrlOpenRecorder* r = recorder()) {
    r->_calls.push_back({OPENER, arg});
    return {};
  }
  std::string program = OPENER;
  // argv takes mutable char pointers, hence the local copies.
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, OPENER, nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (err != 0) return fail(fmt::format("open_url: cannot start {}: {}", OPENER, std::strerror(err)));
  // The opener hands the URL on and exits soon; reap it off the main thread so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  log_info("os", "opened a URL outside the app");
  return {};
}

}  // namespace qv::os
