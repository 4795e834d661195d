// A database of one test's own, the same set-up on either backend: on SQLite a file the test names, on
// PostgreSQL a fresh schema of the test program's throw-away server. Each open() is a new connection to it,
// as a restarted server makes one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/error.h"
#include "server/db/database.h"
#include "server/testing/postgres_process.h"

namespace qavrin::server::testing {

class TestDatabase {
 public:
  // Skips the test where PostgreSQL cannot start, and fails it where the schema cannot be made; the caller
  // returns when the test was skipped or failed.
  void choose(db::Backend backend, const std::filesystem::path& sqlite_file) {
    _backend = backend;
    if (backend == db::Backend::Sqlite) {
      _target = sqlite_file.string();
      return;
    }
    auto pg = PostgresProcess::shared();
    if (!pg) GTEST_SKIP() << "PostgreSQL runs skipped: " << pg.error().message;
    auto url = (*pg)->fresh_schema_url();
    ASSERT_TRUE(url) << url.error().message;
    _target = *url;
  }

  qv::Result<std::unique_ptr<db::Database>> open() const {
    return _backend == db::Backend::Sqlite ? db::open_sqlite(_target) : db::open_postgresql(_target);
  }

 private:
  db::Backend _backend = db::Backend::Sqlite;
  std::string _target;
};

}  // namespace qavrin::server::testing
