/*
 * Runs a program with fork and exec and gathers its standard output on a background thread.
 * start() builds the argument and environment arrays before the fork, then gives the pipe's read
 * end to a thread that cuts the bytes into lines. The line queries share `_lines` and
 * `_output_ended` with that thread under `_mutex`, and sleep on `_changed` until there is news.
 * wait_exit() and stop() both finish through reap(), after which the stored exit code is the
 * answer.
 */
#include "server/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace qavrin::server::testing {
namespace {

constexpr auto STOP_LIMIT = std::chrono::seconds(10);

// A death by signal is numbered as a shell does it: SIGTERM (15) gives 128 + 15 = 143.
int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

qv::Result<std::unique_ptr<ChildProcess>> ChildProcess::start(std::vector<std::string> args,
                                                              std::vector<std::string> env) {
  if (args.empty()) return qv::fail("no program to start");
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // A name given in `env` replaces the test's own entry of that name: the program would read whichever came
  // first, so two copies given folders of their own would both get the test's.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string_view inherited(*e);
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& given) {
      return name_of(given) == name_of(inherited);
    });
    if (!replaced) env_text.emplace_back(inherited);
  }
  // The list must be complete before the loop below takes pointers into its strings, since growing
  // the vector could move them.
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  // Both ends close at exec; only the copy that dup2 puts on standard output, which does not
  // inherit the flag, stays open in the program.
  if (::pipe2(fds, O_CLOEXEC) != 0) return qv::fail(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return qv::fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // NOTE: only async-signal-safe calls between fork and exec. The child dies with the test if it crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  auto child = std::unique_ptr<ChildProcess>(new ChildProcess());
  child->_pid = pid;
  child->_reader = std::thread(&ChildProcess::read_output, child.get(), fds[0]);
  return child;
}

ChildProcess::~ChildProcess() {
  stop();
}

int ChildProcess::reap(int wait_status) {
  _exit_code = exit_code_of(wait_status);
  _pid = -1;
  // The reader ends at end of file, so after this join `_lines` holds the whole output.
  if (_reader.joinable()) _reader.join();
  return _exit_code;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  // Once reaped, the id may belong to another process, so the stored code is returned without
  // asking the kernel.
  if (_pid <= 0) return _exit_code;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // The status is checked before the clock, so even a limit of zero looks once.
  do {
    if (::waitpid(_pid, &status, WNOHANG) == _pid) return reap(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

int ChildProcess::stop() {
  if (_pid > 0) {
    ::kill(_pid, SIGTERM);
    if (!wait_exit(STOP_LIMIT)) {
      ::kill(_pid, SIGKILL);
      int status = 0;
      ::waitpid(_pid, &status, 0);
      reap(status);
    }
  }
  if (_reader.joinable()) _reader.join();
  return _exit_code;
}

void ChildProcess::read_output(int fd) {
  std::string pending;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t eol;
    // One read may hold several lines or part of one: "ab\ncd" stores "ab" and leaves "cd" for the
    // next read.
    while ((eol = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard lock(_mutex);
        _lines.push_back(pending.substr(0, eol));
      }
      _changed.notify_all();
      pending.erase(0, eol + 1);
    }
  }
  ::close(fd);
  {
    std::lock_guard lock(_mutex);
    // A last line without a newline still counts.
    if (!pending.empty()) _lines.push_back(pending);
    _output_ended = true;
  }
  _changed.notify_all();
}

std::vector<std::string> ChildProcess::output_lines() const {
  std::lock_guard lock(_mutex);
  return _lines;
}

bool ChildProcess::wait_for_line(std::string_view text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(_mutex);
  auto found = [&] {
    for (const auto& line : _lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  };
  // The condition is tested before sleeping, so a line that came earlier is found at once, and the
  // end of output cuts the wait short.
  _changed.wait_for(lock, limit, [&] { return found() || _output_ended; });
  return found();
}

std::optional<std::string> ChildProcess::first_line(std::chrono::milliseconds limit) const {
  std::unique_lock lock(_mutex);
  _changed.wait_for(lock, limit, [&] { return !_lines.empty() || _output_ended; });
  if (_lines.empty()) return std::nullopt;
  return _lines.front();
}

}  // namespace qavrin::server::testing
