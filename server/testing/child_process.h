// ChildProcess: a program of ours run by a test, its standard output collected line by line as it comes (its
// standard error goes to the test's own). It dies with the test if the test crashes, and is stopped when the
// object goes.
//
//   auto app = ChildProcess::start({qavrin_path, "--base=" + base}, {"SDL_VIDEODRIVER=offscreen"});
//   ASSERT_TRUE(app) << app.error().message;
//   EXPECT_TRUE((*app)->wait_for_line("[boot]", 10s));
//   EXPECT_EQ((*app)->stop(), 0);
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/error.h"

namespace qavrin::server::testing {

class ChildProcess {
 public:
  // args[0] is the program's path. `env` entries ("NAME=value") are added to the test's own environment, each
  // in place of the test's own entry of that name.
  static qv::Result<std::unique_ptr<ChildProcess>> start(std::vector<std::string> args,
                                                         std::vector<std::string> env = {});

  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Asks the program to stop (SIGTERM), waits up to 10 s (then kills it) and returns its exit code, or 128
  // plus the signal that ended it. Later calls return the same code.
  int stop();
  // Waits up to `limit` for the program to end by itself; its exit code, or nullopt while it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

  // The process id, for reading what /proc says of it; the id stays the program's until stop() reaps it.
  pid_t pid() const { return _pid; }

  std::vector<std::string> output_lines() const;
  // Waits up to `limit` for a line that contains `text`; false also when the output ended without one.
  bool wait_for_line(std::string_view text, std::chrono::milliseconds limit) const;
  // Waits up to `limit` for the first line; nullopt when none came.
  std::optional<std::string> first_line(std::chrono::milliseconds limit) const;

 private:
  ChildProcess() = default;
  void read_output(int fd);
  int reap(int wait_status);

  pid_t _pid = -1;
  int _exit_code = -1;
  std::thread _reader;
  mutable std::mutex _mutex;
  mutable std::condition_variable _changed;
  std::vector<std::string> _lines;
  bool _output_ended = false;
};

}  // namespace qavrin::server::testing
