/*
 * Sets up a throwaway PostgreSQL server in a temporary folder and removes it again. start() finds
 * the installed programs, chooses the user to run them as, then runs initdb and pg_ctl in that
 * order through run(), which sends their output to one log. When a step fails, the log's tail
 * becomes part of the error. Tests can share one server through shared() and keep their tables
 * apart with a schema each from fresh_schema_url().
 */
#include "server/testing/postgres_process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "server/db/database.h"
#include "server/testing/server_process.h"

namespace qavrin::server::testing {

namespace {

// The newest installed major version's programs ("/usr/lib/postgresql/<major>/bin"), or "" when none is.
std::string find_bin() {
  // With an error code given, a missing folder makes an empty loop instead of an exception, and
  // `best` stays empty.
  std::error_code ec;
  std::string best;
  int best_major = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    // Versions compare as numbers: "9.6" gives 9 and loses to 16, though as text it would sort
    // higher.
    const int major = std::atoi(name.c_str());
    if (major > best_major && std::filesystem::exists(entry.path() / "bin" / "initdb", ec)) {
      best_major = major;
      best = (entry.path() / "bin").string();
    }
  }
  return best;
}

// The ids count only when `change` is set; otherwise programs run as the current user.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
  bool change = false;
};

// Runs `args` (args[0] a full path) to its end as `who`, its output appended to `log`; the exit code.
int run(const RunAs& who, std::vector<std::string> args, const std::filesystem::path& log) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  // The server later opens this same log under its own user, so a file created by root has to be
  // handed over.
  if (who.change && ::fchown(out, who.uid, who.gid) != 0) {
    ::close(out);
    return -1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(out);
    return -1;
  }
  if (pid == 0) {
    // NOTE: only async-signal-safe calls between fork and exec.
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (who.change && (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0))
      ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  int status = 0;
  // An interrupted wait is repeated; otherwise `status` would still be 0 and read as success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string tail_of(const std::filesystem::path& log) {
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return "";
  // Keeps at most the last 2048 bytes: a log of 5000 is read from offset 2952, and a shorter one
  // is cut to what fread returned.
  std::string text(2048, '\0');
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, size > 2048 ? size - 2048 : 0, SEEK_SET);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// PostgreSQL refuses to run as root, so root switches to the "postgres" user; anyone else stays as
// they are.
RunAs run_as() {
  RunAs who;
  if (::geteuid() != 0) return who;
  if (const passwd* pw = ::getpwnam("postgres")) {
    who.uid = pw->pw_uid;
    who.gid = pw->pw_gid;
    who.change = true;
  }
  return who;
}

}  // namespace

qv::Result<std::unique_ptr<PostgresProcess>> PostgresProcess::start() {
  const std::string bin = find_bin();
  if (bin.empty()) return qv::fail("no PostgreSQL server installed (/usr/lib/postgresql/*/bin/initdb)");
  const RunAs who = run_as();
  if (::geteuid() == 0 && !who.change) return qv::fail("running as root and there is no \"postgres\" user");

  std::string pattern = (std::filesystem::temp_directory_path() / "qavrin-pg-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return qv::fail(fmt::format("mkdtemp: {}", std::strerror(errno)));
  // Made before the remaining steps, so that a failure in any of them removes the folder through
  // the destructor.
  auto pg = std::unique_ptr<PostgresProcess>(new PostgresProcess());
  pg->_folder = pattern;
  pg->_bin = bin;
  // mkdtemp has put the real name into `pattern` and opened the folder to its owner alone, so the
  // server's user must own it.
  if (who.change && ::chown(pattern.c_str(), who.uid, who.gid) != 0)
    return qv::fail(fmt::format("chown {}: {}", pattern, std::strerror(errno)));
  const auto data = pg->_folder / "data";
  const auto log = pg->_folder / "log";
  if (run(who,
          {bin + "/initdb", "-D", data.string(), "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
           "--no-sync"},
          log) != 0)
    return qv::fail(fmt::format("initdb failed: {}", tail_of(log)));
  pg->_port = unused_port();
  // `-k` puts the Unix socket into this folder rather than the system's. Turning off fsync and
  // full-page writes gives up crash recovery for speed, which suits data that is deleted
  // afterwards.
  const std::string options = fmt::format(
      "-p {} -k {} -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c max_connections=200",
      pg->_port, pg->_folder.string());
  // `-w` waits up to 30 s until the server accepts connections, so url() is usable as soon as
  // start() returns.
  if (run(who,
          {bin + "/pg_ctl", "-D", data.string(), "-o", options, "-l", log.string(), "-w", "-t", "30",
           "start"},
          log) != 0)
    return qv::fail(fmt::format("pg_ctl start failed: {}", tail_of(log)));
  pg->_running = true;
  return pg;
}

qv::Result<PostgresProcess*> PostgresProcess::shared() {
  // Initialised once, even when several threads call. A failure is kept as well, so later calls
  // return the same error without trying again.
  static auto process = start();
  if (!process) return std::unexpected(process.error());
  return process->get();
}

PostgresProcess::~PostgresProcess() {
  // An immediate stop skips the final checkpoint, as the data is about to go, and `-w` waits for
  // the server to end before its folder is removed.
  if (_running) {
    (void)run(run_as(),
              {_bin + "/pg_ctl", "-D", (_folder / "data").string(), "-m", "immediate", "-w", "stop"},
              _folder / "log");
  }
  std::error_code ec;
  if (!_folder.empty()) std::filesystem::remove_all(_folder, ec);
}

std::string PostgresProcess::url() const {
  return fmt::format("postgresql://postgres@127.0.0.1:{}/postgres", _port);
}

qv::Result<std::string> PostgresProcess::fresh_schema_url() {
  auto admin = db::open_postgresql(url());
  if (!admin) return std::unexpected(admin.error());
  // The process id keeps test programs on one server apart, and the counter separates calls:
  // process 4321 gets t4321_1, then t4321_2.
  const std::string schema = fmt::format("t{}_{}", ::getpid(), ++_schemas);
  if (auto made = (*admin)->exec(fmt::format("CREATE SCHEMA {}", schema)); !made)
    return std::unexpected(made.error());
  // %3D is an encoded "=", so the server receives "-csearch_path=t4321_1" and unqualified table
  // names resolve to that schema.
  return fmt::format("{}?options=-csearch_path%3D{}", url(), schema);
}

}  // namespace qavrin::server::testing
