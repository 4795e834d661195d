// The tables of the social book (SqlSocialBook). A player's own record is one JSON document ("doc", the form
// of player_document); the ties, groups, seats and clans are rows of their own, so that every lookup the
// rules make is by key or index. Times are unix seconds; kinds and roles are the enums' numbers.
#pragma once

#include <string_view>

namespace qavrin::server {

inline constexpr std::string_view SOCIAL_TABLES = R"(
CREATE TABLE social_players (
  pid TEXT PRIMARY KEY,
  friend_code TEXT UNIQUE,
  doc TEXT NOT NULL
);
CREATE TABLE social_ties (
  from_pid TEXT NOT NULL,
  to_pid TEXT NOT NULL,
  kind BIGINT NOT NULL,
  phrase BIGINT NOT NULL DEFAULT -1,
  PRIMARY KEY (from_pid, to_pid, kind)
);
CREATE INDEX social_ties_by_to ON social_ties (to_pid);
CREATE TABLE social_reports (
  reporter TEXT NOT NULL,
  target TEXT NOT NULL,
  reason BIGINT NOT NULL,
  at_s BIGINT NOT NULL
);
CREATE INDEX social_reports_by_target ON social_reports (target);
CREATE TABLE social_groups (
  code TEXT PRIMARY KEY,
  kind BIGINT NOT NULL,
  admin TEXT NOT NULL,
  jcode TEXT NOT NULL UNIQUE,
  made BIGINT NOT NULL
);
CREATE TABLE social_group_seats (
  code TEXT NOT NULL REFERENCES social_groups (code) ON DELETE CASCADE,
  pid TEXT NOT NULL,
  role BIGINT NOT NULL,
  phrase BIGINT NOT NULL,
  by_pid TEXT NOT NULL,
  at_s BIGINT NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY (code, pid)
);
CREATE INDEX social_group_seats_by_pid ON social_group_seats (pid);
CREATE TABLE social_clans (
  id TEXT PRIMARY KEY,
  lead TEXT NOT NULL,
  size_max BIGINT NOT NULL
);
CREATE TABLE social_clan_seats (
  clan TEXT NOT NULL REFERENCES social_clans (id) ON DELETE CASCADE,
  pid TEXT NOT NULL,
  invited BIGINT NOT NULL,
  at_s BIGINT NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY (clan, pid)
);
CREATE INDEX social_clan_seats_by_pid ON social_clan_seats (pid);
)";

}  // namespace qavrin::server
