// The tables of the account book (SqlAccountBook). Secrets are kept only as hashes: "tok_hash" and
// "code_hash" are the hex SHA-256 of the token or code, "password_hash" the slow hash of password_hash.h.
// Times are unix seconds.
#pragma once

#include <string_view>

namespace qavrin::server {

inline constexpr std::string_view ACCOUNT_TABLES = R"(
CREATE TABLE kids (
  pid TEXT PRIMARY KEY,
  name TEXT UNIQUE,
  password_hash TEXT NOT NULL DEFAULT '',
  ch TEXT NOT NULL DEFAULT '',
  fam TEXT NOT NULL DEFAULT '',
  ace TEXT NOT NULL DEFAULT '',
  gombi BIGINT NOT NULL DEFAULT 0,
  wrong_tries BIGINT NOT NULL DEFAULT 0,
  locked_until BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE TABLE guests (
  gpid TEXT PRIMARY KEY,
  tok_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE tokens (
  tok_hash TEXT PRIMARY KEY,
  pid TEXT NOT NULL REFERENCES kids (pid) ON DELETE CASCADE,
  dv TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  last_used BIGINT NOT NULL
);
CREATE INDEX tokens_by_pid ON tokens (pid);
CREATE TABLE devices (
  pid TEXT NOT NULL REFERENCES kids (pid) ON DELETE CASCADE,
  dv TEXT NOT NULL,
  granted_at BIGINT NOT NULL,
  last_seen BIGINT NOT NULL,
  PRIMARY KEY (pid, dv)
);
CREATE TABLE sign_in_requests (
  rid TEXT PRIMARY KEY,
  ck TEXT NOT NULL,
  pid TEXT NOT NULL REFERENCES kids (pid) ON DELETE CASCADE,
  dv TEXT NOT NULL,
  parent_code TEXT NOT NULL,
  remember BIGINT NOT NULL,
  answer BIGINT NOT NULL DEFAULT 0,
  polls BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sign_in_requests_by_pid ON sign_in_requests (pid);
CREATE TABLE one_time_codes (
  code_hash TEXT PRIMARY KEY,
  kind BIGINT NOT NULL,
  pid TEXT NOT NULL REFERENCES kids (pid) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL
);
CREATE TABLE downloads (
  pid TEXT PRIMARY KEY REFERENCES kids (pid) ON DELETE CASCADE,
  last_at BIGINT NOT NULL
)
)";

}  // namespace qavrin::server
