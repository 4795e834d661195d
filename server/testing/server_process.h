// ServerProcess: a real qavrin-server for a test, on a free port of 127.0.0.1, stopped when the object goes.
//
//   auto server = qavrin::server::testing::ServerProcess::start(packs_folder);
//   ASSERT_TRUE(server) << server.error().message;
//   std::string url = (*server)->base_url() + "/api/app/update.json";
//
// The server's standard output after its port line (the request log) is collected as it comes, so a test can
// read what the server saw; its standard error goes to the test's own (see ChildProcess).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "server/testing/child_process.h"

namespace qavrin::server::testing {

class ServerProcess {
 public:
  // How the server runs: as the self-check's test server, with the control and test routes ("/__stats",
  // "/__echo", ...) that tests use ("--test-server"), or as the app's server, without them.
  enum class Mode { TestServer, App };

  // Starts the server and waits (up to 10 s) for it to print its port. `packs` is the folder of update.json
  // and the pack files (empty: the server's default); `args` are further options, e.g. "--host=127.0.0.1".
  static qv::Result<std::unique_ptr<ServerProcess>> start(std::filesystem::path packs = {},
                                                          std::vector<std::string> args = {},
                                                          Mode mode = Mode::TestServer);

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return _port; }
  // The server's process id (for a benchmark that reads its memory); -1 once it ended.
  pid_t pid() const { return _process->pid(); }
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string base_url() const;

  // Asks the server to stop (SIGTERM), waits up to 10 s (then kills it) and returns its exit code, or 128
  // plus the signal that ended it. Later calls return the same code.
  int stop() { return _process->stop(); }

  // The lines printed so far after the port line.
  std::vector<std::string> output_lines() const;
  // Waits up to `limit` for a printed line that contains `text`.
  bool wait_for_line(std::string_view text, std::chrono::milliseconds limit) const {
    return _process->wait_for_line(text, limit);
  }

 private:
  ServerProcess() = default;

  std::unique_ptr<ChildProcess> _process;
  int _port = 0;
};

// A port of 127.0.0.1 that nothing listens on at the moment of the call (connecting to it is refused).
int unused_port();

// The port written in a base such as "http://127.0.0.1:8480" (the built-in origin of a test that must run on
// it); the scheme's own port when none is written, 0 when the base does not parse.
int port_of(std::string_view base);

}  // namespace qavrin::server::testing
