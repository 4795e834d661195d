// The tables of the site's parent book (SqlParentBook). A browser's session id is kept only as "id_hash",
// the hex SHA-256 of the cookie's value; "password_hash" is the slow hash of secret_hash.h. Times are unix
// seconds.
#pragma once

#include <string_view>

namespace qavrin::server {

inline constexpr std::string_view SITE_TABLES = R"(
CREATE TABLE parents (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  wrong_tries BIGINT NOT NULL DEFAULT 0,
  locked_until BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL
);
CREATE TABLE parent_links (
  parent_id TEXT NOT NULL REFERENCES parents (id) ON DELETE CASCADE,
  child_pid TEXT NOT NULL REFERENCES kids (pid) ON DELETE CASCADE,
  seq BIGINT NOT NULL,
  PRIMARY KEY (parent_id, child_pid)
);
CREATE INDEX parent_links_by_child ON parent_links (child_pid);
CREATE TABLE site_sessions (
  id_hash TEXT PRIMARY KEY,
  parent_id TEXT NOT NULL,
  child_pid TEXT NOT NULL,
  csrf TEXT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX site_sessions_by_expiry ON site_sessions (expires_at)
)";

}  // namespace qavrin::server
