// qavrin-server: the local server of the app and of its checks, on one port of 127.0.0.1. With
// "--test-server" it is the checks' test server, which alone has the control and test routes (ServerMode),
// and keeps the fixture world in memory; otherwise it is the app's server, which keeps its records in a
// database (SQLite in the data folder, or PostgreSQL with "--db=") that outlives the run.
//
// The first line of standard output is the port it listens on (so "--port=0" can be read back); request log
// lines follow. SIGINT or SIGTERM stops it cleanly with exit code 0: every answered write is committed by
// then, so nothing is lost.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/os/args.h"
#include "engine/os/env.h"
#include "engine/os/options.h"
#include "server/db/database.h"
#include "server/fixtures.h"
#include "server/listener.h"
#include "server/request_target.h"
#include "server/sql_social_book.h"
#include "server/sql_store.h"
#include "server/state.h"
#include "server/store.h"

namespace {

namespace asio = boost::asio;
using namespace qavrin::server;

constexpr std::string_view USAGE_HEAD = "Usage: qavrin-server [options]\n\n";
constexpr std::string_view USAGE_TAIL =
    "\nThe first line printed is the port; one line per request follows.\n";

std::string port_problem(std::string_view value) {
  return parse_count(value, 65535) ? "" : "wants a number from 0 to 65535";
}

constexpr std::uint64_t MAX_CAP = 1'000'000;

// Three days: the app offers to open an account on a device from then on.
constexpr std::uint64_t DEFAULT_GUEST_MIN_AGE_S = 3 * 86'400;

std::string age_problem(std::string_view value) {
  return parse_count(value, 10ull * 365 * 86'400) ? "" : "wants a number of seconds";
}

std::string threads_problem(std::string_view value) {
  const auto n = parse_count(value, 64);
  return n && *n > 0 ? "" : "wants a number from 1 to 64";
}

std::string cap_problem(std::string_view value) {
  const auto n = parse_count(value, MAX_CAP);
  return n && *n > 0 ? "" : "wants a number from 1 to 1000000";
}

// The caps of the command line, the total kept under the process's descriptor limit with room for the files
// that sessions open (packs, speech), so that the cap and not the limit is what refuses a connection.
ConnectionCaps connection_caps(const qv::os::Args& args) {
  constexpr rlim_t FILES_RESERVE = 64;
  ConnectionCaps caps;
  if (auto total = args.value("max-connections"))
    caps.total = static_cast<int>(parse_count(*total, MAX_CAP).value_or(1));
  if (auto per = args.value("max-per-address"))
    caps.per_address = static_cast<int>(parse_count(*per, MAX_CAP).value_or(1));
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
      files.rlim_cur > FILES_RESERVE && static_cast<rlim_t>(caps.total) > files.rlim_cur - FILES_RESERVE) {
    caps.total = static_cast<int>(files.rlim_cur - FILES_RESERVE);
    qv::log_warning("server", "at most {} connections: the process may open {} descriptors", caps.total,
                    files.rlim_cur);
  }
  return caps;
}

qv::os::OptionRegistry server_options() {
  using qv::os::OptionValue;
  qv::os::OptionRegistry options;
  options.add({.name = "port",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = "listen on port N (default 8480); 0 picks a free port",
               .check = port_problem});
  options.add({.name = "host",
               .value = OptionValue::Required,
               .value_name = "IP",
               .help = "listen on this address (default 127.0.0.1)"});
  options.add({.name = "packs",
               .value = OptionValue::Required,
               .value_name = "DIR",
               .help = "serve update.json and the pack files from DIR (default: the build's packs folder)"});
  options.add(
      {.name = "cdn",
       .value = OptionValue::Required,
       .value_name = "DIR",
       .help = "serve the content host's tree from DIR under /cdn/ (default: none, /cdn/ answers 404)"});
  options.add({.name = "tts-cache",
               .value = OptionValue::Required,
               .value_name = "DIR",
               .help = "keep synthesised speech in DIR (default: $XDG_CACHE_HOME/qavrin-server/tts, or\n"
                       "~/.cache/qavrin-server/tts); \"--tts-cache=\" keeps none"});
  options.add({.name = "data",
               .value = OptionValue::Required,
               .value_name = "DIR",
               .help =
                   "keep the app server's records in DIR/qavrin.db (default: $XDG_DATA_HOME/qavrin-server,\n"
                   "or ~/.local/share/qavrin-server)"});
  options.add(
      {.name = "db",
       .value = OptionValue::Required,
       .value_name = "URL",
       .help = "keep them in the PostgreSQL database of URL instead (postgresql://user@host:port/name)"});
  options.add({.name = "backup",
               .value = OptionValue::Required,
               .value_name = "FILE",
               .help =
                   "write a consistent copy of the data folder's database to FILE while a server may run on\n"
                   "it, and exit; a PostgreSQL database is backed up with pg_dump instead"});
  options.add({.name = "gombi-on",
               .value = OptionValue::Required,
               .value_name = "NAME",
               .help = "turn on the developer views of the account NAME, and exit"});
  options.add({.name = "gombi-off",
               .value = OptionValue::Required,
               .value_name = "NAME",
               .help = "turn them off again, and exit"});
  options.add(
      {.name = "guest-min-age",
       .value = OptionValue::Required,
       .value_name = "S",
       .help = fmt::format("a guest identity may open an account once it is S seconds old (default {})",
                           DEFAULT_GUEST_MIN_AGE_S),
       .check = age_problem});
  options.add({.name = "hash-threads",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = fmt::format("compute password hashes on N threads (default {})",
                                   OffThreadPool::DEFAULT_THREADS),
               .check = threads_problem});
  options.add({.name = "test-server",
               .help = "run as the self-check's test server: the fixture world with its control routes\n"
                       "(\"/__stats\" and the other \"/__\" routes), which the app's server never has"});
  options.add({.name = "max-connections",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = fmt::format("hold at most N connections open at once (default {}); more are closed as "
                                   "they come",
                                   ConnectionCaps{}.total),
               .check = cap_problem});
  options.add({.name = "max-per-address",
               .value = OptionValue::Required,
               .value_name = "N",
               .help = fmt::format("hold at most N connections from one client address (default {})",
                                   ConnectionCaps{}.per_address),
               .check = cap_problem});
  options.add({.name = "help", .help = "print this text and exit"});
  return options;
}

// Speech is a pure function of revision, voice and text, so its cache may outlive the run.
std::string default_tts_cache() {
  if (auto cache = qv::os::env("XDG_CACHE_HOME"); cache && !cache->empty())
    return *cache + "/qavrin-server/tts";
  if (auto home = qv::os::env("HOME"); home && !home->empty()) return *home + "/.cache/qavrin-server/tts";
  return "";
}

// Records outlive the run, so they go where user data goes.
std::filesystem::path default_data_folder() {
  if (auto data = qv::os::env("XDG_DATA_HOME"); data && !data->empty())
    return std::filesystem::path(*data) / "qavrin-server";
  if (auto home = qv::os::env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local/share/qavrin-server";
  return "qavrin-server";
}

// Where the app server's records are, for the log: never the URL, which may hold a password.
std::string records_place(const qv::os::Args& args) {
  if (db::is_postgresql_url(args.value_or("db", ""))) return "a PostgreSQL database";
  return (std::filesystem::path(args.value_or("data", default_data_folder().string())) / "qavrin.db")
      .string();
}

// The app server's store, or why there is none.
qv::Result<std::unique_ptr<SqlStore>> open_app_store(const qv::os::Args& args) {
  const std::string db_option = args.value_or("db", "");
  const std::filesystem::path data = args.value_or("data", default_data_folder().string());
  auto db = db::open_database(db_option, data);
  if (!db) return std::unexpected(db.error());
  return SqlStore::open(std::move(*db));
}

// The data folder serves one server at a time: the social book answers its reads from memory, so a second
// server writing the same file would have the first overwrite what it does not know of. The lock is the
// process's for its life (the kernel drops it however the process ends); a backup or a developer flag needs
// none.
qv::Result<void> hold_data_folder(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "qavrin.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return qv::fail(fmt::format("cannot open {}: {}", file.string(), std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return qv::fail(fmt::format("another server runs on the data folder {}", folder.string()));
    return qv::fail(fmt::format("cannot lock {}: {}", file.string(), std::strerror(error)));
  }
  return {};
}

// The one-shot commands: a backup or a developer flag, then exit. Nothing when none was asked for.
std::optional<int> run_command(const qv::os::Args& args, SqlStore& store) {
  if (auto file = args.value("backup")) {
    if (auto done = store.database()->backup(std::string(*file)); !done) {
      qv::log_error("server", "{}", done.error().message);
      return 1;
    }
    qv::log_info("server", "the database was copied to {}", *file);
    return 0;
  }
  for (const auto& [option, on] : {std::pair{"gombi-on", true}, std::pair{"gombi-off", false}}) {
    auto name = args.value(option);
    if (!name) continue;
    auto found = store.accounts().account_named(*name);
    if (!found) {
      qv::log_error("server", "the accounts could not be read: {}", found.error().message);
      return 1;
    }
    auto& account = *found;
    if (!account) {
      qv::log_error("server", "no account is named {}", *name);
      return 1;
    }
    account->gombi = on;
    if (auto kept = store.accounts().put_account(*account); !kept) {
      qv::log_error("server", "the developer flag of {} was not kept: {}", *name, kept.error().message);
      return 1;
    }
    qv::log_info("server", "the developer views of {} are {}", *name, on ? "on" : "off");
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const qv::os::Args args = qv::os::Args::parse(argc, argv);
  if (auto stop = server_options().early_exit(args, "qavrin-server", USAGE_HEAD, USAGE_TAIL))
    return stop->print();
  // Checked by the options already.
  const auto port = parse_count(args.value_or("port", "8480"), 65535).value_or(8480);
  ServerSettings settings;
  settings.mode = args.has("test-server") ? ServerMode::TestServer : ServerMode::App;
  settings.packs_folder = args.value_or("packs", QAVRIN_DEFAULT_PACKS_DIR);
  settings.cdn_folder = args.value_or("cdn", "");
  settings.tts_cache_folder = args.value_or("tts-cache", default_tts_cache());
  const std::string host = args.value_or("host", "127.0.0.1");
  if (auto threads = args.value("hash-threads"))
    settings.hash_threads = static_cast<int>(parse_count(*threads, 64).value_or(1));

  std::unique_ptr<Store> store;
  // The app's server keeps a social world between its accounts beside them; the test server answers from its
  // fixtures.
  std::unique_ptr<SocialBook> social;
  if (settings.mode == ServerMode::TestServer) {
    auto memory = std::make_unique<MemoryStore>();
    seed_fixtures(*memory);
    store = std::move(memory);
  } else {
    settings.guest_min_age_s = static_cast<std::int64_t>(
        parse_count(args.value_or("guest-min-age", std::to_string(DEFAULT_GUEST_MIN_AGE_S)), UINT64_MAX)
            .value_or(DEFAULT_GUEST_MIN_AGE_S));
    auto sql = open_app_store(args);
    if (!sql) {
      qv::log_error("server", "cannot open the records: {}", sql.error().message);
      return 1;
    }
    if (auto code = run_command(args, **sql)) return *code;
    // NOTE: the SQLite file of the data folder has this one server writing it; a shared PostgreSQL may not.
    const bool alone = (*sql)->database()->backend() == db::Backend::Sqlite;
    if (alone) {
      if (auto held = hold_data_folder(args.value_or("data", default_data_folder().string())); !held) {
        qv::log_error("server", "{}", held.error().message);
        return 1;
      }
    }
    social = std::make_unique<SqlSocialBook>(
        *(*sql)->database(), alone ? SqlSocialBook::Caching::On : SqlSocialBook::Caching::Off);
    store = std::move(*sql);
  }
  ServerState state(std::move(settings), std::move(store), std::move(social));

  asio::io_context io(1);
  Listener listener(io, state, connection_caps(args));
  const auto bound = listener.listen(host, static_cast<int>(port));
  if (!bound) {
    qv::log_error("server", "{}", bound.error().message);
    return 1;
  }
  std::printf("%d\n", *bound);
  std::fflush(stdout);
  qv::log_info("server", "listening on http://{}:{}{}, packs from {}", host, *bound,
               state.settings().mode == ServerMode::TestServer ? " as the test server" : "",
               state.settings().packs_folder.string());
  if (state.settings().mode == ServerMode::App) qv::log_info("server", "records in {}", records_place(args));
  if (std::error_code ec; !std::filesystem::is_directory(state.settings().packs_folder, ec)) {
    qv::log_warning("server", "the packs folder does not exist: update.json and the packs answer 404");
  }

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    listener.stop();
    io.stop();
  });
  listener.start();
  io.run();
  // Hashes still being computed finish into the stopped loop; their requests were never answered.
  state.hash_pool().join();
  qv::log_info("server", "stopped");
  return 0;
}
