// PostgresProcess: a throw-away PostgreSQL server for tests and benchmarks, made with the system's initdb and
// pg_ctl in a fresh temporary folder, on a free port of 127.0.0.1 with trust authentication, and removed with
// its folder when the object goes. Run as root it runs as the "postgres" user (PostgreSQL refuses root).
//
//   auto pg = PostgresProcess::start();
//   if (!pg) GTEST_SKIP() << pg.error().message;
//   auto url = (*pg)->fresh_schema_url();   // an empty schema of its own for each test
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/error.h"

namespace qavrin::server::testing {

class PostgresProcess {
 public:
  // Fails, saying why, where the server cannot start (no PostgreSQL binaries, no "postgres" user as root).
  static qv::Result<std::unique_ptr<PostgresProcess>> start();
  // The one server of this test program, started at the first call; the same error on every later call when
  // it could not start.
  static qv::Result<PostgresProcess*> shared();

  ~PostgresProcess();
  PostgresProcess(const PostgresProcess&) = delete;
  PostgresProcess& operator=(const PostgresProcess&) = delete;

  int port() const { return _port; }
  // "postgresql://postgres@127.0.0.1:<port>/postgres".
  std::string url() const;
  // Makes a new empty schema and returns a URL whose connections work in it.
  qv::Result<std::string> fresh_schema_url();

 private:
  PostgresProcess() = default;

  std::filesystem::path _folder;
  std::string _bin;
  int _port = 0;
  int _schemas = 0;
  bool _running = false;
};

}  // namespace qavrin::server::testing
