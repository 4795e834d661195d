#include "server/testing/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace qavrin::server::testing {

namespace {

constexpr auto START_LIMIT = std::chrono::seconds(10);
constexpr auto STOP_LIMIT = std::chrono::seconds(10);

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

qv::Result<std::unique_ptr<ServerProcess>> ServerProcess::start(std::filesystem::path packs,
                                                                std::vector<std::string> extra) {
  std::vector<std::string> args = {QAVRIN_SERVER_PATH, "--port=0"};
  if (!packs.empty()) args.push_back("--packs=" + packs.string());
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return qv::fail(std::string("pipe: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return qv::fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // NOTE: only async-signal-safe calls between fork and exec. The server dies with the test if it crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(fds[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);

  auto server = std::unique_ptr<ServerProcess>(new ServerProcess());
  server->_pid = pid;

  // Read up to the end of the first line; whatever came after it goes to the reader thread.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + START_LIMIT;
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      ::close(fds[0]);
      return qv::fail("qavrin-server printed no port within 10 s");  // the destructor stops it
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) {
      ::close(fds[0]);
      return qv::fail("qavrin-server ended before it printed its port");
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  const auto eol = got.find('\n');
  const std::string first = got.substr(0, eol);
  int port = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), port);
  if (ec != std::errc() || end != first.data() + first.size() || port <= 0) {
    ::close(fds[0]);
    return qv::fail("qavrin-server's first line is not a port: " + first);
  }
  server->_port = port;
  server->_reader = std::thread(&ServerProcess::read_output, server.get(), fds[0], got.substr(eol + 1));
  return server;
}

ServerProcess::~ServerProcess() {
  stop();
}

std::string ServerProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(_port);
}

int ServerProcess::stop() {
  if (_pid > 0) {
    ::kill(_pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + STOP_LIMIT;
    pid_t done = 0;
    while ((done = ::waitpid(_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
      ::kill(_pid, SIGKILL);
      done = ::waitpid(_pid, &status, 0);
    }
    _exit_code = done == _pid ? exit_code_of(status) : -1;
    _pid = -1;
  }
  if (_reader.joinable()) _reader.join();
  return _exit_code;
}

void ServerProcess::read_output(int fd, std::string pending) {
  auto take_lines = [&] {
    std::size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      {
        std::lock_guard lock(_mutex);
        _lines.push_back(pending.substr(0, eol));
      }
      _changed.notify_all();
      pending.erase(0, eol + 1);
    }
  };
  take_lines();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
    take_lines();
  }
  ::close(fd);
}

std::vector<std::string> ServerProcess::output_lines() const {
  std::lock_guard lock(_mutex);
  return _lines;
}

bool ServerProcess::wait_for_line(std::string_view text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(_mutex);
  return _changed.wait_for(lock, limit, [&] {
    for (const auto& line : _lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

int unused_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(s);  // bound but never listening: nothing accepts on it, and closing frees it
  return port;
}

}  // namespace qavrin::server::testing
