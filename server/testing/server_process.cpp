/*
 * Starts a qavrin-server child process and learns its port from the first line it prints, so a
 * test need not fix a port beforehand. start() hands the child to the ServerProcess before it
 * waits, and the base URL and the log lines given out later rest on that first line having been
 * read. The two free functions at the end deal with ports alone and need no running server.
 */
#include "server/testing/server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>

#include "engine/net/url.h"

namespace qavrin::server::testing {

namespace {

// The failure message in start() spells out these 10 seconds, so the two change together.
constexpr auto START_LIMIT = std::chrono::seconds(10);

}  // namespace

qv::Result<std::unique_ptr<ServerProcess>> ServerProcess::start(std::filesystem::path packs,
                                                                std::vector<std::string> extra, Mode mode) {
  std::vector<std::string> args = {QAVRIN_SERVER_PATH, "--port=0"};
  if (mode == Mode::TestServer) args.push_back("--test-server");
  if (!packs.empty()) args.push_back("--packs=" + packs.string());
  args.insert(args.end(), extra.begin(), extra.end());
  auto process = ChildProcess::start(std::move(args));
  if (!process) return std::unexpected(process.error());

  auto server = std::unique_ptr<ServerProcess>(new ServerProcess());
  server->_process = std::move(*process);
  std::optional<std::string> first = server->_process->first_line(START_LIMIT);
  if (!first) return qv::fail("qavrin-server printed no port within 10 s");  // the destructor stops it
  int port = 0;
  auto [end, ec] = std::from_chars(first->data(), first->data() + first->size(), port);
  // The whole line must be a number above 0: "8480" passes, while "8480 ready" leaves `end` short
  // of the line's end and is refused.
  if (ec != std::errc() || end != first->data() + first->size() || port <= 0) {
    return qv::fail("qavrin-server's first line is not a port: " + *first);
  }
  server->_port = port;
  return server;
}

std::string ServerProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(_port);
}

std::vector<std::string> ServerProcess::output_lines() const {
  std::vector<std::string> lines = _process->output_lines();
  // Drops the port line that start() has already read.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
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
  // bind() to port 0 makes the kernel pick a free port but does not write it back, so
  // getsockname() fetches it; if either call fails, the result stays 0.
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(s);  // bound but never listening: nothing accepts on it, and closing frees it
  return port;
}

int port_of(std::string_view base) {
  auto parts = qv::net::parse_url(base);
  return parts ? parts->port : 0;
}

}  // namespace qavrin::server::testing
