// For the Shell's tests: a small HTTP server on a port of its own and a thread of its own, which answers each
// request as the test's function says: a whole reply, or nothing, which leaves the request waiting until the
// client gives up. The function runs on the server's thread, so it must not touch the test's state.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace qavrin::testing_shell {

class ScriptedHttp {
 public:
  // Gets the request line with its headers and body; gives the reply, or nullopt to hold the request.
  using Answer = std::function<std::optional<std::string>(const std::string& request)>;

  explicit ScriptedHttp(Answer answer) : _answer(std::move(answer)) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(_fd, 16) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
      ADD_FAILURE() << "no port for the test's HTTP server";
      return;
    }
    port = ntohs(at.sin_port);
    _thread = std::thread([this] { _serve(); });
  }
  ~ScriptedHttp() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    for (int fd : _held)
      ::close(fd);
    if (_fd >= 0) ::close(_fd);
  }
  ScriptedHttp(const ScriptedHttp&) = delete;
  ScriptedHttp& operator=(const ScriptedHttp&) = delete;

  std::string base() const { return fmt::format("http://127.0.0.1:{}", port); }

  static std::string reply(int status, const std::string& body) {
    return fmt::format(
        "HTTP/1.1 {} X\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: "
        "close\r\n\r\n{}",
        status, body.size(), body);
  }

  int port = 0;

 private:
  void _serve() {
    while (!_stop) {
      pollfd p{_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(_fd, nullptr, nullptr);
      if (c < 0) continue;
      const std::string request = _read_request(c);
      if (std::optional<std::string> out = _answer(request)) {
        (void)!::write(c, out->data(), out->size());
        ::close(c);
      } else {
        _held.push_back(c);
      }
    }
  }
  // The head, and as much body as its Content-Length names, within a second.
  std::string _read_request(int c) {
    std::string data;
    char buf[4096];
    size_t want = std::string::npos;
    for (int tries = 0; tries < 50; ++tries) {
      const size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        if (want == std::string::npos) {
          want = end + 4;
          const size_t at = data.find("Content-Length:");
          if (at != std::string::npos && at < end) want += std::strtoul(data.c_str() + at + 15, nullptr, 10);
        }
        if (data.size() >= want) break;
      }
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
  }

  Answer _answer;
  int _fd = -1;
  std::atomic<bool> _stop = false;
  std::vector<int> _held;
  std::thread _thread;
};

}  // namespace qavrin::testing_shell
